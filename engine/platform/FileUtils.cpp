/*
 * Turns asset names into paths under one root and reads files from them with a size cap. Lookups,
 * size checks and reads all go through fullPathForFilename, which refuses bad names and prefers
 * the override folder, so they agree on which file a name means. The root and override are shared
 * state behind a mutex, held only while a setting is copied or replaced, not during disk access.
 * The reading calls share one routine, which checks type and size before opening the file.
 */
#include "engine/platform/FileUtils.h"

#include <algorithm>

#include <sys/stat.h>

#include <cstdio>

#include "engine/core/Log.h"

namespace engine {
namespace {

// Splits at both slash kinds and looks for a segment that is exactly "..": "a/../b" is caught at
// positions 2 to 4, while "a..b" passes. The last segment sets start to size + 1, which ends the
// loop.
bool climbsOut(const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

const char* fileErrorText(FileError error) {
    switch (error) {
        case FileError::None:
            return "ok";
        case FileError::BadName:
            return "refused name";
        case FileError::NotFound:
            return "not found";
        case FileError::TooLarge:
            return "too large";
        case FileError::ReadFailed:
            return "read failed";
    }
    return "?";
}

FileUtils& FileUtils::getInstance() {
    static FileUtils instance;
    return instance;
}

void FileUtils::setResourceRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The root is never empty; fullPathForFilename relies on this when it calls back().
    root_ = root.empty() ? std::string(".") : root;
}

std::string FileUtils::getResourceRoot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return root_;
}

void FileUtils::setOverrideFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A folder that climbs out silently turns the override off.
    override_ = climbsOut(folder) ? std::string() : folder;
}

std::string FileUtils::getOverrideFolder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return override_;
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    if (name.empty() || climbsOut(name)) {
        return {};
    }
    if (name.front() == '/') {
        return name;
    }
    // The getters lock for themselves; holding mutex_ here would lock a non-recursive mutex twice.
    std::string root = getResourceRoot();
    if (root.back() != '/') {
        root += '/';
    }
    const std::string folder = getOverrideFolder();
    if (!folder.empty()) {
        std::string standIn = root + folder + "/" + name;
        struct stat st {};
        // A missing file or a directory falls through to the root's path, which is returned
        // without checking that it exists.
        if (::stat(standIn.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return standIn;
        }
    }
    return root + name;
}

long long FileUtils::getFileSize(const std::string& name) const {
    std::string path = fullPathForFilename(name);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool FileUtils::isFileExist(const std::string& name) const {
    // An empty file has size 0 and so exists; only -1 means no.
    return getFileSize(name) >= 0;
}

FileError FileUtils::readFile(const std::string& name, std::vector<std::uint8_t>& out,
                              std::size_t maxBytes) const {
    // The largest size_t as count leaves the file's own size as the smaller value.
    return read(name, out, static_cast<std::size_t>(-1), maxBytes);
}

FileError FileUtils::readFileStart(const std::string& name, std::vector<std::uint8_t>& out,
                                   std::size_t count, std::size_t maxBytes) const {
    return read(name, out, count, maxBytes);
}

FileError FileUtils::read(const std::string& name, std::vector<std::uint8_t>& out,
                          std::size_t count, std::size_t maxBytes) const {
    out.clear();
    std::string path = fullPathForFilename(name);
    if (path.empty()) {
        return FileError::BadName;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FileError::NotFound;
    }
    // The whole file is measured, even when only a header is wanted.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return FileError::TooLarge;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return FileError::NotFound;
    }
    // With count 16, a 100-byte file gives 16 bytes and a 5-byte file gives 5, without an error.
    out.resize(std::min(static_cast<std::size_t>(st.st_size), count));
    std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
    // The file may have changed between stat and read: never return more
    // than the limit, and report a short read.
    bool failed = got != out.size() || std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        out.clear();
        return FileError::ReadFailed;
    }
    return FileError::None;
}

std::string FileUtils::readText(const std::string& name, std::size_t maxBytes) const {
    std::vector<std::uint8_t> bytes;
    FileError error = readFile(name, bytes, maxBytes);
    // An empty file also yields "", but without a log line.
    if (error != FileError::None) {
        log("FileUtils: cannot read '%s': %s", name.c_str(), fileErrorText(error));
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace engine
