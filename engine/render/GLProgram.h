#pragma once
// GLProgram: a shader program made of a vertex and a fragment shader, with
// the engine's fixed attribute locations and standard uniforms. The engine
// keeps the sources and bindings; the backend (Renderer::linkProgram) turns
// them into a GPU program and keeps its name in the backend handle slot.
// Nodes hold their program by reference (Node::setGLProgram). Main thread.
//
// Standard attributes: a_position → 0, a_color → 1, a_texCoord → 2.
// Standard uniforms: u_MVPMatrix (mat4; the engine's vertices are already in
// world space, so "noMVP" programs ignore it) and u_texture (sampler2D, unit 0).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class GLProgram : public Ref {
  public:
    static constexpr const char* kPositionTextureColorNoMvp = "ShaderPositionTextureColor_noMVP";

    static constexpr const char* kAttributeNamePosition = "a_position";
    static constexpr const char* kAttributeNameColor = "a_color";
    static constexpr const char* kAttributeNameTexCoord = "a_texCoord";
    static constexpr unsigned kVertexAttribPosition = 0;
    static constexpr unsigned kVertexAttribColor = 1;
    static constexpr unsigned kVertexAttribTexCoord = 2;

    static constexpr const char* kUniformNameMvpMatrix = "u_MVPMatrix";
    static constexpr const char* kUniformNameSampler = "u_texture";
    enum StandardUniform : unsigned {
        kUniformMvpMatrix = 0,
        kUniformSampler = 1,
        kStandardUniformCount
    };

    /// Reads both shader files (names relative to the resource root). A file
    /// that is missing or empty is logged by name and gives null.
    static GLProgram* createWithFilenames(const std::string& vertexFile,
                                          const std::string& fragmentFile);
    /// From source text; `name` is what logs call it.
    static GLProgram* createWithSources(const std::string& vertexSource,
                                        const std::string& fragmentSource, const std::string& name);

    /// Before link(): binds an attribute name to a location.
    void bindAttribLocation(const std::string& name, unsigned index);
    /// Binds the three standard attributes to their fixed locations.
    void bindStandardAttributes();
    /// Links through the installed renderer (without one, the program is
    /// only checked and recorded; the renderer links it on first use).
    /// Returns false, with a log line, on failure.
    bool link();
    /// Resolves the standard uniforms for drawing (after link()).
    void updateUniforms();

    bool isLinked() const { return linked_; }
    bool areUniformsUpdated() const { return uniformsUpdated_; }
    unsigned getLinkCount() const { return linkCount_; }
    const std::string& getVertexSource() const { return vertexSource_; }
    const std::string& getFragmentSource() const { return fragmentSource_; }
    /// The shader file names, or the source name for built-in programs.
    const std::string& getVertexFile() const { return vertexFile_; }
    const std::string& getFragmentFile() const { return fragmentFile_; }
    const std::vector<std::pair<std::string, unsigned>>& getAttributeBindings() const {
        return attributes_;
    }
    /// -1 when the program does not use the uniform (or is not linked).
    int getUniformLocation(StandardUniform which) const { return uniforms_[which]; }

    // --- backend slot (Renderer only) ---
    using HandleRelease = void (*)(std::uintptr_t handle);
    std::uintptr_t getBackendHandle() const { return handle_; }
    /// `release` is called with the handle when the program is destroyed.
    void setBackendHandle(std::uintptr_t handle, HandleRelease release);
    void setUniformLocation(StandardUniform which, int location) { uniforms_[which] = location; }

  protected:
    GLProgram() = default;
    ~GLProgram() override;

  private:
    std::string vertexSource_;
    std::string fragmentSource_;
    std::string vertexFile_;
    std::string fragmentFile_;
    std::vector<std::pair<std::string, unsigned>> attributes_;
    int uniforms_[kStandardUniformCount] = {-1, -1};
    std::uintptr_t handle_ = 0;
    HandleRelease release_ = nullptr;
    unsigned linkCount_ = 0;
    bool linked_ = false;
    bool uniformsUpdated_ = false;
};

}  // namespace engine
