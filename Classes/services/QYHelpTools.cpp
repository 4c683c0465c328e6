/*
 * Reads the wall clock and switches a node between a grey shader program and the engine's standard
 * one. Greying builds, links and prepares a new program before the node is touched, so any failure
 * leaves the node as it was. Un-greying takes a shared program from the cache and then checks for
 * a GL error.
 */
#include "services/QYHelpTools.h"

#include <cstring>

#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace {

constexpr const char* kGrayVertexShader = "file/gray.vsh";
constexpr const char* kGrayFragmentShader = "file/gray.fsh";

// Returns a pointer into the given path, so "a/b/c.cpp" yields "c.cpp" without a copy; a path with
// no slash comes back whole.
const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

std::int64_t QYHelpTools::getCurrentTime() {
    return engine::WallClock::current().seconds();
}

void QYHelpTools::setupNodeGray(engine::Node* node) {
    if (node == nullptr) {
        return;
    }
    // A fresh program per node, outside the program cache: each greyed node
    // owns its own and drops it when it is un-greyed or destroyed.
    engine::RefPtr<engine::GLProgram> program(
        engine::GLProgram::createWithFilenames(kGrayVertexShader, kGrayFragmentShader));
    if (!program) {
        engine::log("QYHelpTools: grey program %s + %s is missing, the node stays in colour",
                    kGrayVertexShader, kGrayFragmentShader);
        return;
    }
    // Attribute locations take effect when a program is linked, so these three bindings must come
    // before link().
    program->bindAttribLocation(engine::GLProgram::kAttributeNamePosition,
                                engine::GLProgram::kVertexAttribPosition);
    program->bindAttribLocation(engine::GLProgram::kAttributeNameColor,
                                engine::GLProgram::kVertexAttribColor);
    program->bindAttribLocation(engine::GLProgram::kAttributeNameTexCoord,
                                engine::GLProgram::kVertexAttribTexCoord);
    if (!program->link()) {
        engine::log("QYHelpTools: grey program did not link, the node stays in colour");
        return;
    }
    // Needs the linked program, because uniform locations are assigned by linking.
    program->updateUniforms();
    node->setGLProgram(program.get());
}

void QYHelpTools::removeNodeGray(engine::Node* node) {
    if (node == nullptr) {
        return;
    }
    // Sets this standard program whatever the node used before it was greyed; an earlier custom
    // program is not restored.
    node->setGLProgram(engine::GLProgramCache::getInstance().getGLProgram(
        engine::GLProgram::kPositionTextureColorNoMvp));
    engine::Renderer* renderer = engine::Director::getInstance().getRenderer();
    // Without a renderer there is no error to read, so it counts as 0 and nothing is logged.
    const unsigned error = renderer != nullptr ? renderer->takeError() : 0;
    if (error != 0) {
        engine::log("OpenGL error 0x%04X in %s %s %d\n", error, baseName(__FILE__),
                    "removeNodeGray", __LINE__);
    }
}
