// The receive thread writes a profile message by message while the main
// thread copies it under QYDataAccess: a copy never mixes two messages.

#include <thread>

#include "NetFixture.h"
#include "data/QYDataAccess.h"
#include "data/QYUserData.h"

namespace nettest {
namespace {

using DataLock = NetFixture;

TEST_F(DataLock, AReadersCopyNeverMixesTwoMessages) {
    connect();
    constexpr int kMessages = 500;
    std::thread server([&] {
        std::string all;
        for (int i = 1; i <= kMessages; ++i) {
            std::string n = std::to_string(i);
            all += T("<#GET_USER_INFO#>") + T("player" + n) + T("http://h/" + n) + I(i) + I(i) +
                   I(i) + I(i);
        }
        peer.send(all);
    });
    int mixed = 0;
    int lastLevel = 0;
    while (lastLevel < kMessages && recorder->count("RAV_RefreshUserInfo") < kMessages) {
        std::this_thread::yield();
        QYDataAccess access;
        int level = QYUserData::userInfo->getLevel();
        std::string name = QYUserData::userInfo->getName();
        std::string head = QYUserData::userInfo->getHeadUrl();
        int nubi = QYUserData::nubiCount.load();
        if (level > 1) {
            std::string n = std::to_string(level);
            mixed += (name != "player" + n || head != "http://h/" + n || nubi != level) ? 1 : 0;
        }
        lastLevel = level;
        std::this_thread::yield();  // let the receive thread take the lock
    }
    server.join();
    EXPECT_TRUE(recorder->waitFor("RAV_RefreshUserInfo", kMessages));
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(QYUserData::userInfo->getLevel(), kMessages);
}

}  // namespace
}  // namespace nettest
