// What a share tells the player: the saved picture's place and the Nubi the
// server granted, as toasts on the running scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Text.h"
#include "net/NotificationNames.h"
#include "overlays/QYToastUtil.h"
#include "shell/ShareToasts.h"
#include "tests/match/MatchFixture.h"

namespace {

TEST(ShareToastsText, ADownloadSaysAsWhichFile) {
    EXPECT_EQ(ShareToasts::downloadedText("17-card-3.png"), "分享图片已下载\n17-card-3.png");
    // An empty file name stands for a failed download.
    EXPECT_EQ(ShareToasts::downloadedText(""), "分享图片未能下载");
}

TEST(ShareToastsText, SavedSaysWhereWithTheHomeFolderShort) {
    struct Case {
        const char* path;
        const char* home;
        const char* text;
    };
    // The home folder becomes ~ only as a whole leading folder, so /home/li does not shorten
    // /home/lily. A home of / or an empty one shortens nothing. Folder and file name go on
    // separate lines, and an empty path means that saving failed.
    const Case cases[] = {
        {"/home/li/.local/share/mivogame/shared/17-card-3.png", "/home/li",
         "分享图片已保存到\n~/.local/share/mivogame/shared/\n17-card-3.png"},
        {"/data/shared/17-cards.png", "/home/li", "分享图片已保存到\n/data/shared/\n17-cards.png"},
        // a folder that only starts like the home folder is not in it
        {"/home/lily/shared/1-card-1.png", "/home/li",
         "分享图片已保存到\n/home/lily/shared/\n1-card-1.png"},
        {"/shared/1-card-1.png", "/", "分享图片已保存到\n/shared/\n1-card-1.png"},
        {"/shared/1-card-1.png", "", "分享图片已保存到\n/shared/\n1-card-1.png"},
        {"", "/home/li", "分享图片未能保存"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareToasts::savedText(c.path, c.home), c.text) << c.path;
    }
    EXPECT_EQ(ShareToasts::grantedText(20), "分享奖励：获得 20 Nubi");
}

// Runs an empty scene and reads the toasts back from its children, so the tests see what the
// player would.
class ShareToastsTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
    }
    /// The words of every toast on the scene, lowest first.
    std::vector<std::pair<float, std::string>> toasts() const {
        // The height comes first in each pair, so the plain sort below orders the toasts from the
        // bottom up.
        std::vector<std::pair<float, std::string>> found;
        for (engine::Node* child : scene->getChildren()) {
            auto* ground = dynamic_cast<engine::Sprite*>(child);
            // A toast is recognised as a sprite at the toasts' own z order; other children are
            // skipped.
            if (ground == nullptr || child->getLocalZOrder() != QYToastUtil::kToastZOrder) {
                continue;
            }
            for (engine::Node* inner : child->getChildren()) {
                if (auto* words = dynamic_cast<engine::Text*>(inner)) {
                    // Each call also checks that the words, at their drawn scale, are no wider
                    // than the toast's background.
                    EXPECT_LE(words->getContentSize().width * words->getScaleX(),
                              ground->getContentSize().width);
                    found.emplace_back(child->getPositionY(), words->getString());
                }
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    engine::Scene* scene = nullptr;
};

TEST_F(ShareToastsTest, ASavedPictureAndTheGrantShowOneAboveTheOther) {
    // Must exist before the notification is posted and stay alive to the end, since it is what
    // turns the notifications into toasts.
    ShareToasts shareToasts;
    // This path lies outside any usual home folder, so the expected text does not depend on the
    // machine's home.
    engine::RefPtr<engine::TextObject> path =
        engine::TextObject::createShared("/nowhere-home/shared/42-card-7.png");
    engine::NotificationCenter::getInstance().postNotification(notifications::kSharePictureSaved,
                                                               path.get());
    frame();
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].second, "分享图片已保存到\n/nowhere-home/shared/\n42-card-7.png");
    EXPECT_TRUE(renderer().isVisible("images/qy_toast_bg.png"));

    // The grant comes from the receive thread.
    std::thread receive([] {
        engine::RefPtr<engine::TextObject> number = engine::TextObject::createWithInt(20);
        engine::NotificationCenter::getInstance().postNotification(notifications::kShareNubiGranted,
                                                                   number.get());
    });
    // Joined before the frame, so the notification has been posted for certain when the main
    // thread runs its work.
    receive.join();
    frame();
    const auto both = toasts();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].second, "分享奖励：获得 20 Nubi");
    // The second toast must stand 132 units above the first, with one unit of tolerance, so that
    // the two do not overlap.
    EXPECT_GT(both[1].first, both[0].first + 132.0f - 1.0f);  // above, not over it

    // Long enough for both toasts to have gone by themselves.
    advance(3.6);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ShareToastsTest, AShareThatCouldNotBeSavedSaysSo) {
    ShareToasts shareToasts;
    // A null object reports a failed save and gives the same words as an empty path.
    engine::NotificationCenter::getInstance().postNotification(notifications::kSharePictureSaved,
                                                               nullptr);
    frame();
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].second, "分享图片未能保存");
}

}  // namespace
