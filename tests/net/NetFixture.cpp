/*
 * Gives the socket tests their shared ground: a log of posted notifications, known player data,
 * and a client logged in to a scripted peer. Bytes sent by the peer are handled by the client,
 * whose notifications reach the recorder's observers and are stored under a mutex, because they
 * can arrive on other threads than the test's. Tests therefore wait with waitFor(), eventually()
 * or fence() before they check results. The player data, the main-thread queue and the current
 * clock are global, so SetUp puts them in a known state, and TearDown ends the connection before
 * it takes the recorder and clock away.
 */
#include "NetFixture.h"

#include <thread>

#include "data/QYFriendNews.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"

namespace nettest {

const std::vector<std::string>& notificationNames() {
    // The recorder observes just these names. One that is missing here is never stored, so count()
    // returns 0 for it and a check that nothing was posted passes regardless.
    static const std::vector<std::string> names = {
        "RAV_Disconnect",
        "RAV_RefreshUserInfo",
        "RAV_RefreshUserNubiCount",
        "RAV_GetRandomMatchUserInfo",
        "RAV_RefreshUserNiangCard",
        "RAV_GetStandAloneGameResult",
        "RAV_GetDrawNiangCardResult",
        "RAV_RefreshOnlineNumber",
        "RAV_RefreshGameFriendList",
        "RAV_InviteFightGameWithFriend",
        "RAV_RefuseInviteFlageGame",
        "RAV_AgreeInviteFlageGame",
        "RAV_GetFriendFightGameResult",
        "RAV_ReceiveFriendLeaveInTheGame",
        "RAV_ReceiveFriendFightGameAgainInvitation",
        "RAV_ReceiveFriendFightGameAgainReadyStart",
        "RAV_ReceiveFriendFightOppositeLeave",
        "RAV_ReceiveFriendFightRoomTimeOut",
        "RAV_ReceiveFriendFightReconnectResult",
        "RAV_ShareNubiGranted",
        "RAV_RefreshCardCopies",
        "RAV_FriendPresenceChanged",
        "RAV_AccountMade",
        "RAV_AccountProven",
        "RAV_AccountLinked",
        "RAV_LinkRefused",
        "RAV_ProofRefused",
        "RAV_SignedOutHere",
        "RAV_LinkCode",
        "RAV_LinkUsed",
        "RAV_LinkExpired",
        "RAV_SignedOutOthers",
        "RAV_FightInviteUnreachable",
        "RAV_FightInviteUnanswered",
        "RAV_FightInviteTooSoon",
        "RAV_FightInviteWithdrawn",
        "RAV_FriendCode",
        "RAV_AddFriendAnswer",
        "RAV_Befriended",
        "RAV_FriendRemoved",
    };
    return names;
}

Recorder::Recorder() {
    for (const std::string& name : notificationNames()) {
        // The name is captured by value because the lambda outlives the loop. The captured `this`
        // stays valid since the destructor removes the observers.
        engine::NotificationCenter::getInstance().addObserver(
            this, name, [this, name](engine::Ref* object) {
                Posted p{name, engine::RefPtr<engine::Ref>(object), ""};
                // The text is taken at posting time, so later changes to the object don't alter
                // the record. News with result 1, uid 5, name a, code c and link l becomes "1 5 a
                // c l"; a null or other object leaves the text empty.
                if (auto* text = dynamic_cast<engine::TextObject*>(object)) {
                    p.text = text->getString();
                } else if (auto* news = dynamic_cast<QYFriendNews*>(object)) {
                    const QYFriendNews::Fields& f = news->get();
                    p.text = std::to_string(f.result) + " " + std::to_string(f.uid) + " " + f.name +
                             " " + f.code + " " + f.link;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                posted_.push_back(std::move(p));
                changed_.notify_all();
            });
    }
}

Recorder::~Recorder() {
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

std::vector<Posted> Recorder::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
}

int Recorder::count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Posted& p : posted_) {
        n += p.name == name ? 1 : 0;
    }
    return n;
}

// Counts everything since the last clear(), so a notification posted before the call satisfies it
// at once. Returns false after three seconds.
bool Recorder::waitFor(const std::string& name, int times) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(3), [&] {
        // Counted here and not through count(), which would lock the mutex this thread already
        // holds.
        int n = 0;
        for (const Posted& p : posted_) {
            n += p.name == name ? 1 : 0;
        }
        return n >= times;
    });
}

void Recorder::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.clear();
}

void resetPlayerDataForTest() {
    QYUserData::resetUserData();
    QYUserData::userInfo->resetModel();
    QYPlayerData::resetPlayerData();
    QYPlayerData::onLienNumber = 1;
    const int ai[7] = {85, 65, 55, 40, 60, 75, 85};
    for (int i = 0; i < 7; ++i) {
        QYPlayerData::systemAIDifficulty[static_cast<std::size_t>(i)] = ai[i];
    }
    QYPlayerData::isFirstStartGameActivity = true;
    QYPlayerData::isNotifyResetScene = false;
    QYPlayerData::leftCleanCountOfPKGame = 0;
    QYPlayerData::rightCleanCountOfPKGame = 0;
}

void NetFixture::SetUp() {
    engine::MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
    engine::WallClock::setCurrent(&clock);
    resetPlayerDataForTest();
    QYNetControl::setupNetworkNotificationSwitch(true);
    QYBNSocketUitl::resetLoginBackoff();
    recorder = std::make_unique<Recorder>();
}

// The connection's threads must be gone first, as they can still post to the recorder and read the
// clock, which is a member of this fixture.
void NetFixture::TearDown() {
    disconnectAndSettle();
    recorder.reset();
    engine::MainThreadQueue::instance().clear();
    engine::WallClock::setCurrent(nullptr);
}

void NetFixture::connect(int uid) {
    // Connecting before accept() works on one thread because the system completes the handshake
    // for a listening socket.
    ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), uid));
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.expect(T("<#CONNECT#>") + I(uid)));
}

void NetFixture::disconnectAndSettle() {
    QYNetControl::closeConnect();
    EXPECT_TRUE(eventually([] {
        return QYBNSocketUitl::runningReceiveLoops() == 0 &&
               !QYBNSocketUitl::_isOpenHeadThread.load();
    }));
    peer.closeClient();
}

bool NetFixture::fence(int value) {
    // Messages are handled in order, so once the fence's count is stored
    // everything sent before it has been handled and posted.
    static std::atomic<int> serial{0};
    // The serial makes each marker different: with the default value the first two calls of a run
    // send 424242 and 425242. An online number left by an earlier fence therefore can't end the
    // wait too soon.
    int marker = value + 1000 * serial.fetch_add(1);
    peer.send(T("<#QUERY_ONLINE#>") + I(marker));
    return eventually([marker] { return QYPlayerData::onLienNumber.load() == marker; });
}

}  // namespace nettest
