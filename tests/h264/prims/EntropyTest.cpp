// Exp-Golomb codes, the CAVLC code tables and the CAVLC block readers, against hand-worked
// codes and a small encoder written from the standard's residual block syntax.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/ipp/VideoCodingH264Bits.h"
#include "platform/ipp/VideoCodingH264Cavlc.h"
#include "tests/h264/prims/WordBits.h"

using namespace UMC;
using h264test::WordBits;

namespace {

// ---- Exp-Golomb -------------------------------------------------------------------------------

struct GolombCase {
    const char* bits;
    // Signed codes map code number k to (k + 1) / 2 when k is odd and to -k / 2 when it is even:
    // 00101 is code number 4, so it reads as -2.
    int isSigned;
    int32_t value;
};

TEST(H264ExpGolomb, ReadsCodeWordsOfTheStandard)
{
    const GolombCase cases[] = {
        {"1", 0, 0},        {"010", 0, 1},     {"011", 0, 2},      {"00100", 0, 3},   {"00111", 0, 6},
        {"0001000", 0, 7},  {"1", 1, 0},       {"010", 1, 1},      {"011", 1, -1},    {"00100", 1, 2},
        {"00101", 1, -2},   {"00111", 1, -3},  {"000010001", 1, -8}, {"000010010", 1, 9},
    };
    for (const GolombCase& c : cases) {
        for (int lead : {0, 5, 30}) { // start inside a word and across the word boundary
            WordBits w;
            w.put(0x2A, lead % 8);
            w.put(0, lead - lead % 8);
            w.put(c.bits);
            // A set bit follows the code, and the position check below shows that the reader stops
            // in front of it.
            w.put("1");
            auto words = w.words();
            Ipp32u* p = words.data();
            // The read position is a word pointer plus the index of the next unread bit, 31 being
            // the top bit. Going below 0 moves on to bit 31 of the next word. A lead of 30 leaves
            // offset 1, so only two bits of the code lie in the first word.
            Ipp32s offset = 31;
            // step over the lead-in
            for (int i = 0; i < lead; ++i)
                if (--offset < 0) {
                    offset = 31;
                    ++p;
                }
            // No case expects this number, so a reader that returns success without storing a
            // value still fails.
            Ipp32s value = -12345;
            ASSERT_EQ(DecodeExpGolombOne_H264(&p, &offset, &value, c.isSigned), ippStsNoErr) << c.bits;
            EXPECT_EQ(value, c.value) << c.bits;
            EXPECT_EQ(h264test::bitsConsumed(words.data(), p, offset), lead + long(std::strlen(c.bits))) << c.bits;
        }
    }
}

TEST(H264ExpGolomb, LongCodesAndTheirLimits)
{
    { // 30 leading zeros: 2^30 - 1 + suffix
        WordBits w;
        // The code holds the value plus one, here 0x7FFFFFFF with 31 significant bits, behind 30
        // zeros: 61 bits in all.
        w.ue(0x7FFFFFFE);
        auto words = w.words();
        Ipp32u* p = words.data();
        Ipp32s offset = 31, value = 0;
        ASSERT_EQ(DecodeExpGolombOne_H264(&p, &offset, &value, 0), ippStsNoErr);
        EXPECT_EQ(value, 0x7FFFFFFE);
        EXPECT_EQ(h264test::bitsConsumed(words.data(), p, offset), 61);
    }
    { // ue value 2^31 - 1 still fits, 2^31 does not; se of 2^31 - 1 is fine
        for (uint32_t v : {0x7FFFFFFFu, 0x80000000u}) {
            WordBits w;
            w.ue(v);
            auto words = w.words();
            Ipp32u* p = words.data();
            Ipp32s offset = 31, value = 0;
            EXPECT_EQ(DecodeExpGolombOne_H264(&p, &offset, &value, 0) < 0, v > 0x7FFFFFFFu);
            // The same bits are read again from the start, now as a signed code.
            p = words.data();
            offset = 31;
            EXPECT_EQ(DecodeExpGolombOne_H264(&p, &offset, &value, 1), ippStsNoErr);
            // Code number 2^31 - 1 is odd and gives +2^30, while 2^31 is even and gives -2^30.
            // Both fit in 32 bits, although the second is too large when read as unsigned.
            EXPECT_EQ(value, v == 0x7FFFFFFFu ? 0x40000000 : -0x40000000);
        }
    }
    { // 32 zeros: no code word
        std::vector<Ipp32u> words(8, 0);
        Ipp32u* p = words.data();
        // The 7 must be gone after the refused read: a failing call still stores 0.
        Ipp32s offset = 31, value = 7;
        EXPECT_LT(DecodeExpGolombOne_H264(&p, &offset, &value, 0), 0);
        EXPECT_EQ(value, 0);
        EXPECT_LE(h264test::bitsConsumed(words.data(), p, offset), 64);
    }
}

// ---- Code tables ------------------------------------------------------------------------------

struct DescribedCode {
    // The code word is right-aligned, so its leading zeros exist only through length.
    uint32_t code;
    int length;
    int value; // coeff_token: TotalCoeff << 2 | TrailingOnes
};

// Walks a table description: the longest code length, the number of lookup stages, the stage
// widths, then for each length from 1 up a count and that many entries, closed by -1. Entries are
// (code, value), or (code, TrailingOnes, TotalCoeff) when runLevel is set. {2, 1, 2, 1, 0, 5, 1,
// 1, 7, -1} means one stage of 2 bits, the 1-bit code 0 for 5 and the 2-bit code 01 for 7.
std::vector<DescribedCode> codesOf(const Ipp32s* d, bool runLevel)
{
    std::vector<DescribedCode> out;
    const int longest = d[0], stages = d[1];
    const Ipp32s* p = d + 2 + stages;
    for (int len = 1; len <= longest; ++len) {
        const int count = *p++;
        for (int k = 0; k < count; ++k) {
            out.push_back({uint32_t(p[0]), len, runLevel ? (p[2] << 2) | p[1] : p[1]});
            p += runLevel ? 3 : 2;
        }
    }
    // The walk meets the end mark here only if each count agrees with the entries after it.
    EXPECT_EQ(*p, -1);
    return out;
}

// Sums 2^-length over the codes, the share of all bit patterns they take up. A prefix code gives
// at most 1, and exactly 1 when no pattern is left over. The terms are powers of two, so the sum
// is exact in a double.
double kraft(const std::vector<DescribedCode>& codes)
{
    double s = 0;
    for (const auto& c : codes)
        s += 1.0 / double(1u << c.length);
    return s;
}

struct OwnedTable {
    Ipp32s* t = nullptr;
    // Freed in the destructor because a failing ASSERT returns from the helper early.
    ~OwnedTable() { FreeCAVLCTable(t); }
};

// Every code of the description decodes to its value with exactly its length.
void expectTableDecodes(const Ipp32s* description, bool runLevel)
{
    OwnedTable table;
    ASSERT_EQ(runLevel ? BuildCAVLCRunLevelTable(description, &table.t) : BuildCAVLCTable(description, &table.t),
              ippStsNoErr);
    for (const DescribedCode& c : codesOf(description, runLevel)) {
        WordBits w;
        // Three lead-in bits put the code at offset 31 - 3 = 28, away from the word start.
        w.put(1, 3);
        w.put(c.code, c.length);
        // A staged lookup may look past the end of a short code. These ones must neither change
        // the value nor be consumed.
        w.put(0xFFFF, 16);
        auto words = w.words();
        Ipp32u* p = words.data();
        Ipp32s offset = 28;
        EXPECT_EQ(DecodeCAVLCCode(&p, &offset, table.t), c.value);
        EXPECT_EQ(h264test::bitsConsumed(words.data(), p, offset), 3 + c.length);
    }
}

TEST(H264CavlcTables, EveryDescriptionBuildsAndDecodesItsCodes)
{
    for (int i = 0; i < 5; ++i)
        expectTableDecodes(CAVLCCoeffTokenDescription(i), true);
    // The index is TotalCoeff. It ends at 15 because a block with 16 coefficients has no room for
    // zeros and sends no total_zeros; for the same reason the chroma DC tables end at 3 of 4 and
    // at 7 of 8.
    for (int tc = 1; tc <= 15; ++tc)
        expectTableDecodes(CAVLCTotalZerosDescription(tc), false);
    for (int tc = 1; tc <= 3; ++tc)
        expectTableDecodes(CAVLCChromaDcTotalZeros420Description(tc), false);
    for (int tc = 1; tc <= 7; ++tc)
        expectTableDecodes(CAVLCChromaDcTotalZeros422Description(tc), false);
    for (int z = 1; z <= 7; ++z)
        expectTableDecodes(CAVLCRunBeforeDescription(z), false);
    EXPECT_EQ(CAVLCCoeffTokenDescription(5), nullptr);
    EXPECT_EQ(CAVLCTotalZerosDescription(0), nullptr);
    EXPECT_EQ(CAVLCRunBeforeDescription(8), nullptr);
}

// The standard's tables are prefix codes (checked by the builder) that leave exactly these
// code spaces unused; a mistyped code changes the sum.
TEST(H264CavlcTables, CodeSpaceOfEachTable)
{
    const double tokenSums[5] = {1 - 1.0 / 32768, 1 - 1.0 / 8192, 1 - 1.0 / 1024, 1, 1 - 7.0 / 8192};
    // TrailingOnes cannot exceed TotalCoeff or 3, so TotalCoeff 0, 1 and 2 have 1, 2 and 3 codes
    // and every larger one has 4. Up to 16 coefficients that is 6 + 14 x 4 = 62, up to 4 it is 14,
    // and up to 8 it is 30.
    const int tokenCounts[5] = {62, 62, 62, 14, 30};
    const int longest[5] = {16, 14, 10, 8, 13};
    for (int i = 0; i < 5; ++i) {
        const auto codes = codesOf(CAVLCCoeffTokenDescription(i), true);
        EXPECT_EQ(int(codes.size()), tokenCounts[i]) << i;
        EXPECT_DOUBLE_EQ(kraft(codes), tokenSums[i]) << i;
        EXPECT_EQ(CAVLCCoeffTokenDescription(i)[0], longest[i]);
    }
    // the lookup stages of the coeff_token descriptions
    const std::vector<std::vector<int>> stages = {{3, 3, 3, 7}, {3, 4, 7}, {4, 3, 3}, {6, 2}, {7, 6}};
    // The stage widths add up to the longest code of each table, for example 3 + 3 + 3 + 7 = 16,
    // so a lookup that goes through all its stages has seen the whole code.
    for (int i = 0; i < 5; ++i) {
        const Ipp32s* d = CAVLCCoeffTokenDescription(i);
        EXPECT_EQ(std::vector<int>(d + 2, d + 2 + d[1]), stages[i]) << i;
    }
    for (int tc = 1; tc <= 15; ++tc) {
        const auto codes = codesOf(CAVLCTotalZerosDescription(tc), false);
        // With tc coefficients in 16 positions, the number of zeros runs from 0 to 16 - tc.
        EXPECT_EQ(int(codes.size()), 17 - tc);
        EXPECT_DOUBLE_EQ(kraft(codes), tc == 1 ? 1 - 1.0 / 512 : 1.0) << tc;
    }
    for (int tc = 1; tc <= 3; ++tc)
        EXPECT_DOUBLE_EQ(kraft(codesOf(CAVLCChromaDcTotalZeros420Description(tc), false)), 1.0);
    for (int tc = 1; tc <= 7; ++tc)
        EXPECT_DOUBLE_EQ(kraft(codesOf(CAVLCChromaDcTotalZeros422Description(tc), false)), 1.0);
    // The table for 7 serves all larger zerosLeft too. Its longest code has 11 bits, and the one
    // 11-bit pattern it leaves unused accounts for the missing 1/2048.
    for (int z = 1; z <= 7; ++z)
        EXPECT_DOUBLE_EQ(kraft(codesOf(CAVLCRunBeforeDescription(z), false)), z == 7 ? 1 - 1.0 / 2048 : 1.0);
}

TEST(H264CavlcTables, BuilderRefusesMalformedDescriptions)
{
    // Starts as a non-null dummy, so the null check below proves that a refused build clears the
    // output. It is never dereferenced or freed here.
    Ipp32s* t = reinterpret_cast<Ipp32s*>(1);
    const Ipp32s notPrefixFree[] = {2, 1, 2, 1, 0, 5, 1, 1, 7, -1}; // "0" and "01"
    EXPECT_NE(BuildCAVLCTable(notPrefixFree, &t), ippStsNoErr);
    EXPECT_EQ(t, nullptr);
    // One 1-bit code with value 3, followed by 0 where the -1 end mark belongs.
    const Ipp32s noEnd[] = {1, 1, 1, 1, 1, 3, 0};
    EXPECT_NE(BuildCAVLCTable(noEnd, &t), ippStsNoErr);
    const Ipp32s stagesTooShort[] = {4, 1, 2, 1, 0, 1, 0, 0, 0, 1, 0, 2, -1};
    EXPECT_NE(BuildCAVLCTable(stagesTooShort, &t), ippStsNoErr);
    EXPECT_NE(BuildCAVLCTable(nullptr, &t), ippStsNoErr);
}

// ---- Block readers ----------------------------------------------------------------------------

struct Tables {
    // Token tables 0 to 2 are chosen by nC, 3 is for 4:2:0 chroma DC and 4 for 4:2:2 chroma DC.
    // The other arrays are indexed directly by TotalCoeff or zerosLeft, so their element 0 stays
    // null.
    Ipp32s* token[5] = {};
    Ipp32s* totalZeros[16] = {};
    Ipp32s* dc420[4] = {};
    Ipp32s* dc422[8] = {};
    Ipp32s* runBefore[16] = {};
    Tables()
    {
        // EXPECT rather than ASSERT, since the fatal macros return from the function and cannot be
        // used in a constructor.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(BuildCAVLCRunLevelTable(CAVLCCoeffTokenDescription(i), &token[i]), 0);
        for (int i = 1; i <= 15; ++i)
            EXPECT_EQ(BuildCAVLCTable(CAVLCTotalZerosDescription(i), &totalZeros[i]), 0);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(BuildCAVLCTable(CAVLCChromaDcTotalZeros420Description(i), &dc420[i]), 0);
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(BuildCAVLCTable(CAVLCChromaDcTotalZeros422Description(i), &dc422[i]), 0);
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(BuildCAVLCTable(CAVLCRunBeforeDescription(i), &runBefore[i]), 0);
        // Entries 8 to 15 are aliases of table 7, which lets a reader index by zerosLeft without
        // capping it. The destructor therefore frees only 1 to 7; going over the whole array would
        // free table 7 repeatedly.
        for (int i = 8; i <= 15; ++i)
            runBefore[i] = runBefore[7];
    }
    ~Tables()
    {
        for (auto* t : token)
            FreeCAVLCTable(t);
        for (auto* t : totalZeros)
            FreeCAVLCTable(t);
        for (auto* t : dc420)
            FreeCAVLCTable(t);
        for (auto* t : dc422)
            FreeCAVLCTable(t);
        for (int i = 1; i <= 7; ++i)
            FreeCAVLCTable(runBefore[i]);
    }
};

const Tables& tables()
{
    // Built on first use and shared by the tests that follow; the destructor frees the tables at
    // program exit.
    static const Tables t;
    return t;
}

// Reads one block into a buffer guarded by sentinels; returns status, count, slots used, bits.
struct BlockResult {
    IppStatus status;
    int count;
    // How far the reader moved the output cursor, in coefficients: 16 for a block with any
    // coefficient, even when maxCoeffs is 15, and 0 for an empty one.
    long slotsUsed;
    long bits;
    std::array<Ipp16s, 16> slots;
    bool guardsIntact;
};

BlockResult readBlock(const WordBits& w, Ipp32u nC, Ipp16s maxCoeffs, int scanIndex = 0)
{
    auto words = w.words();
    Ipp32u* p = words.data();
    Ipp32s offset = 31;
    std::array<Ipp16s, 48> buffer;
    // The buffer is 16 guard values, the 16 slots of the block, then 16 more guard values, so a
    // write up to 16 places before or after the block shows up.
    buffer.fill(0x5A5A);
    Ipp16s* cursor = buffer.data() + 16;
    // The slots get a different mark from the guards. Tests that expect zeros thereby prove that
    // the reader clears the positions without a coefficient, and the empty-block test proves that
    // it leaves the slots alone.
    std::fill(cursor, cursor + 16, Ipp16s(0x7777));
    Ipp16s count = -1;
    const Tables& t = tables();
    BlockResult r{};
    r.status = DecodeCAVLCCoeffs_8u(&p, &offset, &count, &cursor, nC, maxCoeffs, t.token, t.totalZeros, t.runBefore,
                                    H264ScanTable4x4[scanIndex]);
    r.count = count;
    r.slotsUsed = cursor - (buffer.data() + 16);
    r.bits = h264test::bitsConsumed(words.data(), p, offset);
    std::copy(buffer.begin() + 16, buffer.begin() + 32, r.slots.begin());
    r.guardsIntact = std::all_of(buffer.begin(), buffer.begin() + 16, [](Ipp16s v) { return v == 0x5A5A; }) &&
                     std::all_of(buffer.begin() + 32, buffer.end(), [](Ipp16s v) { return v == 0x5A5A; });
    return r;
}

// The worked example of the standard's literature: 0 3 -1 0 / 0 -1 1 0 / 1 0 0 0 / 0 0 0 0
// with nC 0 codes as 0000100 011 1 0010 111 10 1 1 01.
TEST(H264CavlcBlock, HandWorkedBlock)
{
    WordBits w;
    w.put("0000100 011 1 0010 111 10 1 1 01");
    const BlockResult r = readBlock(w, 0, 16);
    ASSERT_EQ(r.status, ippStsNoErr);
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.slotsUsed, 16);
    EXPECT_EQ(r.bits, 24);
    // The token gives 5 coefficients with 3 trailing ones. From the top, the levels are +1, -1,
    // -1, +1, 3 with 3 zeros among them, so the highest sits at scan position 7. Runs 1, 0, 0, 1
    // place the others at 5, 4, 3 and 1, which the zig-zag maps to slots 6, 2, 5, 8 and 1.
    const std::array<Ipp16s, 16> expected = {0, 3, -1, 0, 0, -1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.slots, expected);
    EXPECT_TRUE(r.guardsIntact);
}

TEST(H264CavlcBlock, EmptyBlocksTakeNoRoom)
{
    for (Ipp32u nC : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 16u}) {
        WordBits w;
        // nC picks the coeff_token code: 0 and 1, 2 and 3, and 4 to 7 each have a table, and from
        // 8 on the token is a fixed 6 bits.
        w.put(nC < 2 ? "1" : nC < 4 ? "11" : nC < 8 ? "1111" : "000011");
        const BlockResult r = readBlock(w, nC, 16);
        ASSERT_EQ(r.status, ippStsNoErr) << nC;
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.slotsUsed, 0);
        EXPECT_EQ(r.bits, long(nC < 2 ? 1 : nC < 4 ? 2 : nC < 8 ? 4 : 6));
        EXPECT_EQ(r.slots[0], 0x7777); // nothing written
    }
}

// ---- An encoder written from the residual block syntax, for round trips ----------------------------

std::string codeBits(uint32_t code, int length)
{
    std::string s;
    for (int i = length - 1; i >= 0; --i)
        s += ((code >> i) & 1) ? '1' : '0';
    return s;
}

// Searches the description that the reader's table is built from. A round trip therefore tests the
// syntax around the codes, while the code values are covered by the code space test and the
// hand-worked blocks. A missing value fails the test and yields no bits.
std::string lookup(const Ipp32s* description, bool runLevel, int value)
{
    for (const DescribedCode& c : codesOf(description, runLevel))
        if (c.value == value)
            return codeBits(c.code, c.length);
    ADD_FAILURE() << "no code for " << value;
    return {};
}

// levels in scan order over positions 0..maxCoeffs-1 (of the coded range); returns false when a
// level cannot be coded.
bool encodeBlock(WordBits& w, const std::vector<int>& scanLevels, int nC, int maxCoeffs)
{
    std::vector<int> levels, runs; // from the highest frequency down
    // Position of the coefficient found last, the next higher one. The gap down to the current one
    // is its run: coefficients at 7 and 5 give 7 - 5 - 1 = 1.
    int lastPos = -1;
    for (int i = maxCoeffs - 1; i >= 0; --i)
        if (scanLevels[i] != 0) {
            if (lastPos >= 0)
                runs.push_back(lastPos - i - 1);
            levels.push_back(scanLevels[i]);
            lastPos = i;
        }
    const int totalCoeff = int(levels.size());
    if (totalCoeff)
        runs.push_back(lastPos); // zeros below the lowest coefficient
    int trailingOnes = 0;
    // Counts at most three levels of +1 or -1 from the highest frequency down and stops at the
    // first larger one. These are sent as bare sign bits.
    while (trailingOnes < totalCoeff && trailingOnes < 3 && std::abs(levels[trailingOnes]) == 1)
        ++trailingOnes;
    // The fixed token is TotalCoeff - 1 in four bits and TrailingOnes in two. An empty block uses
    // 3, which would otherwise mean one coefficient with three trailing ones and so is free.
    if (nC >= 8)
        w.put(totalCoeff ? uint32_t(((totalCoeff - 1) << 2) | trailingOnes) : 3u, 6);
    else
        w.put(lookup(CAVLCCoeffTokenDescription(nC < 2 ? 0 : nC < 4 ? 1 : 2), true, (totalCoeff << 2) | trailingOnes));
    if (!totalCoeff)
        return true;
    for (int i = 0; i < trailingOnes; ++i)
        w.put(levels[i] < 0 ? 1 : 0, 1);
    // A block with many coefficients and few trailing ones is expected to hold larger levels, so
    // it starts with one suffix bit.
    int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
    for (int i = trailingOnes; i < totalCoeff; ++i) {
        const int level = levels[i];
        // Interleaves the signs: +1, -1, +2, -2 become 0, 1, 2, 3.
        long long code = level > 0 ? 2ll * level - 2 : -2ll * level - 1;
        // With fewer than three trailing ones, the next level cannot be +1 or -1, as it would have
        // been counted among them. The two codes this frees are skipped, so +2 becomes 0.
        if (i == trailingOnes && trailingOnes < 3)
            code -= 2;
        if (suffixLength == 0 && code < 14) {
            w.put(1, int(code) + 1);
        } else if (suffixLength == 0 && code < 30) {
            // Codes 14 to 29 share prefix 14 (fourteen zeros and a one) and differ in a 4-bit
            // suffix.
            w.put(1, 15);
            w.put(uint32_t(code - 14), 4);
        } else if (suffixLength > 0 && code < (15ll << suffixLength)) {
            w.put(1, int(code >> suffixLength) + 1);
            w.put(uint32_t(code & ((1 << suffixLength) - 1)), suffixLength);
        } else {
            // Escape codes start after the last value the shorter forms can express: 30 for
            // suffixLength 0, otherwise 15 << suffixLength.
            const long long base = (15ll << suffixLength) + (suffixLength == 0 ? 15 : 0);
            int prefix = 15;
            while (prefix <= 28) {
                // A prefix p of 15 or more carries p - 3 suffix bits, and extra is the number of
                // values taken by the smaller escape prefixes. Prefix 15 covers offsets 0 to 4095,
                // prefix 16 covers 4096 to 12287, and 17 goes on from 12288, without gaps or
                // overlap.
                const long long extra = prefix >= 16 ? (1ll << (prefix - 3)) - 4096 : 0;
                const long long suffix = code - base - extra;
                if (suffix >= 0 && suffix < (1ll << (prefix - 3))) {
                    w.put(1, prefix + 1);
                    w.put(uint32_t(suffix), prefix - 3);
                    break;
                }
                ++prefix;
            }
            if (prefix > 28)
                return false;
        }
        // Both steps can apply to one level: a first level of 4 takes suffixLength from 0 to 1
        // and, being above 3, on to 2. The thresholds double from 3 up to 48, and the length stops
        // at 6.
        if (suffixLength == 0)
            suffixLength = 1;
        if (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6)
            ++suffixLength;
    }
    int totalZeros = 0;
    for (int r : runs)
        totalZeros += r;
    // A full block has no zeros, so nothing is sent and the reader has to skip the field as well.
    if (totalCoeff < maxCoeffs)
        w.put(lookup(CAVLCTotalZerosDescription(totalCoeff), false, totalZeros));
    int zerosLeft = totalZeros;
    // The lowest coefficient sends no run, because the zeros still left must all lie below it.
    // Once no zeros are left, the remaining runs are known to be 0 and are left out too.
    for (int i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
        w.put(lookup(CAVLCRunBeforeDescription(std::min(zerosLeft, 7)), false, runs[i]));
        zerosLeft -= runs[i];
    }
    return true;
}

// The 3-bit run_before lookup gives the code of every pattern, and sends only longer codes to
// the full table: each entry checked against the standard's code list.
TEST(H264CavlcBlock, ShortRunLookupMatchesTheCodes)
{
    const h264::CavlcShortRunTable& t = h264::CavlcShortRuns();
    for (int zerosLeft = 1; zerosLeft <= 7; ++zerosLeft)
        for (int pattern = 0; pattern < 8; ++pattern) {
            const std::vector<DescribedCode> codes = codesOf(CAVLCRunBeforeDescription(zerosLeft), false);
            const DescribedCode* match = nullptr;
            for (const DescribedCode& c : codes) {
                // Compares the top bits of the pattern with the code; -1 matches none, which
                // leaves out codes longer than three bits. For zerosLeft 3, code 10 (run 1)
                // matches patterns 100 and 101, and both hold 2 << 4 | 1 = 33.
                const int prefix = c.length <= 3 ? pattern >> (3 - c.length) : -1;
                if (prefix == int(c.code))
                    match = &c;
            }
            const int e = t.entry[zerosLeft][pattern];
            if (!match) {
                // A real entry has a length of at least 1 in its upper bits, so 0 is free to mean
                // that no short code matches.
                EXPECT_EQ(e, 0) << zerosLeft << " " << pattern;
                continue;
            }
            EXPECT_EQ(e & 15, match->value) << zerosLeft << " " << pattern;
            EXPECT_EQ(e >> 4, match->length) << zerosLeft << " " << pattern;
        }
    // zerosLeft above 6: only 000 is longer than three bits; one table serves them all.
    for (int zerosLeft = 7; zerosLeft < 16; ++zerosLeft)
        for (int pattern = 0; pattern < 8; ++pattern) {
            EXPECT_EQ(t.entry[zerosLeft][pattern] == 0, pattern == 0);
            EXPECT_EQ(t.entry[zerosLeft][pattern], t.entry[7][pattern]);
        }
}

// The 8-bit level lookup: every level whose code (as the encoder above forms it) fits in 8 bits
// is found under each pattern starting with its code, with its length and the next suffixLength;
// every other pattern sends the reader to the full rule.
TEST(H264CavlcBlock, ShortLevelLookupMatchesTheCodes)
{
    const h264::CavlcShortLevelTable& t = h264::CavlcShortLevels();
    for (int row = 0; row < 9; ++row) {
        // Rows 0 to 6 are the plain suffix lengths. Rows 7 and 8 are for suffixLength 0 and 1 when
        // the level is the first after fewer than three trailing ones and its code is lowered by
        // 2.
        const int suffixLength = row < 7 ? row : row - 7;
        const bool first = row >= 7;
        std::array<int, 256> expected{};
        // Wide enough: the largest level with a code of at most 8 bits is 64 in magnitude, at
        // suffixLength 6, which also fits the signed low byte of an entry.
        for (int level = -200; level <= 200; ++level) {
            long long code = level > 0 ? 2ll * level - 2 : -2ll * level - 1;
            if (first)
                code -= 2;
            // Level 0 is never coded, and in the two first-level rows +1 and -1 fall below zero
            // because they cannot occur there.
            if (level == 0 || code < 0)
                continue;
            const long long prefix = code >> suffixLength;
            const long long length = prefix + 1 + suffixLength;
            if (length > 8 || (suffixLength == 0 && code >= 14))
                continue;
            // Left-aligns the code in 8 bits; the leading zeros come from the shift. Level 3 at
            // suffixLength 1 has code 4, prefix 2 and length 4, so bits is 0x20. All 16 patterns
            // 0x20 to 0x2F then hold 0x1403: next suffixLength 1, length 4, level 3.
            const int bits = int((((1ll << suffixLength) | (code & ((1 << suffixLength) - 1)))) << (8 - length));
            int next = std::max(suffixLength, 1);
            if (std::abs(level) > (3 << (next - 1)) && next < 6)
                ++next;
            for (int low = 0; low < (1 << (8 - length)); ++low)
                expected[bits | low] = (level & 0xFF) | int(length << 8) | (next << 12);
        }
        for (int bits = 0; bits < 256; ++bits)
            EXPECT_EQ(t.entry[row][bits], expected[bits]) << "row " << row << " bits " << bits;
    }
}

TEST(H264CavlcBlock, RoundTripsThroughTheSyntax)
{
    // The fixed seed makes a failing iteration number repeatable with the same standard library.
    std::mt19937 rng(264);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const int maxCoeffs = (iteration % 3 == 0) ? 15 : 16;
        const int scanIndex = iteration % 2;
        const int nC = std::uniform_int_distribution<int>(0, 16)(rng);
        const int density = std::uniform_int_distribution<int>(1, 16)(rng);
        // Magnitude 1 gives blocks of ones, the middle values exercise the growing suffix, and
        // 20000 reaches the escape codes while still fitting a 16-bit slot.
        const int magnitude = std::array<int, 5>{1, 3, 20, 300, 20000}[iteration % 5];
        std::vector<int> scanLevels(maxCoeffs, 0);
        for (int& v : scanLevels)
            if (std::uniform_int_distribution<int>(0, 15)(rng) < density) {
                v = std::uniform_int_distribution<int>(1, magnitude)(rng);
                if (rng() & 1)
                    v = -v;
            }
        WordBits w;
        ASSERT_TRUE(encodeBlock(w, scanLevels, nC, maxCoeffs));
        // Taken before the extra bits are added, so the bit count below fails if the reader runs
        // on into them.
        const long written = long(w.size());
        w.put("1011");
        const BlockResult r = readBlock(w, Ipp32u(nC), Ipp16s(maxCoeffs), scanIndex);
        ASSERT_EQ(r.status, ippStsNoErr) << iteration;
        ASSERT_EQ(r.bits, written) << iteration;
        int nonZero = 0;
        std::array<Ipp16s, 16> expected{};
        for (int i = 0; i < maxCoeffs; ++i) {
            // A 15-coefficient block leaves out the first scan position: its level i belongs at
            // position i + 1, and slot 0 must read as zero.
            expected[H264ScanTable4x4[scanIndex][i + 16 - maxCoeffs]] = Ipp16s(scanLevels[i]);
            nonZero += scanLevels[i] != 0;
        }
        EXPECT_EQ(r.count, nonZero);
        if (nonZero) {
            EXPECT_EQ(r.slots, expected) << iteration;
            EXPECT_EQ(r.slotsUsed, 16);
        } else {
            EXPECT_EQ(r.slotsUsed, 0);
        }
        EXPECT_TRUE(r.guardsIntact);
    }
}

// Damaged blocks: refused, nothing written outside the block, a bounded number of bits read.
TEST(H264CavlcBlock, DamagedBlocksAreRefusedWithinTheirSlots)
{
    struct Case {
        const char* name;
        const char* bits;
        Ipp32u nC;
        Ipp16s maxCoeffs;
    };
    const Case cases[] = {
        {"sixteen coefficients in an AC block", "0000000000000100", 0, 15},           // TC 16, T1 0
        {"fixed-length token with more ones than coefficients", "000010", 8, 16},     // TC 1, T1 2
        {"no coeff_token matches", "000000000000000", 0, 16},
        {"total_zeros beyond an AC block", "01 0 000000001", 0, 15},                  // TC 1 + 15 zeros
        {"run_before beyond zerosLeft", "001 00 00011 00000000001", 0, 16},           // TC2, tz 9, run 14
        {"level prefix without end", "000101 1 000000000000000000000000000000000000", 0, 16},
    };
    for (const Case& c : cases) {
        WordBits w;
        w.put(c.bits);
        const BlockResult r = readBlock(w, c.nC, c.maxCoeffs);
        EXPECT_LT(r.status, 0) << c.name;
        EXPECT_TRUE(r.guardsIntact) << c.name;
        // A refused block leaves the output cursor where it was.
        EXPECT_LE(r.slotsUsed, 0) << c.name;
        EXPECT_LT(r.bits, 1100) << c.name;
    }
}

// Random bits: whatever a block reader makes of them, it stays inside its slots and reads a
// bounded number of bits.
TEST(H264CavlcBlock, GarbageNeverEscapesTheBlock)
{
    std::mt19937 rng(99);
    const Tables& t = tables();
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<Ipp32u> words(64, 0);
        // At most 8 of the 64 words are random and the rest stay zero. The bound of 1100 bits
        // checked below is well inside the 2048 bits of the buffer. The mask used on every other
        // trial thins out the ones, which makes long codes and runs of zeros more frequent.
        const int live = 1 + int(rng() % 8);
        for (int i = 0; i < live; ++i)
            words[i] = rng() & (trial % 2 ? 0xFFFFFFFFu : 0x0F0F00FFu);
        Ipp32u* p = words.data();
        Ipp32s offset = int(rng() % 32);
        const Ipp32s startOffset = offset;
        std::array<Ipp16s, 48> buffer;
        buffer.fill(0x5A5A);
        Ipp16s* cursor = buffer.data() + 16;
        Ipp16s count = 0;
        // Kinds 0 and 1 read 4x4 blocks of 15 and 16 coefficients, 2 reads 4:2:0 chroma DC and 3
        // reads 4:2:2 chroma DC.
        const int kind = trial % 4;
        IppStatus st;
        if (kind < 2)
            st = DecodeCAVLCCoeffs_8u(&p, &offset, &count, &cursor, Ipp32u(rng() % 20), Ipp16s(15 + kind), t.token,
                                      t.totalZeros, t.runBefore, H264ScanTable4x4[trial % 2]);
        else if (kind == 2)
            st = DecodeCAVLCChromaDcCoeffs420_8u(&p, &offset, &count, &cursor, t.token[3], t.dc420, t.runBefore);
        else
            st = DecodeCAVLCChromaDcCoeffs422_8u(&p, &offset, &count, &cursor, t.token[4], t.dc422, t.runBefore);
        const long used = cursor - (buffer.data() + 16);
        const long slots = kind < 2 ? 16 : kind == 2 ? 4 : 8;
        // The cursor moves by the whole block or not at all, so a caller never finds it partway
        // through a block.
        ASSERT_TRUE(used == 0 || used == slots) << trial;
        ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 16, [](Ipp16s v) { return v == 0x5A5A; }));
        ASSERT_TRUE(std::all_of(buffer.begin() + 16 + slots, buffer.end(), [](Ipp16s v) { return v == 0x5A5A; }));
        ASSERT_LT((p - words.data()) * 32 + (31 - offset) - (31 - startOffset), 1100) << trial;
        if (st == ippStsNoErr) {
            ASSERT_EQ(used, count ? slots : 0);
        }
    }
}

TEST(H264CavlcBlock, ChromaDc420And422Placement)
{
    const Tables& t = tables();
    { // 4:2:0: TC 3, T1 3 (code 000101), signs + - +, total_zeros 1 (0), first run 1 (0)
        WordBits w;
        w.put("000101 010 0 0");
        auto words = w.words();
        Ipp32u* p = words.data();
        Ipp32s offset = 31;
        // Only the first four values belong to the block; the 9s after them must survive.
        Ipp16s buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        Ipp16s* cursor = buf;
        Ipp16s count = 0;
        ASSERT_EQ(DecodeCAVLCChromaDcCoeffs420_8u(&p, &offset, &count, &cursor, t.token[3], t.dc420, t.runBefore), 0);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(cursor, buf + 4);
        // levels from the top: +1 at position 3, run 1 -> -1 at 1, run 0 -> +1 at 0
        const Ipp16s expected[8] = {1, -1, 0, 1, 9, 9, 9, 9};
        EXPECT_TRUE(std::equal(buf, buf + 8, expected));
        EXPECT_EQ(h264test::bitsConsumed(words.data(), p, offset), 11);
    }
    { // 4:2:2: eight values 1..8 in reading order land at the 2-wide raster of the DC scan
        WordBits w;
        std::vector<int> levels = {1, 2, 3, 4, 5, 6, 7, 8};
        // coeff_token TC 8, T1 1 (the last level is 8, not 1; only the first read is a trailing one if |1|)
        // Build with the generic encoder logic: levels from the highest position down.
        std::vector<int> rev(levels.rbegin(), levels.rend());
        int t1 = 0; // the highest-frequency level is 8, so no trailing ones
        w.put(lookup(CAVLCCoeffTokenDescription(4), true, (8 << 2) | t1));
        int suffixLength = 0;
        for (int i = 0; i < 8; ++i) {
            const int level = rev[i];
            // The levels are all positive, so one half of the mapping is enough. Level 8 gives 14
            // - 2 = 12, below the 14 at which the longer forms begin, and the growing suffix keeps
            // the later prefixes short, so no escape code is needed.
            int code = 2 * level - 2;
            if (i == 0)
                code -= 2;
            if (suffixLength == 0) {
                ASSERT_LT(code, 14);
                w.put(1, code + 1);
            } else {
                w.put(1, (code >> suffixLength) + 1);
                w.put(code & ((1 << suffixLength) - 1), suffixLength);
            }
            if (suffixLength == 0)
                suffixLength = 1;
            if (level > (3 << (suffixLength - 1)) && suffixLength < 6)
                ++suffixLength;
        }
        // All eight positions are filled, so neither total_zeros nor run_before follows the
        // levels.
        auto words = w.words();
        Ipp32u* p = words.data();
        Ipp32s offset = 31;
        Ipp16s buf[8] = {};
        Ipp16s* cursor = buf;
        Ipp16s count = 0;
        ASSERT_EQ(DecodeCAVLCChromaDcCoeffs422_8u(&p, &offset, &count, &cursor, t.token[4], t.dc422, t.runBefore), 0);
        EXPECT_EQ(count, 8);
        EXPECT_EQ(cursor, buf + 8);
        // c = [c0 c2; c1 c5; c3 c6; c4 c7] as rows of two
        const Ipp16s expected[8] = {1, 3, 2, 6, 4, 7, 5, 8};
        EXPECT_TRUE(std::equal(buf, buf + 8, expected));
    }
}

TEST(H264CavlcBlock, SixteenBitCoefficientsKeepLargeLevels)
{
    WordBits w;
    std::vector<int> levels(16, 0);
    // Too large for 16 bits, so these levels need the 32-bit slots and long escape codes: -70000
    // is coded first, with prefix 20 and a 17-bit suffix.
    levels[0] = 150000;
    levels[1] = -70000;
    ASSERT_TRUE(encodeBlock(w, levels, 0, 16));
    auto words = w.words();
    Ipp32u* p = words.data();
    Ipp32s offset = 31;
    std::array<Ipp32s, 16> out{};
    Ipp32s* cursor = out.data();
    Ipp16s count = 0;
    const Tables& t = tables();
    ASSERT_EQ(DecodeCAVLCCoeffs_16u(&p, &offset, &count, &cursor, 0, 16, t.token, t.totalZeros, t.runBefore,
                                    H264ScanTable4x4[0]),
              0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0], 150000);
    EXPECT_EQ(out[1], -70000);
}

TEST(H264ScanTables, ArePermutationsAndTheZigZagFollowsTheDiagonals)
{
    for (int s = 0; s < 2; ++s) {
        // Sorted, a scan table must read 0, 1, 2 and so on; a position listed twice or left out
        // breaks the sequence.
        std::vector<int> a(H264ScanTable4x4[s], H264ScanTable4x4[s] + 16);
        std::vector<int> b(H264ScanTable8x8[s], H264ScanTable8x8[s] + 64);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (int i = 0; i < 64; ++i) {
            if (i < 16) {
                EXPECT_EQ(a[i], i);
            }
            EXPECT_EQ(b[i], i);
        }
    }
    // zig-zag: positions ordered by anti-diagonal, alternating direction
    for (int n : {4, 8}) {
        std::vector<int> zz;
        for (int d = 0; d < 2 * n - 1; ++d)
            for (int k = 0; k <= d; ++k) {
                // Odd diagonals run down from the top right and even ones run up, so a 4x4 block
                // starts 0, 1, 4, 8, 5, 2. Past the middle, a diagonal also crosses positions
                // outside the block, which the check below drops.
                const int i = (d % 2) ? k : d - k; // row
                const int j = d - i;
                if (i < n && j < n)
                    zz.push_back(n * i + j);
            }
        for (int k = 0; k < n * n; ++k)
            EXPECT_EQ(n == 4 ? H264ScanTable4x4[0][k] : H264ScanTable8x8[0][k], zz[k]) << n << " " << k;
    }
}

TEST(H264NormAdjust, ValuesOfTheStandard)
{
    // The first index is the quantiser modulo 6 and the second the raster position. In a 4x4 block
    // the value depends on whether row and column are both even (0), both odd (5) or mixed (1).
    EXPECT_EQ(H264NormAdjust4x4[0][0], 10);
    EXPECT_EQ(H264NormAdjust4x4[0][5], 16);
    EXPECT_EQ(H264NormAdjust4x4[0][1], 13);
    EXPECT_EQ(H264NormAdjust4x4[5][15], 29);
    // An 8x8 block has six position classes, and row 0 is checked once for each. The raster index
    // is 8 x row + column, so 10 is row 1, column 2.
    EXPECT_EQ(H264NormAdjust8x8[0][0], 20);
    EXPECT_EQ(H264NormAdjust8x8[0][9], 18);  // both odd
    EXPECT_EQ(H264NormAdjust8x8[0][18], 32); // (2,2)
    EXPECT_EQ(H264NormAdjust8x8[0][1], 19);  // (0,1)
    EXPECT_EQ(H264NormAdjust8x8[0][2], 25);  // (0,2)
    EXPECT_EQ(H264NormAdjust8x8[0][10], 24); // (1,2)
    EXPECT_EQ(H264NormAdjust8x8[5][0], 36);
}

} // namespace
