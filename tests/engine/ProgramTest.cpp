// GL programs from shader files, their attribute locations and links, and
// the standard program of the cache.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/render/GLProgram.h"
#include "engine/scene/Sprite.h"

namespace engine::test {
namespace {

// Builds GL programs from pairs of shader files and reads back what the recording renderer noted
// about them. A program goes through a fixed order: create from files, bind attribute locations,
// link, then look up uniforms. Failed creation is judged by a null result and the captured log,
// and the cache by whether repeated lookups give the same pointer without another link. The last
// test takes a linked program through a drawn frame, to see which program each picture was
// recorded with.
class ProgramTest : public EngineTest {};

TEST_F(ProgramTest, ProgramFromShaderFilesBindsLinksAndIsRecorded) {
    GLProgram* p = GLProgram::createWithFilenames("file/test.vsh", "file/test.fsh");
    ASSERT_NE(p, nullptr);
    // GL applies attribute bindings at the next link, so these calls must come before link(); made
    // later, they would leave the linked program's locations as they were.
    p->bindAttribLocation(GLProgram::kAttributeNamePosition, GLProgram::kVertexAttribPosition);
    p->bindAttribLocation(GLProgram::kAttributeNameColor, GLProgram::kVertexAttribColor);
    p->bindAttribLocation(GLProgram::kAttributeNameTexCoord, GLProgram::kVertexAttribTexCoord);
    ASSERT_TRUE(p->link());
    // Uniform locations exist only once a link has succeeded, hence the order. The checks below
    // ask for 0 or more because GL reports a name it can't find as -1.
    p->updateUniforms();
    EXPECT_TRUE(p->isLinked());
    EXPECT_TRUE(p->areUniformsUpdated());
    EXPECT_EQ(renderer().linkCount(p), 1u);
    const auto& record = renderer().links().back();
    EXPECT_EQ(record.vertexFile, "file/test.vsh");
    EXPECT_EQ(record.fragmentFile, "file/test.fsh");
    using Binding = std::pair<std::string, unsigned>;
    EXPECT_EQ(record.attributes,
              (std::vector<Binding>{{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}}));
    EXPECT_GE(p->getUniformLocation(GLProgram::kUniformMvpMatrix), 0);
    EXPECT_GE(p->getUniformLocation(GLProgram::kUniformSampler), 0);
    EXPECT_NE(p->getBackendHandle(), 0u);
}

TEST_F(ProgramTest, MissingOrEmptyShaderFileFailsNamingIt) {
    struct Case {
        const char* vsh;
        const char* fsh;
        const char* named;
    };
    // In each pair one file is good and the other is missing or empty, so the log has to name the
    // one at fault. The capture is made anew in each round, which keeps the first round's message
    // from satisfying the second.
    for (Case c : {Case{"file/none.vsh", "file/test.fsh", "file/none.vsh"},
                   Case{"file/test.vsh", "file/empty.fsh", "file/empty.fsh"}}) {
        LogCapture capture;
        EXPECT_EQ(GLProgram::createWithFilenames(c.vsh, c.fsh), nullptr);
        EXPECT_TRUE(capture.contains(c.named)) << c.named;
    }
}

TEST_F(ProgramTest, EveryCallMakesANewProgramButTheCacheKeepsOneStandard) {
    GLProgram* a = GLProgram::createWithFilenames("file/test.vsh", "file/test.fsh");
    GLProgram* b = GLProgram::createWithFilenames("file/test.vsh", "file/test.fsh");
    EXPECT_NE(a, b);
    GLProgramCache& cache = GLProgramCache::getInstance();
    GLProgram* standard = cache.getGLProgram("ShaderPositionTextureColor_noMVP");
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(cache.getGLProgram("ShaderPositionTextureColor_noMVP"), standard);
    EXPECT_TRUE(standard->isLinked());
    // Still one link after two lookups: the second was answered from the cache.
    EXPECT_EQ(renderer().linkCount(standard), 1u);
    EXPECT_EQ(cache.getGLProgram("NoSuchProgram"), nullptr);
}

TEST_F(ProgramTest, NodeDrawsWithItsOwnProgramOnlyItself) {
    // Grey on a parent leaves the children in colour.
    Sprite* parent = Sprite::create("images/tile_64.png");
    Sprite* child = Sprite::create("images/head_80.png");
    parent->addChild(child);
    scene()->addChild(parent);
    GLProgram* gray = GLProgram::createWithFilenames("file/test.vsh", "file/test.fsh");
    gray->bindStandardAttributes();
    gray->link();
    parent->setGLProgram(gray);
    frame();
    EXPECT_EQ(renderer().findVisible("images/tile_64.png")->program, gray);
    GLProgram* standard = GLProgramCache::getInstance().getDefaultProgram();
    EXPECT_EQ(renderer().findVisible("images/head_80.png")->program, standard);
    parent->setGLProgram(standard);
    frame();
    EXPECT_EQ(renderer().findVisible("images/tile_64.png")->program, standard);
    // The recorded frame keeps the program it drew with alive.
    EXPECT_EQ(renderer().takeError(), 0u);
    // The error is put in through the test's renderer and taken out through the director's, which
    // shows that both lead to the same state.
    renderer().injectError(0x0502);
    EXPECT_EQ(Director::getInstance().getRenderer()->takeError(), 0x0502u);
}

}  // namespace
}  // namespace engine::test
