#pragma once
// GlDriverPreload: loads the system's GL libraries and Mesa's DRI driver on
// a worker thread at the start of the program, so that the dynamic loading
// of the driver (and of LLVM behind llvmpipe: ~45 ms of mapping and
// relocation) overlaps the lobby's construction and SDL's video start
// instead of following them. When the window's context is made, GL's own
// dlopen finds every library loaded and relocated and only takes a new
// reference. Nothing is loaded that GL would not load itself; a system
// where the driver cannot be predicted loads nothing ahead.

#include <string>
#include <thread>
#include <vector>

namespace engine::sdl {

class GlDriverPreload {
  public:
    /// What the environment says about where Mesa looks for its drivers.
    struct Environment {
        std::string driversPath;  // LIBGL_DRIVERS_PATH ("" when unset)
        bool software = false;    // LIBGL_ALWAYS_SOFTWARE set to a true value
        std::string builtinDir;   // the system's DRI driver directory (build time)
    };

    /// The environment of this process.
    static Environment processEnvironment();
    /// The driver file Mesa will open, or "" when it cannot be told: the
    /// first directory of the search path holding swrast_dri.so, when the
    /// software driver is asked for or every *_dri.so there is that one file
    /// (a megadriver, whichever name Mesa picks).
    static std::string driverFile(const Environment& environment);
    /// libGL, GLX's Mesa vendor library and the driver (when found).
    static std::vector<std::string> libraries(const Environment& environment);

    /// Starts loading `libraries` (nothing, and no thread, when empty).
    explicit GlDriverPreload(std::vector<std::string> libraries);
    /// Waits for the loading and releases its references (GL holds its own).
    ~GlDriverPreload();
    GlDriverPreload(const GlDriverPreload&) = delete;
    GlDriverPreload& operator=(const GlDriverPreload&) = delete;

    /// Waits for the worker; harmless twice. The references stay held.
    void finish();
    /// After finish(): how many of the libraries were loaded.
    std::size_t loadedCount() const { return handles_.size(); }
    bool running() const { return worker_.joinable(); }

  private:
    std::vector<std::string> libraries_;
    std::vector<void*> handles_;
    std::thread worker_;
};

}  // namespace engine::sdl
