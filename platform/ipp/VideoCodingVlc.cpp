/*
 * Turns the bits of MPEG-4 Part 2 and H.263 blocks into 64 raster-order coefficients. The block
 * decoders clear the block, then let a run-level reader hand each level to a small callback that
 * stores it through the scan table. Inter and H.263 callbacks dequantise on the spot, while the
 * MPEG-4 intra decoder stores plain levels that ippiQuantInvIntra_MPEG4 must scale afterwards,
 * once coefficient 0 holds the DC level. On an error status the block may already be partly
 * filled.
 */
#include "platform/ipp/VideoCodingVlc.h"

#include <cstring>

#include "platform/ipp/VideoCodingRunLevel.h"
#include "platform/ipp/VideoCodingRvlc.h"
#include "platform/ipp/VideoCodingTables.h"
#include "platform/ipp/VideoCodingVlcKernels.h"

namespace {

// A plain bool read by each intra dequantisation, so change it only while no other thread is
// dequantising.
bool g_vectorForm = true;

bool HasSse41()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    return has;
}

inline int Clip2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

// The shared reader with levels put at their raster positions through `scan`.
template <class Put>
bool ReadBlock(IppBitReader& bs, IppCoefTable table, IppRunLevelEscape escape, const Ipp8u* scan, int start,
               int* lastIndex, Put put)
{
    return ippReadRunLevelBlock(bs, ippCoefLookup(table), table, escape, start, lastIndex,
                                [&](int i, int level) { put(scan[i], level); });
}

// MPEG-4 texture: the ordinary or the reversible codes.
template <class Put>
bool ReadMpeg4Block(IppBitReader& bs, IppCoefTable table, bool reversible, const Ipp8u* scan, int start,
                    int* lastIndex, Put put)
{
    if (reversible)
        return ippReadRvlcBlock(bs, table, start, lastIndex, [&](int i, int level) { put(scan[i], level); });
    return ReadBlock(bs, table, IppRunLevelEscape::Mpeg4, scan, start, lastIndex, put);
}

// The magnitude is quant * (2a + 1), less 1 for an even quant, which makes it odd before clipping:
// level -3 with quant 4 gives -(4 * 7 - 1) = -27. Level 0 would not give 0, so callers must pass
// non-zero levels only.
inline int DequantH263(int level, int quant)
{
    const int a = level < 0 ? -level : level;
    int v = quant * (2 * a + 1) - ((quant & 1) ? 0 : 1);
    return Clip2048(level < 0 ? -v : v);
}

} // namespace

void ippiQuantSpecInit(IppQuantSpec& spec, const Ipp8u* matrix)
{
    // The matrix must hold 64 weights in raster order, because the dequantisers index it after the
    // scan mapping.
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
            // Longer codes are n - 1 zeros and a one, so 0001 is size 5. Thirteen bits without a
            // match leave size at -1, and the call fails with nothing skipped.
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
        // A leading 0 bit marks a negative value: with size 3, 101 is 5 and 010 is 2 - 7 = -5.
        if ((v >> (size - 1)) == 0)
            v -= (1 << size) - 1;
        if (size > 8 && ippReadBit(bs) != 1)
            return ippStsVLCErr;
    }
    *dc = static_cast<Ipp16s>(v);
    return ippStsNoErr;
}

IppStatus ippiDecodeCoefsIntra_MPEG4(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool dcDecoded, int scan,
                                     bool reversible)
{
    // Clearing the block would wipe a DC the caller has already put there, so it is saved first.
    const Ipp16s dc = coef[0];
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    if (dcDecoded)
        coef[0] = dc;
    *lastIndex = 0;
    const Ipp8u* order = ippScanOrder(scan);
    const bool ok = ReadMpeg4Block(bs, ippCoefIntra, reversible, order, dcDecoded ? 1 : 0, lastIndex,
                                   [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(Clip2048(level)); });
    return ok ? ippStsNoErr : ippStsVLCErr;
}

IppStatus ippiDecodeCoefsInter_MPEG4(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool alternateVertical,
                                     const IppQuantSpec& spec, int quant, bool reversible)
{
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    *lastIndex = 0;
    const Ipp8u* order = alternateVertical ? ippAlternateVerticalScan : ippZigzagScan;
    bool ok;
    if (spec.method == 0) {
        ok = ReadMpeg4Block(bs, ippCoefInter, reversible, order, 0, lastIndex,
                            [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(DequantH263(level, quant)); });
        return ok ? ippStsNoErr : ippStsVLCErr;
    }
    int sum = 0;
    ok = ReadMpeg4Block(bs, ippCoefInter, reversible, order, 0, lastIndex, [&](int pos, int level) {
        const int a = level < 0 ? -level : level;
        // The shift works on the magnitude and the sign follows, so results truncate towards zero:
        // level -2, weight 17, quant 3 gives 255 >> 4 = 15, then -15, where shifting -255 would
        // give -16.
        int v = ((2 * a + 1) * spec.matrix[pos] * quant) >> 4;
        v = Clip2048(level < 0 ? -v : v);
        coef[pos] = static_cast<Ipp16s>(v);
        sum ^= v;
    });
    if (!ok)
        return ippStsVLCErr;
    // The low bit of the XOR is the parity of the coefficient sum. An even sum toggles the low bit
    // of coefficient 63, and lastIndex must follow if that makes it non-zero.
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
    // Code 255 stands for 128, whose own code is rejected above, so coefficient 0 becomes 1024.
    if (dc == 255)
        dc = 128;
    coef[0] = static_cast<Ipp16s>(dc * 8);
    if (!coded)
        return ippStsNoErr;
    const bool ok = ReadBlock(bs, ippCoefInter, IppRunLevelEscape::ShortHeader, ippZigzagScan, 1, lastIndex,
                              [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(DequantH263(level, quant)); });
    return ok ? ippStsNoErr : ippStsVLCErr;
}

IppStatus ippiDecodeCoefsInter_H263(IppBitReader& bs, Ipp16s* coef, int* lastIndex, int quant)
{
    std::memset(coef, 0, 64 * sizeof(Ipp16s));
    *lastIndex = 0;
    const bool ok = ReadBlock(bs, ippCoefInter, IppRunLevelEscape::ShortHeader, ippZigzagScan, 0, lastIndex,
                              [&](int pos, int level) { coef[pos] = static_cast<Ipp16s>(DequantH263(level, quant)); });
    return ok ? ippStsNoErr : ippStsVLCErr;
}

void ippiQuantInv_SetVectorForm(bool on)
{
    g_vectorForm = on;
}

void ippiQuantInvIntra_MPEG4(Ipp16s* coef, const IppQuantSpec& spec, int quant, int dcScaler)
{
    // A quant outside 0..127 takes the plain path. A null matrix tells the kernel to use the H.263
    // method.
    if (g_vectorForm && quant >= 0 && quant <= 127 && HasSse41()) {
        ippiQuantInvIntra_Sse41(coef, spec.method == 0 ? nullptr : spec.matrix, quant,
                                static_cast<Ipp16s>(Clip2048(coef[0] * dcScaler)));
        return;
    }
    if (spec.method == 0) {
        coef[0] = static_cast<Ipp16s>(Clip2048(coef[0] * dcScaler));
        for (int i = 1; i < 64; ++i)
            if (coef[i])
                coef[i] = static_cast<Ipp16s>(DequantH263(coef[i], quant));
        return;
    }
    // The parity starts from the scaled DC, so mismatch control covers the whole block.
    int sum = coef[0] = static_cast<Ipp16s>(Clip2048(coef[0] * dcScaler));
    for (int i = 1; i < 64; ++i) {
        if (!coef[i])
            continue;
        const int l = coef[i];
        const int a = l < 0 ? -l : l;
        // Unlike the inter rule there is no + 1: level 3, weight 16, quant 5 gives 480 >> 4 = 30.
        int v = (2 * a * spec.matrix[i] * quant) >> 4;
        v = Clip2048(l < 0 ? -v : v);
        coef[i] = static_cast<Ipp16s>(v);
        sum ^= v;
    }
    // No last index is reported here, so callers must allow for coefficient 63 becoming non-zero.
    if ((sum & 1) == 0)
        coef[63] ^= 1;
}
