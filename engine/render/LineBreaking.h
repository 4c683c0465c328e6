#pragma once
// Line breaking for wrapped text, shared by every TextRasterizer so that a
// wrapped label breaks at the same places whatever draws it; only the width
// of a piece of text comes from the rasteriser (its fonts), through a
// callback.
//
// Where a line may break: after a run of spaces (the spaces stay at the end
// of the line and are not counted in its width), and between two characters
// when either is CJK (Chinese, Japanese and Korean are written without
// spaces), except before closing punctuation (，。！？」…) and after opening
// punctuation (「（“), which stay with their neighbour. A word wider than a
// line alone is broken between its characters. '\n' always ends a line.
// Lines are filled greedily: each takes as many words as fit.
//
// Thread-safe (no state); the callback is called on the caller's thread.

#include <functional>
#include <string>
#include <vector>

namespace engine {

/// The width of a piece of UTF-8 text (no '\n' in it) in the caller's units.
using TextWidthFunction = std::function<float(const std::string&)>;

/// `text` broken into lines no wider than `maxWidth` where it can be (a
/// single character wider than that still makes a line of its own). The
/// spaces a line broke at are dropped; a '\n' gives a line (an empty one
/// for "\n\n"). `maxWidth` <= 0: only at '\n'.
std::vector<std::string> breakIntoLines(const std::string& text, float maxWidth,
                                        const TextWidthFunction& widthOf);

/// breakIntoLines joined with '\n': the text as a rasteriser that breaks
/// only at '\n' draws it wrapped.
std::string wrapText(const std::string& text, float maxWidth, const TextWidthFunction& widthOf);

}  // namespace engine
