#pragma once
// GLProgramCache: programs by key, holding the engine's standard ones. The
// standard program for textured, coloured drawing without a model-view-
// projection matrix (the default of sprites and of every node without a
// program of its own) is GLProgram::kPositionTextureColorNoMvp; it is
// built from sources compiled into the engine, so it exists without any
// resource files. Main thread only.

#include <string>
#include <unordered_map>

#include "engine/core/RefPtr.h"
#include "engine/render/GLProgram.h"

namespace engine {

class GLProgramCache {
  public:
    static GLProgramCache& getInstance();

    /// The program under `key`, or null. Standard keys are created on first
    /// request.
    GLProgram* getGLProgram(const std::string& key);
    /// Stores `program` under `key` (retained), replacing what was there.
    void addGLProgram(GLProgram* program, const std::string& key);
    /// The standard textured-coloured program (never null).
    GLProgram* getDefaultProgram();
    /// Drops every program (tests); standard ones are rebuilt on request.
    void clear();

    static const char* standardVertexSource();
    static const char* standardFragmentSource();

  private:
    GLProgramCache() = default;
    std::unordered_map<std::string, RefPtr<GLProgram>> programs_;
    GLProgram* default_ = nullptr;  // cached lookup of the standard key
};

}  // namespace engine
