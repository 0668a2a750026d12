// The H.264 CAVLC code tables as code descriptions, and the constant scan and normalisation
// tables. The codes are written as bit strings in the standard's own layout so that each row
// can be checked against it by eye; the descriptions are made from them once, on first use.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/ipp/VideoCodingH264Bits.h"

namespace UMC {
namespace {

// coeff_token codes by [TotalCoeff][TrailingOnes]; empty where the pair cannot occur.
using TokenColumn = std::array<std::array<std::string_view, 4>, 17>;

// A row can fill only the columns up to the smaller of its TotalCoeff and 3, as trailing ones are
// themselves coefficients. Row 2 thus has three codes, "00000111", "000100" and "001", for 0, 1
// and 2 trailing ones. No code may be the prefix of another, or a bit reader could not tell where
// one ends.
constexpr TokenColumn kTokenNc0 = {{
    {"1", "", "", ""},
    {"000101", "01", "", ""},
    {"00000111", "000100", "001", ""},
    {"000000111", "00000110", "0000101", "00011"},
    {"0000000111", "000000110", "00000101", "000011"},
    {"00000000111", "0000000110", "000000101", "0000100"},
    {"0000000001111", "00000000110", "0000000101", "00000100"},
    {"0000000001011", "0000000001110", "00000000101", "000000100"},
    {"0000000001000", "0000000001010", "0000000001101", "0000000100"},
    {"00000000001111", "00000000001110", "0000000001001", "00000000100"},
    {"00000000001011", "00000000001010", "00000000001101", "0000000001100"},
    {"000000000001111", "000000000001110", "00000000001001", "00000000001100"},
    {"000000000001011", "000000000001010", "000000000001101", "00000000001000"},
    {"0000000000001111", "000000000000001", "000000000001001", "000000000001100"},
    {"0000000000001011", "0000000000001110", "0000000000001101", "000000000001000"},
    {"0000000000000111", "0000000000001010", "0000000000001001", "0000000000001100"},
    {"0000000000000100", "0000000000000110", "0000000000000101", "0000000000001000"},
}};

// The longest code here has 14 bits; the stage widths given for this table in Descriptions add up
// to the same number, so a longer code would need wider stages.
constexpr TokenColumn kTokenNc2 = {{
    {"11", "", "", ""},
    {"001011", "10", "", ""},
    {"000111", "00111", "011", ""},
    {"0000111", "001010", "001001", "0101"},
    {"00000111", "000110", "000101", "0100"},
    {"00000100", "0000110", "0000101", "00110"},
    {"000000111", "00000110", "00000101", "001000"},
    {"00000001111", "000000110", "000000101", "000100"},
    {"00000001011", "00000001110", "00000001101", "0000100"},
    {"000000001111", "00000001010", "00000001001", "000000100"},
    {"000000001011", "000000001110", "000000001101", "00000001100"},
    {"000000001000", "000000001010", "000000001001", "00000001000"},
    {"0000000001111", "0000000001110", "0000000001101", "000000001100"},
    {"0000000001011", "0000000001010", "0000000001001", "0000000001100"},
    {"0000000000111", "00000000001011", "0000000000110", "0000000001000"},
    {"00000000001001", "00000000001000", "00000000001010", "0000000000001"},
    {"00000000000111", "00000000000110", "00000000000101", "00000000000100"},
}};

constexpr TokenColumn kTokenNc4 = {{
    {"1111", "", "", ""},
    {"001111", "1110", "", ""},
    {"001011", "01111", "1101", ""},
    {"001000", "01100", "01110", "1100"},
    {"0001111", "01010", "01011", "1011"},
    {"0001011", "01000", "01001", "1010"},
    {"0001001", "001110", "001101", "1001"},
    {"0001000", "001010", "001001", "1000"},
    {"00001111", "0001110", "0001101", "01101"},
    {"00001011", "00001110", "0001010", "001100"},
    {"000001111", "00001010", "00001101", "0001100"},
    {"000001011", "000001110", "00001001", "00001100"},
    {"000001000", "000001010", "000001101", "00001000"},
    {"0000001101", "000000111", "000001001", "000001100"},
    {"0000001001", "0000001100", "0000001011", "0000001010"},
    {"0000000101", "0000001000", "0000000111", "0000000110"},
    {"0000000001", "0000000100", "0000000011", "0000000010"},
}};

// Only TotalCoeff 0 to 4 is listed, as a 2x2 block holds four coefficients. The other twelve rows
// are value-initialised to empty views, which describeTokens skips.
constexpr TokenColumn kTokenChromaDc420 = {{
    {"01", "", "", ""},
    {"000111", "1", "", ""},
    {"000100", "000110", "001", ""},
    {"000011", "0000011", "0000010", "000101"},
    {"000010", "00000011", "00000010", "0000000"},
}};

// Nine rows, TotalCoeff 0 to 8, for the eight coefficients of a 2x4 block; the rest stay empty as
// in the 4:2:0 table.
constexpr TokenColumn kTokenChromaDc422 = {{
    {"1", "", "", ""},
    {"0001111", "01", "", ""},
    {"0001110", "0001101", "001", ""},
    {"000000111", "0001100", "0001011", "00001"},
    {"000000110", "000000101", "0001010", "000001"},
    {"0000000111", "0000000110", "000000100", "0001001"},
    {"00000000111", "00000000110", "0000000101", "0001000"},
    {"000000000111", "000000000110", "00000000101", "0000000100"},
    {"0000000000111", "000000000101", "000000000100", "00000000100"},
}};

// total_zeros codes of 4x4 blocks by [TotalCoeff - 1][total_zeros].
constexpr std::array<std::array<std::string_view, 16>, 15> kTotalZeros = {{
    {"1", "011", "010", "0011", "0010", "00011", "00010", "000011", "000010", "0000011", "0000010", "00000011",
     "00000010", "000000011", "000000010", "000000001"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "00011", "00010", "000011", "000010",
     "000001", "000000"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "00011", "00010", "000001", "00001",
     "000000"},
    {"00011", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "00010", "00001", "00000"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "00001", "0001", "00000"},
    {"000001", "00001", "111", "110", "101", "100", "011", "010", "0001", "001", "000000"},
    {"000001", "00001", "101", "100", "011", "11", "010", "0001", "001", "000000"},
    {"000001", "0001", "00001", "011", "11", "10", "010", "001", "000000"},
    {"000001", "000000", "0001", "11", "10", "001", "01", "00001"},
    {"00001", "00000", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"},
    {"0000", "0001", "01", "1", "001"},
    {"000", "001", "1", "01"},
    {"00", "01", "1"},
    {"0", "1"},
}};

// Indexed by [TotalCoeff - 1][total_zeros]. With n coefficients in four places at most 4 - n zeros
// remain, so each row is one code shorter than the one before and ends in empty views.
constexpr std::array<std::array<std::string_view, 4>, 3> kChromaDcTotalZeros420 = {{
    {"1", "01", "001", "000"},
    {"1", "01", "00"},
    {"1", "0"},
}};

// The same layout for eight places: row n - 1 holds 9 - n codes, from eight for a single
// coefficient down to two for seven.
constexpr std::array<std::array<std::string_view, 8>, 7> kChromaDcTotalZeros422 = {{
    {"1", "010", "011", "0010", "0011", "0001", "00001", "00000"},
    {"000", "01", "001", "100", "101", "110", "111"},
    {"000", "001", "01", "10", "110", "111"},
    {"110", "00", "01", "10", "111"},
    {"00", "01", "10", "11"},
    {"00", "01", "1"},
    {"0", "1"},
}};

// run_before codes by [min(zerosLeft, 7) - 1][run_before].
constexpr std::array<std::array<std::string_view, 15>, 7> kRunBefore = {{
    {"1", "0"},
    {"1", "01", "00"},
    {"11", "10", "01", "00"},
    {"11", "10", "01", "001", "000"},
    {"11", "10", "011", "010", "001", "000"},
    {"11", "000", "001", "011", "010", "101", "100"},
    {"111", "110", "101", "100", "011", "010", "001", "0001", "00001", "000001", "0000001", "00000001",
     "000000001", "0000000001", "00000000001"},
}};

// One code word before it is laid out. The view refers to a string literal, so copying it is cheap
// and it cannot dangle. For coeff_token value0 is the trailing ones and value1 the TotalCoeff; for
// the other tables value0 is the decoded number.
struct Code {
    std::string_view bits;
    int value0;
    int value1; // -1 for the single-value tables
};

// Lays out a description: longest length, stages, stage widths, per length the count and codes, -1.
std::vector<Ipp32s> describe(const std::vector<Code>& codes, std::vector<int> stageWidths)
{
    int longest = 0;
    for (const Code& c : codes)
        longest = std::max(longest, static_cast<int>(c.bits.size()));
    // With no widths given, the whole code is looked up in one stage as wide as the longest code.
    if (stageWidths.empty())
        stageWidths.push_back(longest);
    // The braces matter: they make a vector of these two elements, while parentheses would make
    // one of longest copies of the second number.
    std::vector<Ipp32s> d{longest, static_cast<Ipp32s>(stageWidths.size())};
    d.insert(d.end(), stageWidths.begin(), stageWidths.end());
    // A length without codes still writes its count of 0, because a reader knows the length only
    // from the position of the group. The row {"1", "01", "00"} becomes 2, 1, 2, then 1, 1, 0 for
    // length 1, then 2, 1, 1, 0, 2 for length 2, then -1.
    for (int len = 1; len <= longest; ++len) {
        std::vector<Ipp32s> group;
        int count = 0;
        for (const Code& c : codes) {
            if (static_cast<int>(c.bits.size()) != len)
                continue;
            Ipp32s value = 0;
            // Leading zeros vanish in the number: "0011" and "00011" both give 3, and only the
            // length group keeps them apart.
            for (char b : c.bits)
                value = (value << 1) | (b == '1');
            group.push_back(value);
            group.push_back(c.value0);
            // Tested against 0 rather than for being non-zero, since TotalCoeff 0 is a real value
            // that must be written. Entries are therefore triples in token tables and pairs in the
            // others.
            if (c.value1 >= 0)
                group.push_back(c.value1);
            ++count;
        }
        // The count precedes its codes but is known only after the scan, which is why they are
        // gathered in group first.
        d.push_back(count);
        d.insert(d.end(), group.begin(), group.end());
    }
    // The end mark cannot be taken for another group, as a count is never negative.
    d.push_back(-1);
    return d;
}

// Turns a token table into codes carrying the trailing ones first and TotalCoeff second; a reader
// of the description must unpack them in that order.
std::vector<Ipp32s> describeTokens(const TokenColumn& column, std::vector<int> stageWidths)
{
    std::vector<Code> codes;
    for (int tc = 0; tc < 17; ++tc)
        for (int t1 = 0; t1 < 4; ++t1)
            if (!column[tc][t1].empty())
                codes.push_back({column[tc][t1], t1, tc});
    return describe(codes, std::move(stageWidths));
}

// The index of a code in its row is the value it decodes to. N is deduced, so one function serves
// rows of 4, 8, 15 and 16 entries.
template <size_t N>
std::vector<Ipp32s> describeValues(const std::array<std::string_view, N>& row)
{
    std::vector<Code> codes;
    for (size_t v = 0; v < N; ++v)
        if (!row[v].empty())
            codes.push_back({row[v], static_cast<int>(v), -1});
    return describe(codes, {});
}

// Owns every description. The accessors hand out pointers into these vectors, so they must not
// change once constructed.
struct Descriptions {
    std::vector<Ipp32s> tokens[5];
    std::vector<Ipp32s> totalZeros[15];
    std::vector<Ipp32s> dc420[3];
    std::vector<Ipp32s> dc422[7];
    std::vector<Ipp32s> runBefore[7];

    Descriptions()
    {
        // The stage widths of each table sum to its longest code: 3 + 3 + 3 + 7 = 16, 3 + 4 + 7 =
        // 14, 4 + 3 + 3 = 10, 6 + 2 = 8 and 7 + 6 = 13. Changing a table or a split must keep this
        // equality.
        tokens[0] = describeTokens(kTokenNc0, {3, 3, 3, 7});
        tokens[1] = describeTokens(kTokenNc2, {3, 4, 7});
        tokens[2] = describeTokens(kTokenNc4, {4, 3, 3});
        tokens[3] = describeTokens(kTokenChromaDc420, {6, 2});
        tokens[4] = describeTokens(kTokenChromaDc422, {7, 6});
        for (int i = 0; i < 15; ++i)
            totalZeros[i] = describeValues(kTotalZeros[i]);
        for (int i = 0; i < 3; ++i)
            dc420[i] = describeValues(kChromaDcTotalZeros420[i]);
        for (int i = 0; i < 7; ++i)
            dc422[i] = describeValues(kChromaDcTotalZeros422[i]);
        for (int i = 0; i < 7; ++i)
            runBefore[i] = describeValues(kRunBefore[i]);
    }
};

const Descriptions& descriptions()
{
    // A function-local static is built by the first caller, and concurrent first calls wait for
    // it. Pointers into it stay valid until static destruction at program exit.
    static const Descriptions d;
    return d;
}

} // namespace

// Indices 0 to 4 select the tables kTokenNc0, kTokenNc2, kTokenNc4, chroma DC 4:2:0 and chroma DC
// 4:2:2; others give null without building anything.
const Ipp32s* CAVLCCoeffTokenDescription(int index)
{
    return index >= 0 && index < 5 ? descriptions().tokens[index].data() : nullptr;
}

// Null for 0 and for 16 as well: an empty block has no zeros to place, and a full one has no room
// for them, so no code exists.
const Ipp32s* CAVLCTotalZerosDescription(int totalCoeff)
{
    return totalCoeff >= 1 && totalCoeff <= 15 ? descriptions().totalZeros[totalCoeff - 1].data() : nullptr;
}

// Four coefficients fill the 2x2 block, so 4 has no description and gives null.
const Ipp32s* CAVLCChromaDcTotalZeros420Description(int totalCoeff)
{
    return totalCoeff >= 1 && totalCoeff <= 3 ? descriptions().dc420[totalCoeff - 1].data() : nullptr;
}

const Ipp32s* CAVLCChromaDcTotalZeros422Description(int totalCoeff)
{
    return totalCoeff >= 1 && totalCoeff <= 7 ? descriptions().dc422[totalCoeff - 1].data() : nullptr;
}

// The last row serves 7 and all larger counts, but larger values are not reduced here: the caller
// must pass min(zerosLeft, 7) or it gets null.
const Ipp32s* CAVLCRunBeforeDescription(int zerosLeft)
{
    return zerosLeft >= 1 && zerosLeft <= 7 ? descriptions().runBefore[zerosLeft - 1].data() : nullptr;
}

// Entry k is the raster position, in a matrix 2 wide and 4 high, of the k-th coefficient read.
// Coefficient 4 goes to 6, which is row 3, column 0; this is the layout chromaDc422Transform
// takes.
const Ipp32s H264ScanTableChromaDc422[8] = {0, 2, 1, 4, 6, 3, 5, 7};

// Raster positions in scan order: [0] is the zigzag scan of frame macroblocks, [1] the field scan,
// which runs down the columns sooner. The second coefficient goes to row 0, column 1 in the first
// and to row 1, column 0 in the second.
const Ipp32s H264ScanTable4x4[2][16] = {
    {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15},
    {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
};

// The same pair, frame then field, for 8x8 blocks; each row is a permutation of 0 to 63, so no
// position is written twice or left out.
const Ipp32s H264ScanTable8x8[2][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  8,  16, 1,  9,  24, 32, 17, 2,  25, 40, 48, 56, 33, 10, 3,  18, 41, 49, 57, 26, 11,
     4,  19, 34, 42, 50, 58, 27, 12, 5,  20, 35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60,
     29, 14, 22, 37, 45, 53, 61, 30, 7,  15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63},
};

namespace {
// normAdjust4x4(m, i, j): v0 where both indices are even, v1 where both are odd, v2 otherwise.
constexpr Ipp16s kV4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// normAdjust8x8(m, i, j) by the six position classes of the standard.
constexpr Ipp16s kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                              {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// Spreads the few distinct factors of kV4 and kV8 over full raster blocks, so that scaling can
// index them by coefficient position.
struct NormTables {
    Ipp16s n4[6][16];
    Ipp16s n8[6][64];
    constexpr NormTables() : n4{}, n8{}
    {
        for (int m = 0; m < 6; ++m) {
            // For m = 0, position (0, 0) gets 10, (1, 1) gets 16 and (0, 1) gets 13.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    n4[m][4 * i + j] = (i % 2 == 0 && j % 2 == 0) ? kV4[m][0]
                                       : (i % 2 == 1 && j % 2 == 1) ? kV4[m][1]
                                                                    : kV4[m][2];
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    int c;
                    // The classes depend on whether each index is a multiple of 4, 2 modulo 4, or
                    // odd. They do not overlap and are symmetric in i and j. What remains for
                    // class 5 is one index odd and the other 2 modulo 4. For m = 0, (0, 0), (1,
                    // 1), (2, 2), (0, 1), (0, 2) and (2, 1) give 20, 18, 32, 19, 25 and 24.
                    if (i % 4 == 0 && j % 4 == 0)
                        c = 0;
                    else if (i % 2 == 1 && j % 2 == 1)
                        c = 1;
                    else if (i % 4 == 2 && j % 4 == 2)
                        c = 2;
                    else if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0))
                        c = 3;
                    else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0))
                        c = 4;
                    else
                        c = 5;
                    n8[m][8 * i + j] = kV8[m][c];
                }
        }
    }
};
// Computed at compile time, so unlike the code descriptions these tables need no first use and can
// be read even during static initialisation.
constexpr NormTables kNorm;
} // namespace

// References rather than copies: they expose the arrays inside kNorm with their bounds kept in the
// type.
const Ipp16s (&H264NormAdjust4x4)[6][16] = kNorm.n4;
const Ipp16s (&H264NormAdjust8x8)[6][64] = kNorm.n8;

} // namespace UMC
