// Helper tools: the wall-clock reading and the grey program of a node.

#include <algorithm>

#include "MediaFixture.h"
#include "engine/scene/Sprite.h"
#include "services/QYHelpTools.h"

namespace mediatest {
namespace {

// Checks the static helpers: the time in whole seconds, and swapping a node's shader program for a
// grey one and back. The grey tests look first at the program set on the node and then, after a
// frame, at the program the renderer recorded for its picture. Error paths are provoked through
// the fixture: an injected graphics error, a null node and a resource root without the shader
// files.
class QYHelpToolsTest : public MediaFixture {};

class FixedWallClock final : public engine::WallClock {
  public:
    explicit FixedWallClock(std::int64_t ms) : ms_(ms) {}
    std::int64_t milliseconds() const override { return ms_; }

  private:
    std::int64_t ms_;
};

TEST_F(QYHelpToolsTest, CurrentTimeIsWholeSecondsOfTheWallClock) {
    // 999 ms short of nothing but the next second: 1700000123999 / 1000 gives 1700000123 when cut,
    // while rounding would give 1700000124.
    FixedWallClock clock(1700000123999);
    engine::WallClock::setCurrent(&clock);
    EXPECT_EQ(QYHelpTools::getCurrentTime(), 1700000123);
    // The clock is a local that setCurrent was handed by pointer, so it must be taken out before
    // the test ends or later readings would go through a dangling pointer.
    engine::WallClock::setCurrent(nullptr);
    const std::int64_t now = QYHelpTools::getCurrentTime();
    EXPECT_GT(now, 1700000000);  // the system clock again
}

TEST_F(QYHelpToolsTest, GreyActsOnTheNodeOnlyAndComesBack) {
    engine::Sprite* parent = engine::Sprite::create("images/afll_cell_box.png");
    engine::Sprite* child = engine::Sprite::create("images/afll_cell_level.png");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    parent->addChild(child);
    scene()->addChild(parent);

    QYHelpTools::setupNodeGray(parent);
    engine::GLProgram* grey = parent->getGLProgram();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->getVertexFile(), "file/gray.vsh");
    EXPECT_EQ(grey->getFragmentFile(), "file/gray.fsh");
    EXPECT_TRUE(grey->isLinked());
    EXPECT_TRUE(grey->areUniformsUpdated());
    const std::vector<std::pair<std::string, unsigned>> expected = {
        {"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}};
    // Looks each pair up wherever it stands, so neither the order of the bindings nor extra ones
    // matter.
    for (const auto& binding : expected) {
        EXPECT_NE(std::find(grey->getAttributeBindings().begin(),
                            grey->getAttributeBindings().end(), binding),
                  grey->getAttributeBindings().end())
            << binding.first;
    }
    EXPECT_NE(child->getGLProgram(), grey);  // the children stay in colour
    frame();
    // Setting a program on a node is only half of it. This checks the one actually used for
    // drawing, which needs the frame above.
    EXPECT_EQ(renderer().findVisibleOf(parent)->program, grey);
    EXPECT_NE(renderer().findVisibleOf(child)->program, grey);

    // A fresh program every time, never the cached one.
    QYHelpTools::setupNodeGray(child);
    // The parent still holds its grey program here, so a different pointer means the child
    // received one of its own.
    EXPECT_NE(child->getGLProgram(), grey);
    EXPECT_EQ(engine::GLProgramCache::getInstance().getGLProgram("file/gray.vsh"), nullptr);

    QYHelpTools::removeNodeGray(parent);
    engine::GLProgram* standard = engine::GLProgramCache::getInstance().getGLProgram(
        engine::GLProgram::kPositionTextureColorNoMvp);
    // Ungreying puts back the shared program from the cache, compared by pointer.
    EXPECT_EQ(parent->getGLProgram(), standard);
    frame();
    EXPECT_EQ(renderer().findVisibleOf(parent)->program, standard);
}

TEST_F(QYHelpToolsTest, UngreyingANodeNeverGreyedSetsTheStandardProgram) {
    engine::Sprite* sprite = engine::Sprite::create("images/afll_cell_box.png");
    scene()->addChild(sprite);
    QYHelpTools::removeNodeGray(sprite);
    EXPECT_EQ(sprite->getGLProgram(), engine::GLProgramCache::getInstance().getDefaultProgram());
    // The counterpart of the next test: without a graphics error, ungreying must log none.
    EXPECT_FALSE(logs.contains("OpenGL error"));
}

TEST_F(QYHelpToolsTest, AGraphicsErrorAfterUngreyingIsLogged) {
    engine::Sprite* sprite = engine::Sprite::create("images/afll_cell_box.png");
    renderer().injectError(0x0502);
    QYHelpTools::removeNodeGray(sprite);
    bool found = false;
    for (const std::string& line : logs.lines()) {
        // rfind with position 0 matches only at the start of the line, so this is a prefix test.
        // Whatever follows the method name is left open.
        found =
            found || (line.rfind("OpenGL error 0x0502 in QYHelpTools.cpp removeNodeGray ", 0) == 0);
    }
    EXPECT_TRUE(found);
}

TEST_F(QYHelpToolsTest, NullNodesAreIgnored) {
    QYHelpTools::setupNodeGray(nullptr);
    QYHelpTools::removeNodeGray(nullptr);
    // No program may even be linked for a null node.
    EXPECT_TRUE(renderer().links().empty());
}

TEST_F(QYHelpToolsTest, AMissingShaderLeavesTheNodeInColour) {
    // Points the file lookup at a folder without the shaders. The next test's SetUp starts the
    // engine with the game's resources again, so nothing is restored here.
    engine::FileUtils::getInstance().setResourceRoot(::testing::TempDir());
    engine::Node* node = engine::Node::create();
    QYHelpTools::setupNodeGray(node);
    EXPECT_EQ(node->getGLProgram(), nullptr);  // a plain node's standard one
    EXPECT_TRUE(
        logs.contains("QYHelpTools: grey program file/gray.vsh + file/gray.fsh is missing, "
                      "the node stays in colour"));
}

}  // namespace
}  // namespace mediatest
