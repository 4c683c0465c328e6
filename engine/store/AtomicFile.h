#pragma once
// AtomicFile: replacing a small file so that, whatever moment the process
// or the machine stops, the file holds either its old or its new content.
//
// writeFileAtomically(path, contents):
//   1. creates the folder of `path` if it is missing (mode 0700),
//   2. writes `contents` to "<path>.tmp" in the same folder (created 0600,
//      truncated), with write(2) only — no user-space buffer to flush —
//      then fsync(2) and close(2),
//   3. rename(2)s it over `path`,
//   4. fsyncs the folder, so the rename itself is on the disk.
// A temporary file left by a process killed before step 3 is simply
// truncated by the next write. One writer per file at a time (the game's
// single process).
//
// Any thread (for different files).

#include <string>

namespace engine {

/// Returns false and fills `error` (one line naming the step and the file)
/// when the file could not be replaced; the old file is then untouched. A
/// failed folder sync (step 4) after a successful rename returns true and
/// reports the failure in `error`.
bool writeFileAtomically(const std::string& path, const std::string& contents, std::string& error);

/// Reads a whole regular file of at most `maxBytes`. False when missing
/// (errno ENOENT: `missing` is set), not a regular file (a FIFO, a device or
/// a folder: refused without waiting on it), unreadable or larger; `error`
/// says why.
bool readSmallFile(const std::string& path, std::size_t maxBytes, std::string& contents,
                   bool& missing, std::string& error);

}  // namespace engine
