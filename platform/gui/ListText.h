#pragma once
// The text of a list file, as editors save it: UTF-8, with or without a byte-order mark, or
// UTF-16 with its mark (a Windows editor's "Unicode").
#include <string>

enum class TListText {
    Text,      // UTF-8 text without control characters but tabs and line ends
    NotUtf8,   // text in another encoding: an 8-bit one (Latin-1, ...), or UTF-16 without its mark
    NotText,   // control characters, or UTF-16 that is not well formed
};

// What the bytes hold; where they are text, they become its UTF-8, without a byte-order mark.
TListText DecodeListText(std::string& bytes);
