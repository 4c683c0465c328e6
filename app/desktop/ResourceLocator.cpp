/*
 * Lists the folders that may hold the resources, the installed place before the build tree, then
 * picks the first one that passes the check on disk.
 */
#include "app/desktop/ResourceLocator.h"

namespace fs = std::filesystem;

std::vector<fs::path> resourceCandidates(const fs::path& executable,
                                         const fs::path& buildTreeResources) {
    std::vector<fs::path> candidates;
    if (!executable.empty()) {
        // The first parent_path drops the program's name, the second its folder:
        // /opt/g/bin/mivogame gives /opt/g/share/mivogame.
        candidates.push_back(executable.parent_path().parent_path() / "share" / "mivogame");
    }
    if (!buildTreeResources.empty()) {
        candidates.push_back(buildTreeResources);
    }
    return candidates;
}

std::optional<fs::path> firstResourceFolder(const std::vector<fs::path>& candidates) {
    for (const fs::path& folder : candidates) {
        // With an error code, a missing folder is passed over instead of throwing.
        std::error_code ignored;
        if (fs::is_directory(folder / "csbFile", ignored)) {
            return folder.lexically_normal();
        }
    }
    return std::nullopt;
}

fs::path currentExecutable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}
