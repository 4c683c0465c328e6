#pragma once
// FileUtils: the one resource root and the asset names relative to it
// ("images/icon_normal_1.png", "file/gray.vsh"). A relative name is looked
// up under the root; an absolute path is used as it is (the program chose
// it, e.g. a temporary file in a test). A name with a ".." segment is
// refused, so no asset name reaches outside the root.
//
// An override folder under the root (a language's pictures, "en") may hold
// files that stand in for the root's files of the same name: a name is
// looked up there first. A name with a ".." segment is refused before
// either place is tried.
//
// The root is a setting (the shell sets it at start-up); reading is safe on
// any thread, setResourceRoot should happen before other threads read.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

enum class FileError {
    None,
    BadName,     ///< empty, or climbs out of the root
    NotFound,    ///< no such regular file
    TooLarge,    ///< bigger than the caller's limit (not read)
    ReadFailed,  ///< I/O error while reading
};

const char* fileErrorText(FileError error);

class FileUtils {
  public:
    /// Files above this are refused unless the caller passes its own limit.
    static constexpr std::size_t kDefaultMaxBytes = 64u * 1024u * 1024u;

    static FileUtils& getInstance();

    /// Any thread (best before others read).
    void setResourceRoot(const std::string& root);
    std::string getResourceRoot() const;
    /// A folder under the root searched first ("" for none). Any thread.
    void setOverrideFolder(const std::string& folder);
    std::string getOverrideFolder() const;

    /// The path of an asset name, or "" for a refused name. Any thread.
    std::string fullPathForFilename(const std::string& name) const;
    /// A regular file exists under that name. Any thread.
    bool isFileExist(const std::string& name) const;
    /// Size in bytes, or -1 when it is not a readable regular file.
    long long getFileSize(const std::string& name) const;

    /// Reads a whole file into `out` (replacing its content). Checks the
    /// size against `maxBytes` before reading anything. Any thread.
    FileError readFile(const std::string& name, std::vector<std::uint8_t>& out,
                       std::size_t maxBytes = kDefaultMaxBytes) const;
    /// Reads at most the first `count` bytes (a header); a file above
    /// `maxBytes` in all is refused as by readFile. Any thread.
    FileError readFileStart(const std::string& name, std::vector<std::uint8_t>& out,
                            std::size_t count, std::size_t maxBytes = kDefaultMaxBytes) const;
    /// The same, as text; "" on any failure (logged with the name).
    std::string readText(const std::string& name, std::size_t maxBytes = kDefaultMaxBytes) const;

  private:
    FileUtils() = default;
    FileError read(const std::string& name, std::vector<std::uint8_t>& out, std::size_t count,
                   std::size_t maxBytes) const;
    mutable std::mutex mutex_;
    std::string root_ = ".";
    std::string override_;
};

}  // namespace engine
