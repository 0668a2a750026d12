#include "platform/ipp/VideoCodingVlc.h"

#include <cstring>

#include "platform/ipp/VideoCodingTables.h"

namespace {

inline int Clip2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

struct RunLevel {
    int last, run, level; // level signed
};

// One run-level event of the MPEG-4 syntax (three escape modes) or, with shortHeader,
// of H.263 (one fixed-length escape).
bool ReadRunLevel(IppBitReader& bs, const IppRunLevelEntry* lut, IppCoefTable table, bool shortHeader, RunLevel& out)
{
    // One look at 13 bits serves the common case: a code of up to 12 bits and its sign.
    const Ipp32u peek = ippPeekBits(bs, 13);
    IppRunLevelEntry e = lut[peek >> 1];
    if (e.length == 0)
        return false;
    if (e.run != 255) {
        ippSkipBits(bs, e.length + 1);
        const int sign = static_cast<int>((peek >> (12 - e.length)) & 1);
        out = {e.last, e.run, sign ? -e.level : e.level};
        return true;
    }
    ippSkipBits(bs, 7);
    if (shortHeader) {
        out.last = static_cast<int>(ippReadBits(bs, 1));
        out.run = static_cast<int>(ippReadBits(bs, 6));
        const int level = static_cast<int8_t>(ippReadBits(bs, 8));
        if (level == 0)
            return false;
        out.level = level;
        return true;
    }
    if (ippReadBit(bs) == 0) {
        e = lut[ippPeekBits(bs, 12)];
        if (e.length == 0 || e.run == 255)
            return false;
        ippSkipBits(bs, e.length);
        const int sign = static_cast<int>(ippReadBit(bs));
        const int level = e.level + ippCoefMaxLevel(table, e.last, e.run);
        out = {e.last, e.run, sign ? -level : level};
        return true;
    }
    if (ippReadBit(bs) == 0) {
        e = lut[ippPeekBits(bs, 12)];
        if (e.length == 0 || e.run == 255)
            return false;
        ippSkipBits(bs, e.length);
        const int sign = static_cast<int>(ippReadBit(bs));
        const int run = e.run + ippCoefMaxRun(table, e.last, e.level) + 1;
        out = {e.last, run, sign ? -e.level : e.level};
        return true;
    }
    out.last = static_cast<int>(ippReadBits(bs, 1));
    out.run = static_cast<int>(ippReadBits(bs, 6));
    if (ippReadBit(bs) != 1)
        return false;
    int level = static_cast<int>(ippReadBits(bs, 12));
    if (level & 0x800)
        level -= 0x1000;
    if (ippReadBit(bs) != 1)
        return false;
    if (level == 0)
        return false;
    out.level = level;
    return true;
}

inline uint64_t Load64(const Ipp8u* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The common event (a code of up to 12 bits and its sign) from a 64-bit window, when at
// least 8 bytes of data remain; false sends the caller to the general reader.
inline bool FastRunLevel(IppBitReader& bs, const IppRunLevelEntry* lut, RunLevel& out)
{
    if (bs.end - bs.readPos < 8)
        return false;
    const uint64_t w = Load64(bs.readPos) << bs.bitOffset;
    const IppRunLevelEntry e = lut[w >> 52];
    if (e.length == 0 || e.run == 255)
        return false;
    const int sign = static_cast<int>((w >> (63 - e.length)) & 1);
    const int bits = bs.bitOffset + e.length + 1;
    bs.readPos += bits >> 3;
    bs.bitOffset = bits & 7;
    out = {e.last, e.run, sign ? -e.level : e.level};
    return true;
}

// Reads events from scan index `start` until last; calls put(rasterIndex, level).
template <class Put>
bool ReadBlock(IppBitReader& bs, IppCoefTable table, bool shortHeader, const Ipp8u* scan, int start, int* lastIndex,
               Put put)
{
    const IppRunLevelEntry* lut = ippCoefLookup(table);
    int i = start;
    for (;;) {
        RunLevel rl;
        if (!FastRunLevel(bs, lut, rl) && !ReadRunLevel(bs, lut, table, shortHeader, rl))
            return false;
        i += rl.run;
        if (i > 63)
            return false;
        put(scan[i], rl.level);
        if (rl.last) {
            *lastIndex = i;
            return true;
        }
        ++i;
        if (ippBitsExhausted(bs))
            return false;
    }
}

inline int DequantH263(int level, int quant)
{
    const int a = level < 0 ? -level : level;
    int v = quant * (2 * a + 1) - ((quant & 1) ? 0 : 1);
    return Clip2048(level < 0 ? -v : v);
}

} // namespace

void ippiQuantSpecInit(IppQuantSpec& spec, const Ipp8u* matrix)
{
    if (matrix) {
        spec.method = 1;
        std::memcpy(spec.matrix, matrix, 64);
    } else {
        spec.method = 0;
        std::memset(spec.matrix, 16, 64);
    }
}

IppStatus ippiDecodeDCIntra_MPEG4(IppBitReader& bs, Ipp16s* dc, bool chroma)
{
    // dct_dc_size: count the code from its leading zeros.
    const Ipp32u w = ippPeekBits(bs, 13);
    int size = -1, len = 0;
    if (!chroma) {
        if ((w >> 11) == 3) { size = 1; len = 2; }
        else if ((w >> 11) == 2) { size = 2; len = 2; }
        else if ((w >> 10) == 3) { size = 0; len = 3; }
        else if ((w >> 10) == 2) { size = 3; len = 3; }
        else if ((w >> 10) == 1) { size = 4; len = 3; }
        else {
            for (int n = 4; n <= 11; ++n)
                if ((w >> (13 - n)) == 1) { size = n + 1; len = n; break; }
        }
    } else {
        if ((w >> 11) == 3) { size = 0; len = 2; }
        else if ((w >> 11) == 2) { size = 1; len = 2; }
        else if ((w >> 11) == 1) { size = 2; len = 2; }
        else {
            for (int n = 3; n <= 12; ++n)
                if ((w >> (13 - n)) == 1) { size = n; len = n; break; }
        }
    }
    if (size < 0 || size > 12)
        return ippStsVLCErr;
    ippSkipBits(bs, len);
    int v = 0;
    if (size > 0) {
        v = static_cast<int>(ippReadBits(bs, size));
        if ((v >> (size - 1)) == 0)
            v -= (1 << size) - 1;
        if (size > 8 && ippReadBit(bs) != 1)
            return ippStsVLCErr;
    }
    *dc = static_cast<Ipp16s>(v);
    return ippStsNoErr;
}

IppStatus ippiDecodeCoefsIntra_MPEG4(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool dcDecoded, int scan)
{
    const Ipp16s dc = coef[0];
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    if (dcDecoded)
        coef[0] = dc;
    *lastIndex = 0;
    const Ipp8u* order = ippScanOrder(scan);
    const bool ok = ReadBlock(bs, ippCoefIntra, false, order, dcDecoded ? 1 : 0, lastIndex,
                              [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(Clip2048(level)); });
    return ok ? ippStsNoErr : ippStsVLCErr;
}

IppStatus ippiDecodeCoefsInter_MPEG4(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool alternateVertical,
                                     const IppQuantSpec& spec, int quant)
{
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    *lastIndex = 0;
    const Ipp8u* order = alternateVertical ? ippAlternateVerticalScan : ippZigzagScan;
    bool ok;
    if (spec.method == 0) {
        ok = ReadBlock(bs, ippCoefInter, false, order, 0, lastIndex,
                       [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(DequantH263(level, quant)); });
        return ok ? ippStsNoErr : ippStsVLCErr;
    }
    int sum = 0;
    ok = ReadBlock(bs, ippCoefInter, false, order, 0, lastIndex, [&](int pos, int level) {
        const int a = level < 0 ? -level : level;
        int v = ((2 * a + 1) * spec.matrix[pos] * quant) >> 4;
        v = Clip2048(level < 0 ? -v : v);
        coef[pos] = static_cast<Ipp16s>(v);
        sum ^= v;
    });
    if (!ok)
        return ippStsVLCErr;
    if ((sum & 1) == 0) {
        coef[63] ^= 1;
        if (*lastIndex < 63 && coef[63])
            *lastIndex = 63;
    }
    return ippStsNoErr;
}

IppStatus ippiDecodeCoefsIntra_H263(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool coded, int quant)
{
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    *lastIndex = 0;
    int dc = static_cast<int>(ippReadBits(bs, 8));
    if (dc == 0 || dc == 128)
        return ippStsVLCErr;
    if (dc == 255)
        dc = 128;
    coef[0] = static_cast<Ipp16s>(dc * 8);
    if (!coded)
        return ippStsNoErr;
    const bool ok = ReadBlock(bs, ippCoefInter, true, ippZigzagScan, 1, lastIndex,
                              [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(DequantH263(level, quant)); });
    return ok ? ippStsNoErr : ippStsVLCErr;
}

IppStatus ippiDecodeCoefsInter_H263(IppBitReader& bs, Ipp16s* coef, int* lastIndex, int quant)
{
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    *lastIndex = 0;
    const bool ok = ReadBlock(bs, ippCoefInter, true, ippZigzagScan, 0, lastIndex,
                              [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(DequantH263(level, quant)); });
    return ok ? ippStsNoErr : ippStsVLCErr;
}

void ippiQuantInvIntra_MPEG4(Ipp16s* coef, const IppQuantSpec& spec, int quant, int dcScaler)
{
    if (spec.method == 0) {
        coef[0] = static_cast<Ipp16s>(Clip2048(coef[0] * dcScaler));
        for (int i = 1; i < 64; ++i)
            if (coef[i])
                coef[i] = static_cast<Ipp16s>(DequantH263(coef[i], quant));
        return;
    }
    int sum = coef[0] = static_cast<Ipp16s>(Clip2048(coef[0] * dcScaler));
    for (int i = 1; i < 64; ++i) {
        if (!coef[i])
            continue;
        const int l = coef[i];
        const int a = l < 0 ? -l : l;
        int v = (2 * a * spec.matrix[i] * quant) >> 4;
        v = Clip2048(l < 0 ? -v : v);
        coef[i] = static_cast<Ipp16s>(v);
        sum ^= v;
    }
    if ((sum & 1) == 0)
        coef[63] ^= 1;
}
