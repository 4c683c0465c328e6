// The platform requests on the desktop: sharing saves a picture and earns
// the share reward through the same path as the Java side; the Java-side
// natives' rules.

#include <filesystem>
#include <fstream>

#include "NetFixture.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/platform/FileUtils.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "services/QYGameHelpUtil.h"
#include "services/QYGameHelpUtilForAndroid.h"
#include "services/QYGameHelpUtilForDesktop.h"

namespace nettest {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a private temporary tree: a resource folder holding one fake card
// picture, and a share folder beside it for the saved copies. The file utilities and the desktop
// helper are process-wide singletons, so SetUp points them at this tree and TearDown puts the
// resource root back.
class DesktopBridge : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        // The process id keeps test processes running at the same time out of each other's
        // folders; the removal below clears what an earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("mivo-share-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "res/images");
        // Only card 3 gets a picture, so sharing any other card takes the missing-picture path.
        // The content is plain text because the tests only compare bytes.
        std::ofstream(root / "res/images/sg_niang_card_3.png") << "PNG-3";
        // Read before the override, since TearDown needs the old value to restore it.
        previousRoot = engine::FileUtils::getInstance().getResourceRoot();
        engine::FileUtils::getInstance().setResourceRoot((root / "res").string());
        QYGameHelpUtilForDesktop::getInstance()->setupShareFolder((root / "shared").string());
    }
    void TearDown() override {
        engine::FileUtils::getInstance().setResourceRoot(previousRoot);
        fs::remove_all(root);
        NetFixture::TearDown();
    }
    // Lists what sharing has saved so far. Iterating a folder that does not exist would throw, so
    // a missing share folder counts as no files.
    std::vector<fs::path> sharedFiles() const {
        std::vector<fs::path> files;
        if (fs::exists(root / "shared")) {
            for (const auto& e : fs::directory_iterator(root / "shared")) {
                files.push_back(e.path());
            }
        }
        return files;
    }
    fs::path root;
    std::string previousRoot;
};

TEST_F(DesktopBridge, SharingACardSavesItsPictureAndAsksForTheReward) {
    connect();
    QYGameHelpUtil::getInstance()->shareOfGameDrawCard(3);
    auto files = sharedFiles();
    // Must be an ASSERT: the next line indexes files[0], which is invalid if nothing was saved.
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "PNG-3");
    EXPECT_TRUE(logs.contains("分享图片已保存到 " + files[0].string()));
    EXPECT_TRUE(logs.contains("分享成功"));
    EXPECT_TRUE(peer.expect(T("<#ADD_LIGHT_BEAN#>") + I(20)));
}

TEST_F(DesktopBridge, AMissingPictureIsLoggedAndEarnsNothing) {
    connect();
    QYGameHelpUtil::getInstance()->shareOfGameDrawCard(4);
    QYGameHelpUtil::getInstance()->shareOfGameDrawCard(0);
    EXPECT_TRUE(sharedFiles().empty());
    EXPECT_FALSE(logs.contains("分享成功"));
    QYGameHelpUtil::getInstance()->shareOfGameCardInfo();  // first owned card: none, so card 1
    EXPECT_TRUE(sharedFiles().empty());
    // The array counts from 0 and cards from 1, so index 2 makes card 3 the first owned card, the
    // one with a picture.
    QYUserData::niangCard[2] = true;
    QYGameHelpUtil::getInstance()->shareOfGameCardInfo();  // card 3
    EXPECT_EQ(sharedFiles().size(), 1u);
    EXPECT_TRUE(peer.expect(T("<#ADD_LIGHT_BEAN#>") + I(20)));
}

// A page hands the saved picture on as a download; the game is told the
// download (not a folder nobody can open), and only a delivered picture
// earns the share reward.
TEST_F(DesktopBridge, APageDeliversTheSavedPictureAndOnlyADeliveryEarns) {
    connect();
    std::vector<std::string> told;
    engine::NotificationCenter& center = engine::NotificationCenter::getInstance();
    // Only the address of this local matters: it is the key under which both observers are
    // registered and later removed together.
    int observer = 0;
    center.addObserver(&observer, notifications::kSharePictureDownloaded, [&told](engine::Ref* o) {
        auto* name = dynamic_cast<engine::TextObject*>(o);
        told.push_back(name != nullptr ? name->getString() : "?");
    });
    // A folder notice would add an entry to the same list, so the count of two checked below also
    // proves that none was posted.
    center.addObserver(&observer, notifications::kSharePictureSaved,
                       [&told](engine::Ref*) { told.emplace_back("saved"); });
    QYGameHelpUtilForDesktop* desktop = QYGameHelpUtilForDesktop::getInstance();
    std::vector<std::string> delivered;
    bool accept = false;
    // The callback captures accept by reference, so changing the variable between the two shares
    // changes its answer without registering it again.
    desktop->setupPictureDelivery([&](const std::string& path) {
        EXPECT_TRUE(fs::is_regular_file(path)) << "delivered once saved";
        delivered.push_back(path);
        return accept;
    });
    QYGameHelpUtil::getInstance()->shareOfGameDrawCard(3);  // refused by the page
    accept = true;
    QYGameHelpUtil::getInstance()->shareOfGameDrawCard(3);
    // The helper and the notification center outlive this test, while the callbacks refer to its
    // locals. Both are detached before the first ASSERT, which could return early.
    desktop->setupPictureDelivery(nullptr);
    center.removeAllObservers(&observer);
    ASSERT_EQ(delivered.size(), 2u);
    ASSERT_EQ(told.size(), 2u);
    // A refused delivery is told as an empty name, an accepted one as the bare file name without
    // its folder.
    EXPECT_EQ(told[0], "");
    EXPECT_EQ(told[1], fs::path(delivered[1]).filename().string());
    QYNetControl::requestUserInfo();  // a fence: one reward only, then this
    EXPECT_TRUE(peer.expect(T("<#ADD_LIGHT_BEAN#>") + I(20) + T("<#GET_USER_INFO#>")));
}

TEST_F(DesktopBridge, ExitEndsTheProgramThroughTheDirector) {
    // The director is shared by the whole process, so it is reset first to make the check
    // meaningful and again afterwards so that later tests do not find it ending.
    engine::Director::getInstance().reset();
    QYGameHelpUtil::getInstance()->exitGame();
    EXPECT_TRUE(engine::Director::getInstance().isEnding());
    engine::Director::getInstance().reset();
}

TEST_F(DesktopBridge, ShareSuccessFromAnotherThreadSendsOnTheMainThread) {
    connect();
    std::thread java([] { QYGameHelpUtilForAndroid::gameShareSuccessCallback(); });
    // Joining first means the callback has returned: its log line must already be there, while the
    // reward still waits in the main thread's queue until runPending.
    java.join();
    EXPECT_TRUE(logs.contains("分享成功"));
    EXPECT_EQ(peer.read(1, std::chrono::milliseconds(20)), "");  // not sent from that thread
    engine::MainThreadQueue::instance().runPending();
    EXPECT_TRUE(peer.expect(T("<#ADD_LIGHT_BEAN#>") + I(20)));
}

TEST_F(DesktopBridge, LoginUidRules) {
    // Zero and negative uids leave the login uid at 1 and do not use up the first start.
    for (int bad : {0, -3}) {
        QYGameHelpUtilForAndroid::setLoginUidOfGame(bad);
    }
    EXPECT_EQ(QYUserData::loginUid.load(), 1);
    EXPECT_TRUE(QYPlayerData::isFirstStartGameActivity.load());

    QYGameHelpUtilForAndroid::setLoginUidOfGame(41);
    EXPECT_EQ(QYUserData::loginUid.load(), 41);
    EXPECT_EQ(QYUserData::userInfo->getUid(), 41);
    EXPECT_FALSE(QYPlayerData::isFirstStartGameActivity.load());
    EXPECT_FALSE(QYPlayerData::isNotifyResetScene.load());
    EXPECT_TRUE(logs.contains("设置了登录UID = 41"));
    // The logged pair matches the first-start and reset-scene flags as they stood before the call:
    // 1 and 0 here, though first-start is already cleared by now.
    EXPECT_TRUE(logs.contains("1  ---  0 "));

    // With the first start used up by 41, the next valid uid requests a scene reset.
    QYGameHelpUtilForAndroid::setLoginUidOfGame(42);
    EXPECT_TRUE(QYPlayerData::isNotifyResetScene.load());
    EXPECT_TRUE(logs.contains("0  ---  0 "));
}

}  // namespace
}  // namespace nettest
