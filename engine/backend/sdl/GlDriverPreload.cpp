/*
 * Predicts which shared libraries the start of GL will open and opens them early on a worker
 * thread. processEnvironment() gathers the settings, driverFile() searches the directories for the
 * software driver, and libraries() turns its answer into the list given to the constructor, which
 * starts the thread. The thread fills handles_ without a lock, so that vector may be read only
 * after finish() has joined it.
 */
#include "engine/backend/sdl/GlDriverPreload.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace engine::sdl {
namespace {

#ifdef MIVO_DRI_DRIVER_DIR
constexpr const char* kBuiltinDriverDir = MIVO_DRI_DRIVER_DIR;
#else
constexpr const char* kBuiltinDriverDir = "";
#endif

// The name GLX loads (SDL's default GL library) and libglvnd's Mesa vendor.
constexpr const char* kGlLibrary = "libGL.so.1";
constexpr const char* kGlxVendorLibrary = "libGLX_mesa.so.0";
constexpr const char* kSoftwareDriver = "swrast_dri.so";
constexpr std::string_view kDriverSuffix = "_dri.so";

// Unset, empty, "0" and "false" count as off. The comparison is case-sensitive, so "False" counts
// as on.
bool isTrue(const char* value) {
    return value != nullptr && *value != '\0' && std::string_view(value) != "0" &&
           std::string_view(value) != "false";
}

// A non-empty driversPath replaces the built-in directory instead of adding to it. Empty pieces
// are dropped: "/a::/b" gives "/a" and "/b", and an empty path gives no directories.
std::vector<std::string> searchDirs(const GlDriverPreload::Environment& environment) {
    std::vector<std::string> dirs;
    const std::string& path =
        environment.driversPath.empty() ? environment.builtinDir : environment.driversPath;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            dirs.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return dirs;
}

// Every *_dri.so of `dir` is the same file as `driver`.
bool isMegadriver(const std::filesystem::path& dir, const std::filesystem::path& driver) {
    // If the directory cannot be opened, the loop has no turns and the error makes the answer
    // false.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= kDriverSuffix.size() ||
            name.compare(name.size() - kDriverSuffix.size(), kDriverSuffix.size(), kDriverSuffix) !=
                0) {
            continue;
        }
        // Compares file identity, not names, so hard links and symbolic links to the driver count
        // as the same file.
        if (!std::filesystem::equivalent(entry.path(), driver, error) || error) {
            return false;
        }
    }
    return !error;
}

}  // namespace

GlDriverPreload::Environment GlDriverPreload::processEnvironment() {
    Environment environment;
    if (const char* path = std::getenv("LIBGL_DRIVERS_PATH")) {
        environment.driversPath = path;
    }
    environment.software = isTrue(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
    environment.builtinDir = kBuiltinDriverDir;
    return environment;
}

std::string GlDriverPreload::driverFile(const Environment& environment) {
    // The first directory that holds the software driver settles the answer, with a path or with
    // an empty string; later directories are not tried.
    for (const std::string& dir : searchDirs(environment)) {
        std::filesystem::path driver = std::filesystem::path(dir) / kSoftwareDriver;
        std::error_code error;
        if (!std::filesystem::is_regular_file(driver, error)) {
            continue;  // Mesa looks in the next directory too
        }
        if (environment.software || isMegadriver(dir, driver)) {
            return driver.string();
        }
        return {};  // a hardware driver of its own may be picked: unknown
    }
    return {};
}

std::vector<std::string> GlDriverPreload::libraries(const Environment& environment) {
    std::string driver = driverFile(environment);
    if (driver.empty()) {
        return {};
    }
    return {kGlLibrary, kGlxVendorLibrary, driver};
}

GlDriverPreload::GlDriverPreload(std::vector<std::string> libraries)
    : libraries_(std::move(libraries)) {
    if (libraries_.empty()) {
        return;
    }
    // The thread captures this, so the object has to stay where it is; the deleted copy operations
    // also rule out moving it.
    worker_ = std::thread([this] {
        for (const std::string& name : libraries_) {
            // The flags Mesa's loader uses, so its own dlopen changes nothing.
            if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
                // A library that fails to open is skipped, so loadedCount() can be lower than the
                // number requested.
                handles_.push_back(handle);
            }
        }
    });
}

void GlDriverPreload::finish() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

GlDriverPreload::~GlDriverPreload() {
    // Joined first, because the worker may still be adding handles and destroying a joinable
    // std::thread terminates the program.
    finish();
    for (void* handle : handles_) {
        dlclose(handle);
    }
}

}  // namespace engine::sdl
