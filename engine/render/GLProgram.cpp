/*
 * Builds a program from two shader texts, read from files or passed in, and takes it through
 * linking by the installed renderer. Attribute bindings have to be collected before link(), which
 * hands the whole object to the renderer; updateUniforms() then marks the program ready, but only
 * after a successful link. The renderer's GPU object is kept as an opaque handle paired with the
 * function that releases it.
 */
#include "engine/render/GLProgram.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Renderer.h"

namespace engine {
namespace {

// Shader text is small; anything near this is not a shader.
constexpr std::size_t kMaxShaderBytes = 1024 * 1024;

bool readShader(const std::string& file, std::string& out) {
    std::vector<std::uint8_t> bytes;
    FileError error = FileUtils::getInstance().readFile(file, bytes, kMaxShaderBytes);
    if (error != FileError::None) {
        log("GLProgram: cannot read shader file '%s': %s", file.c_str(), fileErrorText(error));
        return false;
    }
    if (bytes.empty()) {
        log("GLProgram: shader file '%s' is empty", file.c_str());
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

GLProgram::~GLProgram() {
    if (handle_ != 0 && release_ != nullptr) {
        release_(handle_);
    }
}

GLProgram* GLProgram::createWithFilenames(const std::string& vertexFile,
                                          const std::string& fragmentFile) {
    auto* program = new GLProgram();
    program->vertexFile_ = vertexFile;
    program->fragmentFile_ = fragmentFile;
    // A failed vertex read skips the fragment file, so only the first unreadable file is logged.
    bool ok = readShader(vertexFile, program->vertexSource_) &&
              readShader(fragmentFile, program->fragmentSource_);
    return autoreleased(program, ok);
}

GLProgram* GLProgram::createWithSources(const std::string& vertexSource,
                                        const std::string& fragmentSource,
                                        const std::string& name) {
    auto* program = new GLProgram();
    program->vertexSource_ = vertexSource;
    program->fragmentSource_ = fragmentSource;
    // These are labels for logs and no file is opened: the name "glow" gives "glow.vsh" and
    // "glow.fsh".
    program->vertexFile_ = name + ".vsh";
    program->fragmentFile_ = name + ".fsh";
    bool ok = !vertexSource.empty() && !fragmentSource.empty();
    if (!ok) {
        log("GLProgram: '%s' has an empty shader source", name.c_str());
    }
    return autoreleased(program, ok);
}

void GLProgram::bindAttribLocation(const std::string& name, unsigned index) {
    // Binding a name again replaces its location, so each name has one entry: a_color bound to 1
    // and then to 4 leaves only 4.
    auto it = std::find_if(attributes_.begin(), attributes_.end(),
                           [&](const auto& a) { return a.first == name; });
    if (it != attributes_.end()) {
        it->second = index;
    } else {
        attributes_.emplace_back(name, index);
    }
}

void GLProgram::bindStandardAttributes() {
    bindAttribLocation(kAttributeNamePosition, kVertexAttribPosition);
    bindAttribLocation(kAttributeNameColor, kVertexAttribColor);
    bindAttribLocation(kAttributeNameTexCoord, kVertexAttribTexCoord);
}

bool GLProgram::link() {
    // Failed attempts count too. Both flags drop first, so a failed relink leaves the program
    // unlinked, and a successful one needs updateUniforms() again.
    ++linkCount_;
    linked_ = false;
    uniformsUpdated_ = false;
    if (vertexSource_.empty() || fragmentSource_.empty()) {
        log("GLProgram: cannot link '%s' + '%s': empty source", vertexFile_.c_str(),
            fragmentFile_.c_str());
        return false;
    }
    Renderer* renderer = Director::getInstance().getRenderer();
    if (renderer != nullptr && !renderer->linkProgram(*this)) {
        return false;
    }
    linked_ = true;
    return true;
}

// Only sets the flag; the locations themselves come from the renderer through
// setUniformLocation().
void GLProgram::updateUniforms() {
    if (!linked_) {
        log("GLProgram: updateUniforms on '%s' before a successful link", vertexFile_.c_str());
        return;
    }
    uniformsUpdated_ = true;
}

void GLProgram::setBackendHandle(std::uintptr_t handle, HandleRelease release) {
    // The old handle goes to its own release function before both are overwritten. Setting the
    // same handle again must not release it, since it stays in use.
    if (handle_ != 0 && release_ != nullptr && handle_ != handle) {
        release_(handle_);
    }
    handle_ = handle;
    release_ = release;
}

}  // namespace engine
