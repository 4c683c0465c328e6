#pragma once
// ResourceLocator: where `mivogame` finds its resources when no setting
// names a folder. An installed game keeps them in ../share/mivogame beside
// its bin/; a game run from its build folder uses the source tree it was
// built from. A folder counts only when it holds csbFile/.
//
// Main thread (start-up).

#include <filesystem>
#include <optional>
#include <vector>

/// The folders to try, in order, for a program at `executable`
/// (`buildTreeResources` may be empty).
std::vector<std::filesystem::path> resourceCandidates(
    const std::filesystem::path& executable, const std::filesystem::path& buildTreeResources);

/// The first of `candidates` that holds game resources.
std::optional<std::filesystem::path> firstResourceFolder(
    const std::vector<std::filesystem::path>& candidates);

/// This process's own program file (/proc/self/exe), or empty.
std::filesystem::path currentExecutable();
