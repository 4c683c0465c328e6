#pragma once
// SubBufferPresenter: shows a window's frame by copying only the part that
// changed from its back buffer to the window (GLX_MESA_copy_sub_buffer),
// instead of swapping. The back buffer is then never swapped away, so it
// is the picture kept between frames: the renderer draws only the changed
// part into it, with no picture of its own to copy out each frame.
//
// Only for a software rasteriser (Mesa's llvmpipe, softpipe, swrast) on
// X11 with GLX. There the back buffer lives in the program's memory, a swap
// puts the whole window to the X server, and the renderer's copy of its
// kept picture to the window was a full-window shader pass on the CPU:
// half of a match's CPU. A GPU driver keeps the swap (cheap there, and
// paced by the display).
//
// Main thread, with the window's context current.

#include <memory>
#include <string>

struct SDL_Window;

namespace engine::sdl {

class SubBufferPresenter {
  public:
    /// Null, with the reason in `why`, where the window cannot be shown this
    /// way: not X11 with a GLX context, no GLX_MESA_copy_sub_buffer, or
    /// `glRenderer` (GL_RENDERER) not a software rasteriser.
    static std::unique_ptr<SubBufferPresenter> create(SDL_Window* window,
                                                      const std::string& glRenderer,
                                                      std::string& why);
    /// Whether GL_RENDERER names one of Mesa's software rasterisers.
    static bool isSoftwareRenderer(const std::string& glRenderer);

    /// Copies the back buffer's rectangle (window pixels, GL's: x from the
    /// left, y up from the bottom) to the window and waits until the X
    /// server has done it. An empty rectangle shows nothing. False when the
    /// X server refused the copy (a rectangle the driver's buffer does not
    /// have): the error is caught here, where Xlib's own handler would end
    /// the program, and the window should be swapped from then on.
    bool present(int x, int y, int width, int height);

  private:
    using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width,
                                   int height);
    using ErrorHandler = int (*)(void* display, void* event);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler handler);
    using Sync = int (*)(void* display, int discard);
    SubBufferPresenter() = default;

    void* display_ = nullptr;  // Display*
    unsigned long drawable_ = 0;
    CopySubBuffer copy_ = nullptr;
    SetErrorHandler setErrorHandler_ = nullptr;
    Sync sync_ = nullptr;
};

}  // namespace engine::sdl
