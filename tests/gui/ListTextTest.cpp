// The text of a list file as editors save it: UTF-8 with or without its byte-order mark, UTF-16
// with its mark made UTF-8; text in another encoding told apart from what is no text.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/ListText.h"

namespace {

struct ListTextCase {
    const char* name;
    std::string bytes;
    TListText kind;
    std::string text;   // the UTF-8 the bytes become, where they are text
};

class ListTextTest : public ::testing::TestWithParam<ListTextCase> {};

TEST_P(ListTextTest, IsReadAsItsEncodingSays)
{
    const ListTextCase& c = GetParam();
    std::string bytes = c.bytes;
    EXPECT_EQ(DecodeListText(bytes), c.kind);
    if (c.kind == TListText::Text) {
        EXPECT_EQ(bytes, c.text);
    }
}

// "/r/café.Video.index" with a line end, in each encoding (é is U+00E9; 😀 is U+1F600).
INSTANTIATE_TEST_SUITE_P(
    Lists, ListTextTest,
    ::testing::Values(
        ListTextCase { "utf8", "/r/caf\xC3\xA9.Video.index\r\n", TListText::Text, "/r/caf\xC3\xA9.Video.index\r\n" },
        ListTextCase { "utf8_with_its_mark", "\xEF\xBB\xBF/r/a\tb\n", TListText::Text, "/r/a\tb\n" },
        ListTextCase { "utf16le_with_its_mark", std::string("\xFF\xFE/\0r\0/\0\xE9\0\n\0", 12), TListText::Text,
                       "/r/\xC3\xA9\n" },
        ListTextCase { "utf16be_with_its_mark", std::string("\xFE\xFF\0/\0r\0/\0\xE9\0\n", 12), TListText::Text,
                       "/r/\xC3\xA9\n" },
        // A character beyond the first 65,536 takes two units (a surrogate pair).
        ListTextCase { "utf16le_surrogate_pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TListText::Text,
                       "\xF0\x9F\x98\x80" },
        ListTextCase { "utf16le_lone_surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), TListText::NotText, "" },
        ListTextCase { "utf16le_odd_length", std::string("\xFF\xFE/\0r", 5), TListText::NotText, "" },
        ListTextCase { "utf16le_control", std::string("\xFF\xFE\x01\0", 4), TListText::NotText, "" },
        ListTextCase { "utf16le_without_its_mark", std::string("/\0r\0/\0a\0\n\0", 10), TListText::NotUtf8, "" },
        ListTextCase { "latin1", "/r/caf\xE9.Video.index\n", TListText::NotUtf8, "" },
        // Overlong forms and surrogates written in UTF-8 are no UTF-8.
        ListTextCase { "overlong_slash", "/r\xC0\xAF" "a\n", TListText::NotUtf8, "" },
        ListTextCase { "utf8_surrogate", "/r\xED\xA0\x80\n", TListText::NotUtf8, "" },
        ListTextCase { "cut_character", "/r/caf\xC3", TListText::NotUtf8, "" },
        ListTextCase { "binary", std::string("\x01\x02\x03\x00\x10\xFF\x00\x05", 8), TListText::NotText, "" },
        ListTextCase { "empty", "", TListText::Text, "" }),
    [](const ::testing::TestParamInfo<ListTextCase>& info) { return std::string(info.param.name); });

} // namespace
