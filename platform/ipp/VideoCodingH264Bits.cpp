// H.264 Exp-Golomb reader, CAVLC table builders and coefficient-block readers.
#include "platform/ipp/VideoCodingH264Bits.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace UMC {
namespace {

// Position over big-endian packed 32-bit words; the word after the current one may always be read.
// It works on its own copy of the caller's position (so that stores to the coefficient and level
// arrays cannot be taken to move it) and hands the position back when it goes.
struct WordPosition {
    WordPosition(Ipp32u*& wordOut, Ipp32s& offsetOut)
        : word(wordOut), offset(offsetOut), wordOut(wordOut), offsetOut(offsetOut)
    {
    }
    WordPosition(const WordPosition&) = delete;
    WordPosition& operator=(const WordPosition&) = delete;
    ~WordPosition()
    {
        wordOut = word;
        offsetOut = offset;
    }

    Ipp32u* word;
    Ipp32s offset;
    Ipp32u*& wordOut;
    Ipp32s& offsetOut;

    // The next n (1..32) bits, most significant first, without moving.
    Ipp32u peek(int n) const
    {
        const uint64_t both = (uint64_t(word[0]) << 32) | word[1];
        return static_cast<Ipp32u>((both << (31 - offset)) >> (64 - n));
    }
    void skip(int n)
    {
        offset -= n;
        if (offset < 0) {
            const int words = (31 - offset) >> 5;
            word += words;
            offset += 32 * words;
        }
    }
    Ipp32u read(int n)
    {
        if (n == 0)
            return 0;
        const Ipp32u v = peek(n);
        skip(n);
        return v;
    }
};

// Built table layout: [0] = root width, then the stages. An entry is 0 (no code), a leaf
// (bit 0 clear: bits 1..5 bits used in this stage, bits 6.. the value) or a link to the next
// stage (bit 0 set: bits 1..5 its width, bits 6.. its start).
constexpr Ipp32s kLeaf = 0;
constexpr Ipp32s kLink = 1;

Ipp32s makeEntry(Ipp32s kind, int bits, Ipp32s payload) { return (payload << 6) | (bits << 1) | kind; }

// Decodes one code; returns the value, or -1 with the position unchanged.
Ipp32s decodeCode(WordPosition& pos, const Ipp32s* table)
{
    const Ipp32u bits = pos.peek(32);
    int width = table[0];
    int start = 1;
    int used = 0;
    for (int stage = 0; stage < 8; ++stage) {
        const Ipp32u index = (bits << used) >> (32 - width);
        const Ipp32s e = table[start + index];
        if (e == 0)
            return -1;
        if ((e & 1) == kLeaf) {
            pos.skip(used + ((e >> 1) & 31));
            return e >> 6;
        }
        used += width;
        width = (e >> 1) & 31;
        start = e >> 6;
    }
    return -1;
}

constexpr int kFirstStageBits = 9;

IppStatus buildTable(const Ipp32s* d, int valuesPerCode, Ipp32s** ppTable)
{
    if (!ppTable)
        return ippStsNullPtrErr;
    *ppTable = nullptr;
    if (!d)
        return ippStsNullPtrErr;
    const int longest = d[0];
    const int stages = d[1];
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
    if (longest > widths[0])
        widths.push_back(longest - widths[0]);
    const int layoutStages = static_cast<int>(widths.size());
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
            const Ipp32s value = valuesPerCode == 2 ? (p[2] << 2) | p[1] : p[1];
            if (value < 0 || (valuesPerCode == 2 && (p[1] < 0 || p[1] > 3)))
                return ippStsBadArgErr;
            const Ipp32u aligned = code << (32 - len);
            int start = 1, used = 0, stage = 0;
            for (;;) {
                const int width = widths[stage];
                const Ipp32u index = (aligned << used) >> (32 - width);
                if (len <= used + width) {
                    const int bitsHere = len - used;
                    const Ipp32u span = 1u << (width - bitsHere);
                    for (Ipp32u i = 0; i < span; ++i) {
                        Ipp32s& e = t[start + index + i];
                        if (e != 0)
                            return ippStsBadArgErr; // not a prefix code
                        e = makeEntry(kLeaf, bitsHere, value);
                    }
                    break;
                }
                Ipp32s e = t[start + index];
                if (e == 0) {
                    if (stage + 1 >= layoutStages)
                        return ippStsBadArgErr;
                    const int next = widths[stage + 1];
                    e = makeEntry(kLink, next, static_cast<Ipp32s>(t.size()));
                    t[start + index] = e;
                    t.resize(t.size() + (size_t(1) << next), 0);
                } else if ((e & 1) == kLeaf) {
                    return ippStsBadArgErr;
                }
                used += width;
                start = e >> 6;
                ++stage;
            }
        }
    }
    if (*p != -1)
        return ippStsBadArgErr;
    Ipp32s* out = new (std::nothrow) Ipp32s[t.size()];
    if (!out)
        return ippStsNoMemErr;
    std::copy(t.begin(), t.end(), out);
    *ppTable = out;
    return ippStsNoErr;
}

// Longest level_prefix accepted: enough for every level of a 14-bit stream.
constexpr int kMaxLevelPrefix = 28;

struct BlockShape {
    int maxCoeffs;    // positions the block's coefficients may take
    int startIndex;   // first position (1 for AC blocks)
    int slots;        // slots written at the cursor
    const Ipp32s* place; // position -> slot
    int tokenTable;   // fixed coeff_token table, or -1 to select by nC
};

// Reads one residual block; writes the block's slots through *ppCoeffs when TotalCoeff > 0.
template <class Coeff>
IppStatus readBlock(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Coeff** ppCoeffs, Ipp32u nC,
                    const BlockShape& shape, const Ipp32s* const* coeffTokenTables,
                    const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables)
{
    if (!ppBitStream || !*ppBitStream || !pBitOffset || !pNumCoeff || !ppCoeffs || !*ppCoeffs || !runBeforeTables ||
        !totalZerosTables)
        return ippStsNullPtrErr;
    if (*pBitOffset < 0 || *pBitOffset > 31)
        return ippStsBadArgErr;
    *pNumCoeff = 0;
    WordPosition pos{*ppBitStream, *pBitOffset};

    int totalCoeff, trailingOnes;
    if (shape.tokenTable < 0 && nC >= 8) {
        const Ipp32u v = pos.read(6);
        if (v == 3) {
            totalCoeff = trailingOnes = 0;
        } else {
            totalCoeff = static_cast<int>(v >> 2) + 1;
            trailingOnes = static_cast<int>(v & 3);
            if (trailingOnes > totalCoeff)
                return ippStsVLCErr;
        }
    } else {
        // A fixed table comes alone in the array; otherwise nC picks one of the three.
        const int index = shape.tokenTable >= 0 ? 0 : (nC < 2 ? 0 : nC < 4 ? 1 : 2);
        const Ipp32s* table = coeffTokenTables ? coeffTokenTables[index] : nullptr;
        if (!table)
            return ippStsNullPtrErr;
        const Ipp32s v = decodeCode(pos, table);
        if (v < 0)
            return ippStsVLCErr;
        totalCoeff = v >> 2;
        trailingOnes = v & 3;
    }
    if (totalCoeff == 0)
        return ippStsNoErr;
    if (totalCoeff > shape.maxCoeffs)
        return ippStsVLCErr;

    int levels[16];
    int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
    for (int i = 0; i < totalCoeff; ++i) {
        if (i < trailingOnes) {
            levels[i] = pos.read(1) ? -1 : 1;
            continue;
        }
        const Ipp32u look = pos.peek(32);
        if (look == 0)
            return ippStsVLCErr;
        const int prefix = __builtin_clz(look);
        if (prefix > kMaxLevelPrefix)
            return ippStsVLCErr;
        pos.skip(prefix + 1);
        int suffixSize = suffixLength;
        if (prefix == 14 && suffixLength == 0)
            suffixSize = 4;
        else if (prefix >= 15)
            suffixSize = prefix - 3;
        int64_t levelCode = (int64_t(std::min(15, prefix)) << suffixLength) + pos.read(suffixSize);
        if (prefix >= 15 && suffixLength == 0)
            levelCode += 15;
        if (prefix >= 16)
            levelCode += (int64_t(1) << (prefix - 3)) - 4096;
        if (i == trailingOnes && trailingOnes < 3)
            levelCode += 2;
        const int64_t level = (levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
        levels[i] = static_cast<int>(std::clamp<int64_t>(level, INT_MIN / 2, INT_MAX / 2));
        if (suffixLength == 0)
            suffixLength = 1;
        if (std::abs(static_cast<long long>(level)) > (3ll << (suffixLength - 1)) && suffixLength < 6)
            ++suffixLength;
    }

    int totalZeros = 0;
    if (totalCoeff < shape.maxCoeffs) {
        const Ipp32s* table = totalZerosTables[totalCoeff];
        if (!table)
            return ippStsNullPtrErr;
        totalZeros = decodeCode(pos, table);
        if (totalZeros < 0 || totalCoeff + totalZeros > shape.maxCoeffs)
            return ippStsVLCErr;
    }

    int runs[16];
    int zerosLeft = totalZeros;
    for (int i = 0; i < totalCoeff - 1; ++i) {
        int run = 0;
        if (zerosLeft > 0) {
            const Ipp32s* table = runBeforeTables[std::min(zerosLeft, 15)];
            if (!table)
                return ippStsNullPtrErr;
            run = decodeCode(pos, table);
            if (run < 0 || run > zerosLeft)
                return ippStsVLCErr;
        }
        runs[i] = run;
        zerosLeft -= run;
    }
    runs[totalCoeff - 1] = zerosLeft;

    Coeff* out = *ppCoeffs;
    std::fill(out, out + shape.slots, Coeff(0));
    constexpr long long lo = sizeof(Coeff) == 2 ? SHRT_MIN : INT_MIN / 2;
    constexpr long long hi = sizeof(Coeff) == 2 ? SHRT_MAX : INT_MAX / 2;
    int position = shape.startIndex - 1;
    for (int i = totalCoeff - 1; i >= 0; --i) {
        position += runs[i] + 1;
        out[shape.place[position] & (shape.slots - 1)] = static_cast<Coeff>(std::clamp<long long>(levels[i], lo, hi));
    }
    *ppCoeffs = out + shape.slots;
    *pNumCoeff = static_cast<Ipp16s>(totalCoeff);
    return ippStsNoErr;
}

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
    const int start = maxCoeffs == 15 ? 1 : 0;
    const BlockShape shape{maxCoeffs, start, 16, scan, -1};
    return readBlock(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, nC, shape, coeffTokenTables, totalZerosTables,
                     runBeforeTables);
}

template <class Coeff>
IppStatus readChromaDc(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Coeff** ppCoeffs,
                       const Ipp32s* coeffTokenTable, const Ipp32s* const* totalZerosTables,
                       const Ipp32s* const* runBeforeTables, bool is422)
{
    if (!coeffTokenTable)
        return ippStsNullPtrErr;
    const Ipp32s* tokenTables[1] = {coeffTokenTable};
    const BlockShape shape = is422 ? BlockShape{8, 0, 8, H264ScanTableChromaDc422, 0} : BlockShape{4, 0, 4, kIdentity, 0};
    return readBlock(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, 0, shape, tokenTables, totalZerosTables,
                     runBeforeTables);
}

} // namespace

IppStatus DecodeExpGolombOne_H264(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp32s* pValue, Ipp32s isSigned)
{
    if (!ppBitStream || !*ppBitStream || !pBitOffset || !pValue)
        return ippStsNullPtrErr;
    if (*pBitOffset < 0 || *pBitOffset > 31)
        return ippStsBadArgErr;
    *pValue = 0;
    WordPosition pos{*ppBitStream, *pBitOffset};
    const Ipp32u look = pos.peek(32);
    if (look == 0) {
        pos.skip(32);
        return ippStsVLCErr;
    }
    const int zeros = __builtin_clz(look);
    pos.skip(zeros + 1);
    const uint64_t codeNum = (uint64_t(1) << zeros) - 1 + pos.read(zeros);
    if (isSigned) {
        const int64_t magnitude = static_cast<int64_t>((codeNum + 1) >> 1);
        *pValue = static_cast<Ipp32s>((codeNum & 1) ? magnitude : -magnitude);
        return ippStsNoErr;
    }
    if (codeNum > static_cast<uint64_t>(INT_MAX))
        return ippStsVLCErr;
    *pValue = static_cast<Ipp32s>(codeNum);
    return ippStsNoErr;
}

IppStatus BuildCAVLCRunLevelTable(const Ipp32s* description, Ipp32s** ppTable)
{
    return buildTable(description, 2, ppTable);
}

IppStatus BuildCAVLCTable(const Ipp32s* description, Ipp32s** ppTable)
{
    return buildTable(description, 1, ppTable);
}

void FreeCAVLCTable(Ipp32s* table) { delete[] table; }

Ipp32s DecodeCAVLCCode(Ipp32u** ppBitStream, Ipp32s* pBitOffset, const Ipp32s* table)
{
    if (!ppBitStream || !*ppBitStream || !pBitOffset || !table || *pBitOffset < 0 || *pBitOffset > 31)
        return -1;
    WordPosition pos{*ppBitStream, *pBitOffset};
    return decodeCode(pos, table);
}

IppStatus DecodeCAVLCCoeffs_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Ipp16s** ppCoeffs,
                               Ipp32u nC, Ipp16s maxCoeffs, const Ipp32s* const* coeffTokenTables,
                               const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables,
                               const Ipp32s* scan)
{
    return readCoeffs(ppBitStream, pBitOffset, pNumCoeff, ppCoeffs, nC, maxCoeffs, coeffTokenTables,
                      totalZerosTables, runBeforeTables, scan);
}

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
