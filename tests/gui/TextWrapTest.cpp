// Message box text broken into lines that fit: between words, long paths after a separator,
// never inside a UTF-8 character. Widths here: 10 units a character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/TextWrap.h"

namespace {

int Characters(const std::string& text)
{
    int count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

int TenEach(const std::string& text) { return 10 * Characters(text); }

struct WrapCase {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> lines;
};

class TextWrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TextWrapTest, BreaksWhereTheRuleSays)
{
    const WrapCase& c = GetParam();
    const std::vector<std::string> lines = WrapText(c.text, c.width, TenEach);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) {
        if (Characters(line) > 1) {
            EXPECT_LE(TenEach(line), c.width) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextWrapTest,
    ::testing::Values(
        WrapCase { "fits", "Converting finished.", 200, { "Converting finished." } },
        WrapCase { "empty", "", 100, { "" } },
        WrapCase { "between_words", "While processing frames you can not close the program.", 200,
                   { "While processing", "frames you can not", "close the program." } },
        WrapCase { "line_ends_kept", "one two\nthree", 200, { "one two", "three" } },
        // After the last separator of the part that fits: the next line starts with a name.
        WrapCase { "path_after_a_slash", "\"/media/recordings/camera/cam.Video.data\" is not", 250,
                   { "\"/media/recordings/", "camera/cam.Video.data\" is", "not" } },
        // A '/' before a later '-' or '.': broken between the folders, not inside the name.
        WrapCase { "slash_before_other_separators", "/media/cam/new-front-door.Video.index", 150,
                   { "/media/cam/", "new-front-door.", "Video.index" } },
        // A quoted path is one word, blanks and all: broken after a '/', not at a blank inside a
        // folder's name; one that fits a line of its own goes there whole.
        WrapCase { "path_with_blanks", "\"/rec/front door/cam.Video.data\" is not", 250,
                   { "\"/rec/front door/", "cam.Video.data\" is not" } },
        WrapCase { "path_with_blanks_whole", "cannot open \"/rec/a b/cam.Video.data\": no", 270,
                   { "cannot open", "\"/rec/a b/cam.Video.data\":", "no" } },
        // A blank in the second half, where no '/' is: the line ends there, without the blank.
        WrapCase { "path_blank_no_slash", "\"/abcdef ghijklmnopq\"", 100, { "\"/abcdef", "ghijklmnop", "q\"" } },
        // An unclosed quote: words as usual.
        WrapCase { "unclosed_quote", "\"/rec/a b", 70, { "\"/rec/a", "b" } },
        // No separator in the second half of the part that fits: broken where the line is full.
        WrapCase { "word_without_separator", "abcdefghijklmnopqrstuvwxyz", 100, { "abcdefghij", "klmnopqrst", "uvwxyz" } },
        WrapCase { "separator_too_early", "a-bcdefghijklmno", 100, { "a-bcdefghi", "jklmno" } },
        // A '/' anywhere: the folder on a line of its own, but not a '/' that opens the word.
        WrapCase { "slash_early", "a/bcdefghijklmno", 100, { "a/", "bcdefghijk", "lmno" } },
        WrapCase { "opening_slash", "\"/abcdefghijklmno", 100, { "\"/abcdefgh", "ijklmno" } },
        // Two-byte characters stay whole.
        WrapCase { "utf8", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 30,
                   { "\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9" } },
        // Narrower than a character: one character a line, never none.
        WrapCase { "narrower_than_a_character", "abc", 5, { "a", "b", "c" } }),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

} // namespace
