#pragma once
// Renderer: the drawing half of a backend (the window and input half is
// engine/platform/Window.h). The Director hands it each frame's RenderQueue;
// GLProgram::link hands it programs to compile. Installed with
// Director::setRenderer; not owned by the engine. Main thread only.

namespace engine {

class RenderQueue;
class GLProgram;

class Renderer {
  public:
    virtual ~Renderer() = default;

    /// Draws one frame (see RenderCommand.h for what the commands mean).
    /// Textures and programs whose backend handle is still 0 are uploaded /
    /// linked here, on first use.
    virtual void draw(const RenderQueue& queue) = 0;

    /// Compiles the program's two shaders, binds its attribute locations,
    /// links, and fills in the standard uniform locations. On failure it
    /// logs a line naming the program's shader files and returns false.
    virtual bool linkProgram(GLProgram& program) = 0;

    /// The graphics error state since the previous call (0: none); the GL
    /// backend returns glGetError's code.
    virtual unsigned takeError() { return 0; }
};

}  // namespace engine
