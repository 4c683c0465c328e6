#pragma once
// ComposeTable: the input method's compose table, skipped for programs that
// read keys but never typed text.
//
// SDL's video start opens the X input method (on Wayland, xkbcommon's
// compose state), and that parses the locale's compose table: thousands of
// lines of "<dead_acute> <e> : é" read one character at a time, about 10 ms
// of the start on this machine (most of SDL's X11 start). The table only
// turns key sequences into typed characters; a program without text fields
// gets its keys (arrows, Enter, Escape, letters as keys) the same without it.
// Pointing XCOMPOSEFILE, which both libraries honour, at an empty file makes
// the input method open with an empty table.

namespace engine::sdl {

/// The empty file given to the input method as its compose table.
inline constexpr const char* kEmptyComposeFile = "/dev/null";

/// Sets XCOMPOSEFILE to the empty file for this process (and the programs it
/// starts). It changes the environment, so call it before any other thread
/// exists and before SDL's video starts. Returns false, changing nothing,
/// when the empty file cannot be read (logged once): the input method then
/// reads its table as usual.
bool skipComposeTable();

}  // namespace engine::sdl
