/*
 * Replaces a file by way of a synced temporary file and a rename, and reads back small regular
 * files under a size limit. The writer first makes the missing folders, then writes, syncs and
 * closes the temporary, and only then renames it, so a failure up to that point leaves the target
 * as it was. Errors travel as one line of text built from errno, which therefore has to be
 * captured before any clean-up call can change it.
 */
#include "engine/store/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {
namespace {

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/". The last two results map to
// themselves, which is what ends the recursion in makeFolders().
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string describe(const char* step, const std::string& file, int err) {
    return std::string(step) + " \"" + file + "\": " + std::strerror(err);
}

// Creates missing parents first by calling itself on the parent folder, and stops at the first one
// that exists. Folders already made stay behind if a later step fails.
bool makeFolders(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        error = describe("not a folder", folder, ENOTDIR);
        return false;
    }
    std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent, error)) {
        return false;
    }
    // EEXIST counts as success: another thread or process may have made the folder since the stat,
    // and in a path such as "a//b" the folder "a/" was just created as "a".
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = describe("cannot create folder", folder, errno);
        return false;
    }
    return true;
}

// write() may take only part of the data, so the loop goes on from where it stopped, and retries
// when a signal interrupts it. On failure errno is left for the caller. Empty contents succeed
// without a write.
bool writeAll(int fd, const std::string& contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& contents, std::string& error) {
    error.clear();
    std::string folder = folderOf(path);
    if (!makeFolders(folder, error)) {
        return false;
    }
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = describe("cannot create", temp, errno);
        return false;
    }
    // The sync must come before the rename; otherwise the new name could reach the disk ahead of
    // the data, and a power loss would leave an incomplete file under the real name.
    if (!writeAll(fd, contents) || ::fsync(fd) != 0) {
        // The message is built before close() and unlink(), which may overwrite errno.
        error = describe("cannot write", temp, errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        error = describe("cannot close", temp, errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = describe("cannot rename over", path, errno);
        ::unlink(temp.c_str());
        return false;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place by now, so a failure only fills the error text and the
    // result stays true. Callers have to look at the text even on success.
    if (dir < 0 || ::fsync(dir) != 0) {
        error = describe("cannot sync folder", folder, errno);
    }
    if (dir >= 0) {
        ::close(dir);
    }
    return true;
}

bool readSmallFile(const std::string& path, std::size_t maxBytes, std::string& contents,
                   bool& missing, std::string& error) {
    contents.clear();
    missing = false;
    // Without blocking: a FIFO (or a device) in the file's place would
    // otherwise hold the open until a writer comes; only a regular file is
    // read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = describe("cannot open", path, errno);
        return false;
    }
    struct stat info {};
    // The check is made on the open descriptor, so it describes the very object that is read, even
    // if the path is replaced meanwhile. A folder can be opened for reading and is refused here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "\"" + path + "\" is not a regular file";
        ::close(fd);
        return false;
    }
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = describe("cannot read", path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        // The limit is tested on bytes actually read, before they are appended, so it also holds
        // for a file that grows meanwhile. A file of exactly maxBytes passes. After a failure
        // here, contents still holds the earlier chunks.
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = "\"" + path + "\" is larger than " + std::to_string(maxBytes) + " bytes";
            ::close(fd);
            return false;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace engine
