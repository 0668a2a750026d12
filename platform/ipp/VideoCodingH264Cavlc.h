#pragma once
// The CAVLC coefficient block reader, inline so that the macroblock layer reads all blocks of a
// macroblock on one bit cursor without a call per block. The exported block entries of
// VideoCodingH264Bits.h are this reader too. Tables are the ones BuildCAVLCRunLevelTable /
// BuildCAVLCTable make (at most two lookup stages; layout in VideoCodingH264Bits.cpp).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/ipp/Core.h"

namespace UMC::h264 {

#define LUMO_CAVLC_INLINE inline __attribute__((always_inline))

// Bit cursor over the packed 32-bit words: the next bits sit left-aligned in a 64-bit window
// that always holds at least 32 of them, refilled one word at a time. It reads at most the
// word after the one holding the current position, as the readers' contract allows.
class CavlcCursor {
public:
    CavlcCursor(const Ipp32u* word, int offset)
        : next(word + 2), window(((uint64_t(word[0]) << 32) | word[1]) << (31 - offset)), held(33 + offset)
    {
    }

    // The position as (word, offset 31..0).
    void Store(const Ipp32u*& word, Ipp32s& offset) const
    {
        word = next - 1 - ((held - 1) >> 5);
        offset = (held - 1) & 31;
    }

    // The next 32 bits, most significant first.
    Ipp32u Peek() const { return static_cast<Ipp32u>(window >> 32); }
    uint64_t Window() const { return window; }
    // n 0..32.
    LUMO_CAVLC_INLINE void Skip(int n)
    {
        window <<= n;
        held -= n;
        if (held < 32) {
            window |= uint64_t(*next++) << (32 - held);
            held += 32;
        }
    }
    // n 0..32.
    LUMO_CAVLC_INLINE Ipp32u Read(int n)
    {
        const Ipp32u v = static_cast<Ipp32u>((window >> 1) >> (63 - n));
        Skip(n);
        return v;
    }

private:
    const Ipp32u* next;
    uint64_t window;
    int held; // valid bits in the window, 32..64 between calls
};

// One Exp-Golomb code, ue(v) or (isSigned) se(v): false when it has more than 31 leading zeros
// (the cursor then stands after 32 of them) or its ue value exceeds 31 bits (value then 0).
LUMO_CAVLC_INLINE bool ReadExpGolomb(CavlcCursor& c, bool isSigned, Ipp32s& value)
{
    value = 0;
    const Ipp32u look = c.Peek();
    if (look == 0) {
        c.Skip(32);
        return false;
    }
    const int zeros = __builtin_clz(look);
    Ipp32u codeNum;
    if (zeros < 16) { // the whole code lies in the peeked bits
        codeNum = (look >> (31 - 2 * zeros)) - 1;
        c.Skip(2 * zeros + 1);
    } else {
        c.Skip(zeros + 1);
        const uint64_t wide = (uint64_t(1) << zeros) - 1 + c.Read(zeros);
        if (!isSigned && wide > uint64_t(INT_MAX))
            return false;
        if (isSigned) {
            const int64_t magnitude = static_cast<int64_t>((wide + 1) >> 1);
            value = static_cast<Ipp32s>((wide & 1) ? magnitude : -magnitude);
            return true;
        }
        codeNum = static_cast<Ipp32u>(wide);
    }
    if (isSigned) {
        const Ipp32s magnitude = static_cast<Ipp32s>((codeNum + 1) >> 1);
        value = (codeNum & 1) ? magnitude : -magnitude;
    } else {
        value = static_cast<Ipp32s>(codeNum);
    }
    return true;
}

// The code at the front of bits (the next 32 bits) in a built table: its value and length, or -1
// when no code matches.
LUMO_CAVLC_INLINE Ipp32s LookupCavlcCode(Ipp32u bits, const Ipp32s* table, int& length)
{
    const int width = table[0];
    Ipp32s e = table[1 + (bits >> (32 - width))];
    if ((e & 1) == 0) { // a leaf of the first stage; 0 is no code
        length = (e >> 1) & 31;
        return e == 0 ? -1 : e >> 6;
    }
    const int width2 = (e >> 1) & 31;
    e = table[(e >> 6) + ((bits << width) >> (32 - width2))];
    if (e == 0 || (e & 1))
        return -1;
    length = width + ((e >> 1) & 31);
    return e >> 6;
}

// One code with a built table: its value, or -1 (nothing read) when no code matches.
LUMO_CAVLC_INLINE Ipp32s ReadCavlcCode(CavlcCursor& c, const Ipp32s* table)
{
    int length;
    const Ipp32s v = LookupCavlcCode(c.Peek(), table, length);
    if (v >= 0)
        c.Skip(length);
    return v;
}

// run_before by its first 3 bits: [zerosLeft 0..15][next 3 bits] = run | (code length << 4),
// or 0 where the code is longer (only for zerosLeft > 6; rows 7..15 are alike). Built once from
// the code descriptions (VideoCodingH264Bits.cpp).
struct CavlcShortRunTable {
    Ipp8u entry[16][8];
};
const CavlcShortRunTable& CavlcShortRuns();

// Levels whose code (level_prefix, its 1 and the suffix) lies within the next 8 bits, by those
// bits: rows 0..6 by suffixLength, rows 7 and 8 the first level after fewer than three trailing
// ones (suffixLength 0 and 1). Entry: the level in bits 0..7 (signed), the code length in bits
// 8..11 and the suffixLength that follows in bits 12..14; 0 where the code is longer. Built once
// from the level rule (VideoCodingH264Bits.cpp).
struct CavlcShortLevelTable {
    Ipp16u entry[9][256];
};
const CavlcShortLevelTable& CavlcShortLevels();

// The code tables a block reads with, indexed as declared in VideoCodingH264Bits.h.
struct CavlcTableSet {
    const Ipp32s* const* coeffToken;
    const Ipp32s* const* totalZeros;
    const Ipp32s* const* runBefore;
    const CavlcShortRunTable* shortRuns = &CavlcShortRuns();
    const CavlcShortLevelTable* shortLevels = &CavlcShortLevels();
};

// Where a block's coefficients go: the coefficient of scan position p (startIndex <= p <
// startIndex + maxCoeffs) to out[place[p] & slotMask], after clearSlots slots at out have been
// cleared (0 when the caller provides them zeroed).
struct CavlcBlockShape {
    int maxCoeffs;
    int startIndex;
    const Ipp32s* place;
    int slotMask;
    int clearSlots;
};

// The coeff_token table for nC 0..16 of a 4x4 block; null for nC >= 8 (6-bit fixed-length code).
inline const Ipp32s* CoeffTokenTableFor(const Ipp32s* const* coeffToken, int nC)
{
    // Table 3 marks the fixed-length code, whatever the array holds there.
    static constexpr Ipp8u kTableOfNc[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    const int index = kTableOfNc[std::clamp(nC, 0, 16)];
    return index < 3 ? coeffToken[index] : nullptr;
}

// Longest level_prefix accepted: enough for every level of a 14-bit stream.
constexpr int kMaxLevelPrefix = 28;

// A level whose prefix needs the escape forms (prefix 14 with suffixLength 0, or 15 and more);
// the cursor stands after the prefix. Values beyond int range are held to +-INT_MAX / 2.
inline int ReadEscapedLevel(CavlcCursor& c, int prefix, int suffixLength, bool firstAfterOnes)
{
    int suffixSize = suffixLength;
    if (prefix == 14 && suffixLength == 0)
        suffixSize = 4;
    else if (prefix >= 15)
        suffixSize = prefix - 3;
    int64_t levelCode = (int64_t(std::min(15, prefix)) << suffixLength) + c.Read(suffixSize);
    if (prefix >= 15 && suffixLength == 0)
        levelCode += 15;
    if (prefix >= 16)
        levelCode += (int64_t(1) << (prefix - 3)) - 4096;
    if (firstAfterOnes)
        levelCode += 2;
    const int64_t level = (levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
    return static_cast<int>(std::clamp<int64_t>(level, INT_MIN / 2, INT_MAX / 2));
}

// A level whose code is longer than the short lookup covers (or a damaged one: INT_MIN), the
// cursor at its level_prefix; levels beyond the coefficient type are held to its range.
template <class Coeff>
[[gnu::noinline]] int ReadLongLevel(CavlcCursor& c, int suffixLength, bool firstAfterOnes)
{
    const Ipp32u look = c.Peek();
    if (look == 0)
        return INT_MIN;
    const int prefix = __builtin_clz(look);
    if (prefix < 14 || (prefix == 14 && suffixLength > 0)) {
        // prefix, its 1 and the suffix (at most 6 bits) lie inside the 32 peeked bits.
        const int suffix = static_cast<int>(((c.Window() << (prefix + 1)) >> 1) >> (63 - suffixLength));
        c.Skip(prefix + 1 + suffixLength);
        const int levelCode = (prefix << suffixLength) + suffix + (firstAfterOnes ? 2 : 0);
        const int odd = -(levelCode & 1);
        return (((levelCode + 2) >> 1) ^ odd) - odd;
    }
    if (prefix > kMaxLevelPrefix)
        return INT_MIN;
    c.Skip(prefix + 1);
    constexpr int lo = sizeof(Coeff) == 2 ? SHRT_MIN : INT_MIN / 2;
    constexpr int hi = sizeof(Coeff) == 2 ? SHRT_MAX : INT_MAX / 2;
    return std::clamp(ReadEscapedLevel(c, prefix, suffixLength, firstAfterOnes), lo, hi);
}

// suffixLength grows past 0 at once, and by one whenever |level| exceeds 3 << (suffixLength - 1).
inline int NextSuffixLength(int suffixLength, int level)
{
    static constexpr int kGrowAbove[7] = {0, 3, 6, 12, 24, 48, INT_MAX};
    suffixLength = std::max(suffixLength, 1);
    return suffixLength + (std::abs(level) > kGrowAbove[suffixLength] ? 1 : 0);
}

// Reads one block: coeff_token (tokenTable, or the 6-bit code when null), the levels,
// total_zeros and the runs, placing each level by the shape. Returns TotalCoeff (nothing written
// when 0), or -1 for a damaged block (then some of the block's slots may be written, no others).
template <class Coeff>
LUMO_CAVLC_INLINE int ReadCavlcBlockOn(CavlcCursor& c, const Ipp32s* tokenTable, const CavlcTableSet& t,
                                       const CavlcBlockShape& shape, Coeff* out)
{
    // coeff_token and the sign bits of the trailing ones that follow it (at most 19 bits).
    const Ipp32u bits = c.Peek();
    int totalCoeff, trailingOnes, length;
    if (tokenTable) {
        const Ipp32s v = LookupCavlcCode(bits, tokenTable, length);
        if (v < 0)
            return -1;
        totalCoeff = v >> 2;
        trailingOnes = v & 3;
    } else {
        const Ipp32u v = bits >> 26;
        length = 6;
        totalCoeff = v == 3 ? 0 : static_cast<int>(v >> 2) + 1;
        trailingOnes = v == 3 ? 0 : static_cast<int>(v & 3);
        if (trailingOnes > totalCoeff)
            return -1;
    }
    if (totalCoeff == 0) {
        c.Skip(length);
        return 0;
    }
    if (totalCoeff > shape.maxCoeffs)
        return -1;
    c.Skip(length + trailingOnes);
    if (shape.clearSlots == 16) // the usual 4x4 block: a fixed-size clear
        std::fill(out, out + 16, Coeff(0));
    else
        std::fill(out, out + shape.clearSlots, Coeff(0));

    int levels[16];
    // Trailing ones: one sign bit each, the first read the highest frequency.
    // (all three formed; the levels that follow overwrite those past the trailing ones)
    const Ipp32u signs = bits << length;
    levels[0] = 1 - 2 * static_cast<int>(signs >> 31);
    levels[1] = 1 - 2 * static_cast<int>((signs >> 30) & 1);
    levels[2] = 1 - 2 * static_cast<int>((signs >> 29) & 1);
    int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
    // The short-code row: the first level after fewer than three trailing ones counts from 2 up.
    int row = trailingOnes < 3 ? 7 + suffixLength : suffixLength;
    for (int i = trailingOnes; i < totalCoeff; ++i) {
        const Ipp32u look = c.Peek();
        const int e = t.shortLevels->entry[row][look >> 24];
        int level;
        if (e != 0) {
            level = static_cast<Ipp8s>(e & 0xFF);
            c.Skip((e >> 8) & 15);
            suffixLength = e >> 12;
        } else {
            // On a copy, so that the cursor itself stays in registers through the loop.
            CavlcCursor longCode = c;
            level = ReadLongLevel<Coeff>(longCode, suffixLength, row >= 7);
            c = longCode;
            if (level == INT_MIN)
                return -1;
            suffixLength = NextSuffixLength(suffixLength, level);
        }
        levels[i] = level;
        row = suffixLength;
    }

    int zerosLeft = 0;
    if (totalCoeff < shape.maxCoeffs) {
        zerosLeft = ReadCavlcCode(c, t.totalZeros[totalCoeff]);
        if (zerosLeft < 0 || totalCoeff + zerosLeft > shape.maxCoeffs)
            return -1;
    }

    // From the highest frequency down: each level, then the zeros before it.
    int position = shape.startIndex + totalCoeff + zerosLeft - 1;
    const Ipp32s* place = shape.place;
    const int mask = shape.slotMask;
    int i = 0;
    for (; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
        out[place[position] & mask] = static_cast<Coeff>(levels[i]);
        int run;
        const int e = t.shortRuns->entry[zerosLeft][c.Peek() >> 29];
        if (e != 0) {
            run = e & 15;
            c.Skip(e >> 4);
        } else {
            run = ReadCavlcCode(c, t.runBefore[std::min(zerosLeft, 15)]);
            if (run < 0 || run > zerosLeft)
                return -1;
        }
        zerosLeft -= run;
        position -= run + 1;
    }
    for (; i < totalCoeff; ++i, --position)
        out[place[position] & mask] = static_cast<Coeff>(levels[i]);
    return totalCoeff;
}

// The reader on a copy of the cursor, which the compiler can keep in registers.
template <class Coeff>
inline int ReadCavlcBlock(CavlcCursor& cursor, const Ipp32s* tokenTable, const CavlcTableSet& t,
                          const CavlcBlockShape& shape, Coeff* out)
{
    CavlcCursor c = cursor;
    const int n = ReadCavlcBlockOn(c, tokenTable, t, shape, out);
    cursor = c;
    return n;
}

#undef LUMO_CAVLC_INLINE

} // namespace UMC::h264
