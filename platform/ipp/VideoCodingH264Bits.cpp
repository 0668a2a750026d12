// H.264 Exp-Golomb reader, CAVLC table builders and coefficient-block readers.
#include "platform/ipp/VideoCodingH264Bits.h"

#include "platform/ipp/VideoCodingH264Cavlc.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace UMC {
namespace {

// Built table layout: [0] = root width, then the stages. An entry is 0 (no code), a leaf
// (bit 0 clear: bits 1..5 bits used in this stage, bits 6.. the value) or a link to the next
// stage (bit 0 set: bits 1..5 its width, bits 6.. its start). There are at most two stages
// (the reader in VideoCodingH264Cavlc.h looks up no further).
constexpr Ipp32s kLeaf = 0;
// A leaf uses at least one bit and a link has a width of at least one, so neither can be 0; even
// the value 0 with a one-bit code is stored as 2, distinct from an empty slot.
constexpr Ipp32s kLink = 1;

// For example a leaf of 3 bits with value 5 becomes 5 << 6 | 3 << 1 = 326. The bit count must fit
// in five bits and the payload must not be negative.
Ipp32s makeEntry(Ipp32s kind, int bits, Ipp32s payload) { return (payload << 6) | (bits << 1) | kind; }

// The root then has 512 entries, and only codes longer than nine bits need a second lookup.
constexpr int kFirstStageBits = 9;

// The description holds the longest code length, the stage count and the stage widths, then for
// each length from 1 a count and that many records of a code with its values, and -1 at the end.
// It carries no size, so the counts alone steer the walk. The output is null after any failure
// past the first check; on success the caller owns the array and returns it through
// FreeCAVLCTable.
IppStatus buildTable(const Ipp32s* d, int valuesPerCode, Ipp32s** ppTable)
{
    if (!ppTable)
        return ippStsNullPtrErr;
    *ppTable = nullptr;
    if (!d)
        return ippStsNullPtrErr;
    const int longest = d[0];
    const int stages = d[1];
    // The bound of 24 keeps the shifts by the code length below 32 and the second stage at no more
    // than 15 bits.
    if (longest < 1 || longest > 24 || stages < 1 || stages > 8)
        return ippStsBadArgErr;
    std::vector<int> widths(d + 2, d + 2 + stages);
    int total = 0;
    for (int w : widths) {
        if (w < 1 || w > 16)
            return ippStsBadArgErr;
        total += w;
    }
    if (total < longest)
        return ippStsBadArgErr;
    // The table is laid out with a wide first stage whatever stages the description suggests:
    // the frequent short codes then resolve in one lookup.
    widths = {std::min(longest, kFirstStageBits)};
    // A longest code of 16 bits gives stages of 9 and 7; one of 6 bits gives a single stage of 6.
    if (longest > widths[0])
        widths.push_back(longest - widths[0]);
    const int layoutStages = static_cast<int>(widths.size());
    // The table grows in a vector, so an error return midway has nothing to free.
    std::vector<Ipp32s> t{widths[0]};
    t.resize(1 + (size_t(1) << widths[0]), 0);
    const Ipp32s* p = d + 2 + stages;
    for (int len = 1; len <= longest; ++len) {
        const int count = *p++;
        if (count < 0 || count > (1 << len))
            return ippStsBadArgErr;
        for (int k = 0; k < count; ++k, p += 1 + valuesPerCode) {
            const Ipp32u code = static_cast<Ipp32u>(p[0]);
            if (code >> len)
                return ippStsBadArgErr;
            // Two values share one payload, the first in the low two bits, which is why it is
            // limited to 0..3: the values 1 and 5 give 5 << 2 | 1 = 21.
            const Ipp32s value = valuesPerCode == 2 ? (p[2] << 2) | p[1] : p[1];
            if (value < 0 || (valuesPerCode == 2 && (p[1] < 0 || p[1] > 3)))
                return ippStsBadArgErr;
            // With the code moved up to bit 31, each stage takes its index from the top after
            // shifting out the bits already used.
            const Ipp32u aligned = code << (32 - len);
            int start = 1, used = 0, stage = 0;
            for (;;) {
                const int width = widths[stage];
                const Ipp32u index = (aligned << used) >> (32 - width);
                if (len <= used + width) {
                    const int bitsHere = len - used;
                    // A code shorter than the stage fills every slot that starts with it, so the
                    // bits that follow it do not matter. Code 101 in a nine-bit stage has index
                    // 320 and span 64, filling slots 320 to 383.
                    const Ipp32u span = 1u << (width - bitsHere);
                    for (Ipp32u i = 0; i < span; ++i) {
                        Ipp32s& e = t[start + index + i];
                        if (e != 0)
                            return ippStsBadArgErr; // not a prefix code
                        e = makeEntry(kLeaf, bitsHere, value);
                    }
                    break;
                }
                // A copy, not a reference: the resize below may move the table. The link is
                // written back by index before that.
                Ipp32s e = t[start + index];
                if (e == 0) {
                    if (stage + 1 >= layoutStages)
                        return ippStsBadArgErr;
                    const int next = widths[stage + 1];
                    // The payload of a link is a position in the whole table, counted from the
                    // root width in slot 0. The new stage starts at the present end, with every
                    // slot empty.
                    e = makeEntry(kLink, next, static_cast<Ipp32s>(t.size()));
                    t[start + index] = e;
                    t.resize(t.size() + (size_t(1) << next), 0);
                } else if ((e & 1) == kLeaf) {
                    // A shorter code already ends here, so it is a prefix of this one. Lengths are
                    // handled in rising order, so the shorter code is in place first.
                    return ippStsBadArgErr;
                }
                used += width;
                start = e >> 6;
                ++stage;
            }
        }
    }
    // Finding the terminator exactly here shows that the counts matched the records.
    if (*p != -1)
        return ippStsBadArgErr;
    Ipp32s* out = new (std::nothrow) Ipp32s[t.size()];
    if (!out)
        return ippStsNoMemErr;
    std::copy(t.begin(), t.end(), out);
    *ppTable = out;
    return ippStsNoErr;
}

// Hands a cursor's position back to the caller's (word, offset).
void handBack(const h264::CavlcCursor& c, Ipp32u** ppBitStream, Ipp32s* pBitOffset)
{
    // The cursor works on pointers to const words, so a const copy is passed and the cast only
    // restores the caller's pointer type.
    const Ipp32u* word = *ppBitStream;
    c.Store(word, *pBitOffset);
    *ppBitStream = const_cast<Ipp32u*>(word);
}

// Reads one residual block; clears and fills `slots` slots at *ppCoeffs when TotalCoeff > 0.
template <class Coeff>
IppStatus readBlock(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Coeff** ppCoeffs,
                    const Ipp32s* tokenTable, const h264::CavlcBlockShape& shape, int slots,
                    const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables)
{
    // The token table is left out of this check on purpose: readCoeffs passes null for nC of 8 or
    // more.
    if (!ppBitStream || !*ppBitStream || !pBitOffset || !pNumCoeff || !ppCoeffs || !*ppCoeffs || !runBeforeTables ||
        !totalZerosTables)
        return ippStsNullPtrErr;
    if (*pBitOffset < 0 || *pBitOffset > 31)
        return ippStsBadArgErr;
    // Both sets are indexed from 1. A full block has no zeros left to code, so total-zeros tables
    // are needed only below maxCoeffs, and run tables up to 15 at most. With maxCoeffs 4 that
    // means total-zeros tables 1 to 3 and run tables 1 to 4.
    for (int n = 1; n <= shape.maxCoeffs; ++n)
        if ((n < shape.maxCoeffs && !totalZerosTables[n]) || (n < 16 && !runBeforeTables[n]))
            return ippStsNullPtrErr;
    *pNumCoeff = 0;
    h264::CavlcCursor c(*ppBitStream, *pBitOffset);
    // Read into a scratch block so that a damaged block leaves the caller's slots as they were.
    Coeff block[16] = {};
    const int n = h264::ReadCavlcBlock(c, tokenTable, {nullptr, totalZerosTables, runBeforeTables}, shape, block);
    // Done before the result is examined, so the caller's position is updated even when the block
    // is damaged.
    handBack(c, ppBitStream, pBitOffset);
    if (n < 0)
        return ippStsVLCErr;
    // An empty block neither writes nor advances the output, while any other takes all its slots.
    // Blocks with 3, 0 and 5 coefficients in 16 slots each advance the pointer by 32, so the
    // caller needs *pNumCoeff to tell which blocks were stored.
    if (n > 0) {
        std::copy(block, block + slots, *ppCoeffs);
        *ppCoeffs += slots;
    }
    *pNumCoeff = static_cast<Ipp16s>(n);
    return ippStsNoErr;
}

// The 4:2:0 chroma DC block has its coefficients in storage order, so its scan maps each index to
// itself.
constexpr Ipp32s kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

template <class Coeff>
IppStatus readCoeffs(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Coeff** ppCoeffs, Ipp32u nC,
                     Ipp16s maxCoeffs, const Ipp32s* const* coeffTokenTables, const Ipp32s* const* totalZerosTables,
                     const Ipp32s* const* runBeforeTables, const Ipp32s* scan)
{
    if (!scan)
        return ippStsNullPtrErr;
    if (maxCoeffs != 15 && maxCoeffs != 16)
        return ippStsBadArgErr;
    const Ipp32s* tokenTable = nullptr;
    // H.264 codes the token with a fixed length of six bits from nC 8 upwards, so no table is
    // needed and the pointer stays null.
    if (nC < 8) {
        if (!coeffTokenTables)
            return ippStsNullPtrErr;
        tokenTable = h264::CoeffTokenTableFor(coeffTokenTables, static_cast<int>(nC));
        if (!tokenTable)
            return ippStsNullPtrErr;
    }
    // A block of 15 starts at scan index 1, because its DC coefficient is coded apart; it still
    // takes 16 slots in the output.
    const h264::CavlcBlockShape shape{maxCoeffs, maxCoeffs == 15 ? 1 : 0, scan, 15, 0};
    return readBlock(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, tokenTable, shape, 16, totalZerosTables,
                     runBeforeTables);
}

template <class Coeff>
IppStatus readChromaDc(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Coeff** ppCoeffs,
                       const Ipp32s* coeffTokenTable, const Ipp32s* const* totalZerosTables,
                       const Ipp32s* const* runBeforeTables, bool is422)
{
    if (!coeffTokenTable)
        return ippStsNullPtrErr;
    // The shape and the slot count go together: 8 coefficients with their own scan for 4:2:2, and
    // 4 in plain order for 4:2:0.
    const h264::CavlcBlockShape shape =
        is422 ? h264::CavlcBlockShape{8, 0, H264ScanTableChromaDc422, 7, 0} : h264::CavlcBlockShape{4, 0, kIdentity, 3, 0};
    return readBlock(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, coeffTokenTable, shape, is422 ? 8 : 4,
                     totalZerosTables, runBeforeTables);
}

} // namespace

namespace h264 {

// Gives the run and length of a run_before code from the next three bits. The table is built once,
// on the first call, and the language makes that initialisation thread-safe.
const CavlcShortRunTable& CavlcShortRuns()
{
    static const CavlcShortRunTable table = [] {
        CavlcShortRunTable t{};
        for (int zerosLeft = 1; zerosLeft <= 7; ++zerosLeft) {
            Ipp32s* codes = nullptr;
            if (BuildCAVLCTable(CAVLCRunBeforeDescription(zerosLeft), &codes) != ippStsNoErr)
                std::abort(); // the constant descriptions always build
            for (Ipp32u pattern = 0; pattern < 8; ++pattern) {
                // The pattern is looked up with zeros after it. A match longer than three bits
                // would rest on those zeros, so its entry stays 0; valid entries are never 0, as
                // their length is at least 1. With one zero left, H.264 codes run 0 as 1 and run 1
                // as 0, which gives 0x10 for patterns 4 to 7 and 0x11 for 0 to 3.
                int length = 0;
                const Ipp32s run = LookupCavlcCode(pattern << 29, codes, length);
                if (run >= 0 && run <= zerosLeft && length <= 3)
                    t.entry[zerosLeft][pattern] = static_cast<Ipp8u>(run | (length << 4));
            }
            FreeCAVLCTable(codes);
        }
        // H.264 uses one set of codes for every count of zeros above 6, so row 7 serves the rest.
        for (int zerosLeft = 8; zerosLeft < 16; ++zerosLeft)
            std::copy(t.entry[7], t.entry[7] + 8, t.entry[zerosLeft]);
        return t;
    }();
    return table;
}

// Decodes a whole level code from the next eight bits. An entry packs the level in the low byte as
// two's complement, the code length from bit 8 and the next suffix length from bit 12; it is 0
// when the code does not fit in eight bits.
const CavlcShortLevelTable& CavlcShortLevels()
{
    static const CavlcShortLevelTable table = [] {
        CavlcShortLevelTable t{};
        for (int row = 0; row < 9; ++row) {
            // Rows 0 to 6 stand for the suffix length itself. Rows 7 and 8 are suffix lengths 0
            // and 1 with 2 added to the level code, which H.264 does for the first level after
            // fewer than three trailing ones.
            const int suffixLength = row < 7 ? row : row - 7;
            const int firstBonus = row < 7 ? 0 : 2;
            // Zero is skipped because it has no 1 to end the prefix, and the count of leading
            // zeros is undefined for it. The prefix is thus at most 7, well below the values where
            // H.264 changes to escape forms.
            for (int bits = 1; bits < 256; ++bits) {
                const int prefix = __builtin_clz(Ipp32u(bits) << 24);
                const int length = prefix + 1 + suffixLength;
                if (length > 8)
                    continue;
                const int suffix = (bits >> (8 - length)) & ((1 << suffixLength) - 1);
                const int levelCode = (prefix << suffixLength) + suffix + firstBonus;
                // Even codes are positive and odd ones negative, so 0, 1, 2, 3 become 1, -1, 2,
                // -2. In row 1 the bits 011 have prefix 1 and suffix 1, so the code is 2 + 1 = 3
                // and the level -2.
                const int level = (levelCode & 1) ? -((levelCode + 1) >> 1) : (levelCode + 2) >> 1;
                t.entry[row][bits] = static_cast<Ipp16u>((level & 0xFF) | (length << 8) |
                                                         (NextSuffixLength(suffixLength, level) << 12));
            }
        }
        return t;
    }();
    return table;
}

} // namespace h264

IppStatus DecodeExpGolombOne_H264(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp32s* pValue, Ipp32s isSigned)
{
    if (!ppBitStream || !*ppBitStream || !pBitOffset || !pValue)
        return ippStsNullPtrErr;
    // The offset counts within one 32-bit word, so a caller has to carry whole words into the
    // pointer first.
    if (*pBitOffset < 0 || *pBitOffset > 31)
        return ippStsBadArgErr;
    *pValue = 0;
    h264::CavlcCursor pos(*ppBitStream, *pBitOffset);
    const bool ok = h264::ReadExpGolomb(pos, isSigned != 0, *pValue);
    // The position is stored on failure too; a caller that wants to retry must keep its own copy.
    handBack(pos, ppBitStream, pBitOffset);
    return ok ? ippStsNoErr : ippStsVLCErr;
}

IppStatus BuildCAVLCRunLevelTable(const Ipp32s* description, Ipp32s** ppTable)
{
    // Two values follow each code and come back packed, the first in the low two bits.
    return buildTable(description, 2, ppTable);
}

IppStatus BuildCAVLCTable(const Ipp32s* description, Ipp32s** ppTable)
{
    return buildTable(description, 1, ppTable);
}

// Pairs with the array new in buildTable; null is allowed.
void FreeCAVLCTable(Ipp32s* table) { delete[] table; }

Ipp32s DecodeCAVLCCode(Ipp32u** ppBitStream, Ipp32s* pBitOffset, const Ipp32s* table)
{
    // The builder refuses negative values, so -1 cannot be confused with a decoded one.
    if (!ppBitStream || !*ppBitStream || !pBitOffset || !table || *pBitOffset < 0 || *pBitOffset > 31)
        return -1;
    h264::CavlcCursor pos(*ppBitStream, *pBitOffset);
    const Ipp32s v = h264::ReadCavlcCode(pos, table);
    handBack(pos, ppBitStream, pBitOffset);
    return v;
}

IppStatus DecodeCAVLCCoeffs_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Ipp16s** ppCoeffs,
                               Ipp32u nC, Ipp16s maxCoeffs, const Ipp32s* const* coeffTokenTables,
                               const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables,
                               const Ipp32s* scan)
{
    return readCoeffs(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, nC, maxCoeffs, coeffTokenTables,
                      totalZerosTables, runBeforeTables, scan);
}

// Differs from the 8-bit form only in the 32-bit slots, which leave room for the larger levels of
// high bit depths.
IppStatus DecodeCAVLCCoeffs_16u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Ipp32s** ppCoeffs,
                                Ipp32u nC, Ipp16s maxCoeffs, const Ipp32s* const* coeffTokenTables,
                                const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables,
                                const Ipp32s* scan)
{
    return readCoeffs(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, nC, maxCoeffs, coeffTokenTables,
                      totalZerosTables, runBeforeTables, scan);
}

IppStatus DecodeCAVLCChromaDcCoeffs420_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                          Ipp16s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                          const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables)
{
    // Advances the output by 4 slots when the block has coefficients, not by 16 as the other
    // blocks do.
    return readChromaDc(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, coeffTokenTable, totalZerosTables,
                        runBeforeTables, false);
}

IppStatus DecodeCAVLCChromaDcCoeffs420_16u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                           Ipp32s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                           const Ipp32s* const* totalZerosTables,
                                           const Ipp32s* const* runBeforeTables)
{
    return readChromaDc(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, coeffTokenTable, totalZerosTables,
                        runBeforeTables, false);
}

IppStatus DecodeCAVLCChromaDcCoeffs422_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                          Ipp16s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                          const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables)
{
    // The advance here is 8 slots, and they are filled through the 4:2:2 scan.
    return readChromaDc(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, coeffTokenTable, totalZerosTables,
                        runBeforeTables, true);
}

IppStatus DecodeCAVLCChromaDcCoeffs422_16u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                           Ipp32s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                           const Ipp32s* const* totalZerosTables,
                                           const Ipp32s* const* runBeforeTables)
{
    return readChromaDc(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, coeffTokenTable, totalZerosTables,
                        runBeforeTables, true);
}

} // namespace UMC
