/*
 * Pins the edge behaviour of AnsiString: 1-based positions, clamped substrings, number parsing,
 * formatting and trimming. Most cases sit in tables whose loops name the failing row.
 */
#include "platform/vcl/AnsiString.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/vcl/Exception.h"

namespace {

TEST(AnsiString, SubStringEdges)
{
    const AnsiString s = "abcdef";
    // A start below 1 is moved to 1 without shortening the count, so (-5, 2) gives "ab". With (2,
    // INT_MAX), index plus count would overflow an int, so the count has to be limited by the five
    // characters left.
    const struct {
        int index, count;
        const char* expected;
    } cases[] = {
        {1, 3, "abc"},  {4, 3, "def"},  {4, 100, "def"}, {6, 1, "f"},   {7, 1, ""},     {100, 1, ""},
        {0, 3, "abc"},  {-5, 2, "ab"},  {1, 0, ""},      {1, -1, ""},   {2, INT_MAX, "bcdef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.SubString(c.index, c.count), c.expected) << c.index << "," << c.count;
    EXPECT_EQ(AnsiString().SubString(1, 1), "");
}

TEST(AnsiString, PosEdges)
{
    const AnsiString s = "a.Video.index";
    EXPECT_EQ(s.Pos(".Video"), 2);
    EXPECT_EQ(s.Pos("a"), 1);
    EXPECT_EQ(s.Pos("q"), 0);
    EXPECT_EQ(s.Pos(""), 0);
    EXPECT_EQ(AnsiString().Pos("a"), 0);
    EXPECT_EQ(s.Pos("index"), 9);
    EXPECT_EQ(s.Pos("x"), 13);
    // The match would need one character past the end, so the search must stop at the length.
    EXPECT_EQ(s.Pos("indexx"), 0);
}

TEST(AnsiString, ToInt)
{
    // Hex may fill all 32 bits and wraps to a signed value, so $FFFFFFFF is -1, while decimal
    // 2147483648 is refused and $1FFFFFFFF needs 33 bits.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},           {"-17", true, -17},       {" 42 ", true, 42},       {"+5", true, 5},
        {"$FF", true, 255},       {"0x1f", true, 31},       {"-$10", true, -16},      {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0}, {"", false, 0},           {"1ff", false, 0},        {"zz", false, 0},
        {"$", false, 0},          {"0x", false, 0},         {"--1", false, 0},        {"1e3", false, 0},
        {"$1FFFFFFFF", false, 0}, {"- 1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            EXPECT_EQ(AnsiString(c.text).ToInt(), c.value);
        } else {
            EXPECT_THROW(AnsiString(c.text).ToInt(), EConvertError);
            // No row expects -99, so getting it back proves the default was used.
            EXPECT_EQ(AnsiString(c.text).ToIntDef(-99), -99);
        }
    }
}

TEST(AnsiString, FormatAndCase)
{
    EXPECT_EQ(AnsiString::Format("%d of %d", 3, 10), "3 of 10");
    EXPECT_EQ(AnsiString(std::string(5000, 'x')).Length(), 5000);
    EXPECT_EQ(AnsiString::Format("%s", std::string(5000, 'y').c_str()).Length(), 5000);
    EXPECT_EQ(AnsiString("aBc").UpperCase(), "ABC");
    EXPECT_EQ(AnsiString(" \t x y \r\n").Trim(), "x y");
    EXPECT_EQ(AnsiString(-12), "-12");
}

}  // namespace
