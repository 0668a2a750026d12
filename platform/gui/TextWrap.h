#pragma once
// Breaks a text into lines no wider than a width, as a message box shows it.
#include <functional>
#include <string>
#include <vector>

// The width of a piece of text, in the units of the width given to WrapText.
using TTextMeasure = std::function<int(const std::string& text)>;

// The text's lines ('\n' ends a line) broken between words where they are wider than maxWidth.
// A quoted path ("/rec/front door/cam.Video.data") is one word, blanks and all. A word wider
// than a line of its own (a long path) is broken after the last '/' of what fits (not one that
// opens the word), else after another separator or a blank in the second half of what fits,
// else where the line is full; never inside a UTF-8
// character, and always after at least one character, so every line but one too narrow for
// a single character fits.
std::vector<std::string> WrapText(const std::string& text, int maxWidth, const TTextMeasure& measure);
