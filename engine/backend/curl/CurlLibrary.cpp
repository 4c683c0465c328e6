/*
 * Loads libcurl at run time and caches the outcome per file name. load() looks the name up under a
 * lock and calls open() only the first time; open() fills a table of function pointers and runs
 * curl_global_init. Failures are cached like successes, so a file that failed once is not tried
 * again in this process.
 */
#include "engine/backend/curl/CurlLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "engine/core/Log.h"

namespace engine::curl {
namespace {

// Outcome of one attempt: either library is set and error is empty, or library is null and error
// says why.
struct Loaded {
    std::unique_ptr<CurlLibrary> library;
    std::string error;
};

template <typename Function>
void entry(void* handle, const char* name, Function& out, std::string& missing) {
    // A failed lookup does not stop the others; missing keeps just the first absent name for the
    // message.
    out = reinterpret_cast<Function>(dlsym(handle, name));
    if (out == nullptr && missing.empty()) {
        missing = name;
    }
}

Loaded open(const std::string& file) {
    // RTLD_NOW resolves undefined functions here, so an unusable file fails now and not in the
    // middle of a request. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return {nullptr, reason != nullptr ? reason : file + ": cannot be opened"};
    }
    auto curl = std::make_unique<CurlLibrary>();
    std::string missing;
    entry(handle, "curl_global_init", curl->global_init, missing);
    entry(handle, "curl_multi_init", curl->multi_init, missing);
    entry(handle, "curl_multi_cleanup", curl->multi_cleanup, missing);
    entry(handle, "curl_multi_wakeup", curl->multi_wakeup, missing);
    entry(handle, "curl_multi_add_handle", curl->multi_add_handle, missing);
    entry(handle, "curl_multi_remove_handle", curl->multi_remove_handle, missing);
    entry(handle, "curl_multi_perform", curl->multi_perform, missing);
    entry(handle, "curl_multi_info_read", curl->multi_info_read, missing);
    entry(handle, "curl_multi_poll", curl->multi_poll, missing);
    entry(handle, "curl_easy_init", curl->easy_init, missing);
    entry(handle, "curl_easy_cleanup", curl->easy_cleanup, missing);
    entry(handle, "curl_easy_setopt", curl->easy_setopt, missing);
    entry(handle, "curl_easy_getinfo", curl->easy_getinfo, missing);
    entry(handle, "curl_easy_strerror", curl->easy_strerror, missing);
    if (!missing.empty()) {
        // No libcurl function has been called yet, so the file can still be unloaded, unlike after
        // the global init below.
        dlclose(handle);
        return {nullptr, file + " has no " + missing};
    }
    if (curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // Kept loaded: a failed global init may leave parts of it running.
        return {nullptr, file + ": curl_global_init failed"};
    }
    // Kept loaded for the process: curl_global_cleanup is never safe to
    // call while another client might still be made.
    return {std::move(curl), {}};
}

}  // namespace

const CurlLibrary* CurlLibrary::load(const std::string& file, std::string& error) {
    static std::mutex mutex;
    static std::map<std::string, Loaded> loaded;
    // Held while loading too, so a second caller waits for the first one's result and
    // curl_global_init runs once per file name.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = loaded.find(file);
    if (it == loaded.end()) {
        it = loaded.emplace(file, open(file)).first;
        if (!it->second.library) {
            log("HTTP: cannot load libcurl (%s); requests fail", it->second.error.c_str());
        }
    }
    // Also written on success, which clears whatever text the caller's string held.
    error = it->second.error;
    // Entries are never removed from the map, so callers may keep this pointer without owning it.
    return it->second.library.get();
}

}  // namespace engine::curl
