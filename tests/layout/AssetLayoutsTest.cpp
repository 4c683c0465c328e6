// The game's own layouts (resources/csbFile) load, with their timelines,
// without a single log line, and carry the animations the screens play.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "engine/layout/LayoutLoader.h"

namespace engine::test {
namespace {

// Walks the game's real layout directory, loads each document as a tree and as a timeline, and
// plays its animations on a running scene. The fixture starts the engine on the test data first
// and then moves the resource root to the game's files, so the paths in the tests are relative to
// that root. The captured log is the main witness: it is read and emptied once per file.
class AssetLayoutsTest : public LayoutTest {
  protected:
    void SetUp() override {
        LayoutTest::SetUp();
        FileUtils::getInstance().setResourceRoot(MIVO_RESOURCES);
    }
};

TEST_F(AssetLayoutsTest, EveryLayoutLoadsWithoutALogLine) {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(MIVO_RESOURCES) + "/csbFile")) {
        if (entry.path().extension() == ".csb") {
            files.push_back("csbFile/" + entry.path().filename().string());
        }
    }
    // Without this check an empty directory would let the loop below pass with nothing tested.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        RefPtr<Node> root(LayoutLoader::createNode(file));
        RefPtr<Timeline> timeline(LayoutLoader::createTimeline(file));
        EXPECT_TRUE(root) << file;
        EXPECT_TRUE(timeline) << file;
        if (root && timeline) {
            // Play every animation through on the tree: every track finds its node.
            scene()->addChild(root.get());
            root->runAction(timeline.get());
            for (const auto& [name, range] : timeline->getData().animations) {
                EXPECT_TRUE(timeline->play(name, false)) << file << " " << name;
                // Seconds times 60 Director frames, plus two because the cast cuts off fractions:
                // 0.5 s gives 32 frames.
                frames(static_cast<int>(timeline->getAnimationDuration(name) * 60) + 2);
                EXPECT_FALSE(timeline->isPlaying()) << file << " " << name;
            }
            root->removeFromParent();
        }
        std::vector<std::string> lines = logs().lines();
        EXPECT_TRUE(lines.empty()) << file << ": " << (lines.empty() ? "" : lines.front());
        // Emptied per file, so that a line is blamed on the file that caused it.
        logs().clear();
    }
}

TEST_F(AssetLayoutsTest, AlertsCarryShowAndHideAnimations) {
    for (const char* file : {"csbFile/InviterAlertLayer.csb", "csbFile/InviteeAlertLayer.csb"}) {
        RefPtr<Timeline> t(LayoutLoader::createTimeline(file));
        ASSERT_TRUE(t) << file;
        EXPECT_TRUE(t->hasAnimation("showAnimation")) << file;
        EXPECT_TRUE(t->hasAnimation("hideAnimation")) << file;
    }
    RefPtr<Timeline> over(LayoutLoader::createTimeline("csbFile/GameOverLayer.csb"));
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->hasAnimation("showAnimation"));
}

}  // namespace
}  // namespace engine::test
