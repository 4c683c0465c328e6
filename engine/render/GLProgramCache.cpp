/*
 * Maps keys to programs and builds the standard one the first time it is asked for. The map holds
 * the references, while default_ is a plain pointer that spares the default program a map lookup,
 * so whatever changes the standard entry must update default_ as well.
 */
#include "engine/render/GLProgramCache.h"

#include "engine/core/Log.h"

namespace engine {

namespace {

// Vertices arrive in world (design) space already multiplied out by the
// engine; the backend maps design units to clip space with u_MVPMatrix.
constexpr const char* kStandardVertex = R"(attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
}
)";

// GLSL ES fragment shaders have no default float precision, so one is declared there; desktop GLSL
// skips the line.
constexpr const char* kStandardFragment = R"(#ifdef GL_ES
precision mediump float;
#endif
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

}  // namespace

GLProgramCache& GLProgramCache::getInstance() {
    static GLProgramCache instance;
    return instance;
}

const char* GLProgramCache::standardVertexSource() {
    return kStandardVertex;
}
const char* GLProgramCache::standardFragmentSource() {
    return kStandardFragment;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) {
    auto it = programs_.find(key);
    if (it != programs_.end()) {
        return it->second.get();
    }
    // Only the standard key can be built here; other keys must have been added with
    // addGLProgram().
    if (key != GLProgram::kPositionTextureColorNoMvp) {
        return nullptr;
    }
    GLProgram* program = GLProgram::createWithSources(kStandardVertex, kStandardFragment, key);
    if (program == nullptr) {
        return nullptr;
    }
    program->bindStandardAttributes();
    // A program that did not link is still stored, so later requests find it instead of building
    // it again.
    if (!program->link()) {
        log("GLProgramCache: the standard program '%s' did not link", key.c_str());
    }
    program->updateUniforms();
    programs_[key] = RefPtr<GLProgram>(program);
    return program;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
    if (program == nullptr) {
        programs_.erase(key);
    } else {
        programs_[key] = RefPtr<GLProgram>(program);
    }
    // Storing null resets default_, and the next getDefaultProgram() then rebuilds the standard
    // program.
    if (key == GLProgram::kPositionTextureColorNoMvp) {
        default_ = program;
    }
}

GLProgram* GLProgramCache::getDefaultProgram() {
    if (default_ == nullptr) {
        default_ = getGLProgram(GLProgram::kPositionTextureColorNoMvp);
    }
    return default_;
}

void GLProgramCache::clear() {
    programs_.clear();
    default_ = nullptr;
}

}  // namespace engine
