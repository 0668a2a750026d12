/*
 * Decodes H.263 motion vector differences and coefficient blocks, and provides the inverse
 * quantisation, inverse scan and edge filtering for reconstruction. A block passes from
 * ippiDecodeLevels_H263, which fills levels in scan order, through ippiQuantInvInter_H263 in
 * place, to ippiZigzagInv_H263, which puts them in block order; lastIndex bounds the work of the
 * last two. Both decoders leave the bit reader where it was when they meet an invalid code. The
 * edge filters work separately on pixels, with a strength looked up from the quantiser.
 */
#include "platform/ipp/VideoCodingH263.h"

#include <cstdlib>
#include <cstring>

#include "platform/ipp/VideoCodingRunLevel.h"
#include "platform/ipp/VideoCodingTables.h"

namespace {

const int kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7,
                           7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12};

inline Ipp8u Clip255(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Passes x through up to strength, ramps back down to 0 at twice strength and stays 0 beyond, so a
// large step, likely real picture content, is left alone. With strength 4, 3 stays 3, 6 gives 2, 9
// gives 0 and -6 gives -2.
inline int UpDownRamp(int x, int strength)
{
    const int a = std::abs(x);
    int m = a - 2 * (a - strength);
    if (a - strength < 0)
        m = a;
    if (m < 0)
        m = 0;
    return x < 0 ? -m : m;
}

// A B | C D across the edge, `step` apart.
inline void FilterEdge(Ipp8u* c, int step, int strength)
{
    // All four pixels are read before any is written. With A = B = 100, C = D = 108 and strength
    // 4, d and d1 are 3, lim is 1 and d2 is clamped from -2 to -1, giving 101, 103, 105, 107.
    const int A = c[-2 * step], B = c[-step], C = c[0], D = c[step];
    const int d = (A - 4 * B + 4 * C - D) / 8;
    const int d1 = UpDownRamp(d, strength);
    // The outer pixels move at most half as far as the inner ones, and not at all when the ramp
    // has returned 0.
    const int lim = std::abs(d1 / 2);
    int d2 = (A - D) / 4;
    d2 = d2 < -lim ? -lim : (d2 > lim ? lim : d2);
    c[-step] = Clip255(B + d1);
    c[0] = Clip255(C - d1);
    c[-2 * step] = Clip255(A - d2);
    c[step] = Clip255(D + d2);
}

// The advanced intra table: the codes of the inter table with their own meaning
// (code, length, last, run, level), in (last, run, level) order.
struct IntraCode {
    // The code value is right-aligned, with length giving its count of significant bits, leading
    // zeros included.
    Ipp16u bits;
    Ipp8u length, last, run, level;
};
const IntraCode kAdvancedIntraCodes[102] = {
    {0x2, 2, 0, 0, 1}, {0x6, 3, 0, 0, 2}, {0xe, 4, 0, 0, 3}, {0xc, 5, 0, 0, 4}, {0xd, 5, 0, 0, 5},
    {0x10, 6, 0, 0, 6}, {0x11, 6, 0, 0, 7}, {0x12, 6, 0, 0, 8}, {0x16, 7, 0, 0, 9}, {0x1b, 8, 0, 0, 10},
    {0x20, 9, 0, 0, 11}, {0x21, 9, 0, 0, 12}, {0x1a, 9, 0, 0, 13}, {0x1b, 9, 0, 0, 14}, {0x1c, 9, 0, 0, 15},
    {0x1d, 9, 0, 0, 16}, {0x1e, 9, 0, 0, 17}, {0x1f, 9, 0, 0, 18}, {0x23, 11, 0, 0, 19}, {0x22, 11, 0, 0, 20},
    {0x57, 12, 0, 0, 21}, {0x56, 12, 0, 0, 22}, {0x55, 12, 0, 0, 23}, {0x54, 12, 0, 0, 24}, {0x53, 12, 0, 0, 25},
    {0xf, 4, 0, 1, 1}, {0x14, 6, 0, 1, 2}, {0x14, 7, 0, 1, 3}, {0x1e, 8, 0, 1, 4}, {0xf, 10, 0, 1, 5},
    {0x21, 11, 0, 1, 6}, {0x50, 12, 0, 1, 7}, {0xb, 5, 0, 2, 1}, {0x15, 7, 0, 2, 2}, {0xe, 10, 0, 2, 3},
    {0x9, 10, 0, 2, 4}, {0x15, 6, 0, 3, 1}, {0x1d, 8, 0, 3, 2}, {0xd, 10, 0, 3, 3}, {0x51, 12, 0, 3, 4},
    {0x13, 6, 0, 4, 1}, {0x23, 9, 0, 4, 2}, {0x7, 11, 0, 4, 3}, {0x17, 7, 0, 5, 1}, {0x22, 9, 0, 5, 2},
    {0x52, 12, 0, 5, 3}, {0x1c, 8, 0, 6, 1}, {0xc, 10, 0, 6, 2}, {0x1f, 8, 0, 7, 1}, {0xb, 10, 0, 7, 2},
    {0x25, 9, 0, 8, 1}, {0xa, 10, 0, 8, 2}, {0x24, 9, 0, 9, 1}, {0x6, 11, 0, 9, 2}, {0x21, 10, 0, 10, 1},
    {0x20, 10, 0, 11, 1}, {0x8, 10, 0, 12, 1}, {0x20, 11, 0, 13, 1}, {0x7, 4, 1, 0, 1}, {0xc, 6, 1, 0, 2},
    {0x10, 7, 1, 0, 3}, {0x13, 8, 1, 0, 4}, {0x11, 9, 1, 0, 5}, {0x12, 9, 1, 0, 6}, {0x4, 10, 1, 0, 7},
    {0x27, 11, 1, 0, 8}, {0x26, 11, 1, 0, 9}, {0x5f, 12, 1, 0, 10}, {0xf, 6, 1, 1, 1}, {0x13, 9, 1, 1, 2},
    {0x5, 10, 1, 1, 3}, {0x25, 11, 1, 1, 4}, {0xe, 6, 1, 2, 1}, {0x14, 9, 1, 2, 2}, {0x24, 11, 1, 2, 3},
    {0xd, 6, 1, 3, 1}, {0x6, 10, 1, 3, 2}, {0x5e, 12, 1, 3, 3}, {0x11, 7, 1, 4, 1}, {0x7, 10, 1, 4, 2},
    {0x13, 7, 1, 5, 1}, {0x5d, 12, 1, 5, 2}, {0x12, 7, 1, 6, 1}, {0x5c, 12, 1, 6, 2}, {0x14, 8, 1, 7, 1},
    {0x5b, 12, 1, 7, 2}, {0x15, 8, 1, 8, 1}, {0x1a, 8, 1, 9, 1}, {0x19, 8, 1, 10, 1}, {0x18, 8, 1, 11, 1},
    {0x17, 8, 1, 12, 1}, {0x16, 8, 1, 13, 1}, {0x19, 9, 1, 14, 1}, {0x15, 9, 1, 15, 1}, {0x16, 9, 1, 16, 1},
    {0x18, 9, 1, 17, 1}, {0x17, 9, 1, 18, 1}, {0x4, 11, 1, 19, 1}, {0x5, 11, 1, 20, 1}, {0x58, 12, 1, 21, 1},
    {0x59, 12, 1, 22, 1}, {0x5a, 12, 1, 23, 1},
};

// Maps the next 12 bits of the stream straight to an entry; 12 is the longest code length in the
// table. Windows that match neither a code nor the escape stay all zero.
struct AdvancedIntraTable {
    IppRunLevelEntry lookup[4096];
    AdvancedIntraTable()
    {
        for (auto& e : lookup)
            e = {0, 0, 0, 0};
        for (const IntraCode& c : kAdvancedIntraCodes) {
            // A short code owns every window that starts with it. The 3-bit code 0x6 has shift 9
            // and fills the 512 slots 0xC00..0xDFF.
            const int shift = 12 - c.length;
            for (int i = 0; i < (1 << shift); ++i)
                lookup[(c.bits << shift) | i] = {c.last, c.run, c.level, c.length};
        }
        // Run 255 marks the escape, as the runs in the table stop at 23.
        for (int i = 0; i < 32; ++i)
            lookup[(0x3 << 5) | i] = {0, 255, 0, 7}; // escape 0000011
    }
};

const IppRunLevelEntry* AdvancedIntraLookup()
{
    // Built on the first call and shared read-only afterwards.
    static const AdvancedIntraTable t;
    return t.lookup;
}

inline int Clip2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

} // namespace

IppStatus ippiDecodeMVD_H263(IppBitReader& bs, int* value)
{
    const Ipp32u w = ippPeekBits(bs, 12);
    const IppMvdEntry e = ippMvdLookup()[w];
    // Nothing has been consumed yet, so an error leaves the reader at the start of the code.
    // Windows 0 and 1, with eleven leading zeros, are rejected whatever their entry holds.
    if (w < 2 || e.magnitude < 0)
        return ippStsVLCErr;
    ippSkipBits(bs, e.length);
    int m = e.magnitude;
    // A sign bit follows only a nonzero magnitude; reading one after zero would take a bit of the
    // next code.
    if (m && ippReadBit(bs))
        m = -m;
    *value = m;
    return ippStsNoErr;
}

int ippiDeblockingStrength_H263(int quant) { return kStrength[quant < 0 ? 0 : (quant > 31 ? 31 : quant)]; }

// src points at the first row below the edge; the filter changes two rows on either side over
// eight columns.
void ippiFilterDeblockingHorEdge_H263_8u_C1IR(Ipp8u* src, int srcStep, int quant)
{
    const int strength = ippiDeblockingStrength_H263(quant);
    for (int x = 0; x < 8; ++x)
        FilterEdge(src + x, srcStep, strength);
}

// src points at the first pixel right of the edge, so two pixels on either side change in each of
// eight rows.
void ippiFilterDeblockingVerEdge_H263_8u_C1IR(Ipp8u* src, int srcStep, int quant)
{
    const int strength = ippiDeblockingStrength_H263(quant);
    for (int y = 0; y < 8; ++y)
        FilterEdge(src + y * srcStep, 1, strength);
}

IppStatus ippiDecodeLevels_H263(IppBitReader& bs, Ipp16s* levels, int* lastIndex, int start,
                                const IppH263CoefOptions& options)
{
    // The copy lets a failed block rewind the reader. Only the reader is restored: levels and
    // *lastIndex may hold a partial result.
    const IppBitReader saved = bs;
    std::memset(levels, 0, 64 * sizeof(Ipp16s));
    *lastIndex = start;
    const IppRunLevelEntry* lut = options.intraTable ? AdvancedIntraLookup() : ippCoefLookup(ippCoefInter);
    const IppRunLevelEscape escape = options.modifiedQuant ? IppRunLevelEscape::H263Extended : IppRunLevelEscape::H263;
    if (ippReadRunLevelBlock(bs, lut, ippCoefInter, escape, start, lastIndex,
                             [&](int i, int level) { levels[i] = static_cast<Ipp16s>(level); }))
        return ippStsNoErr;
    bs = saved;
    return ippStsVLCErr;
}

void ippiQuantInvInter_H263(Ipp16s* levels, int lastIndex, int quant, bool)
{
    for (int i = 0; i <= lastIndex && i < 64; ++i) {
        const int l = levels[i];
        // Zero must stay zero; the formula below would turn it into a nonzero value.
        if (!l)
            continue;
        const int a = std::abs(l);
        // Subtracting 1 for an even quantiser makes the magnitude odd in both cases: level 3 gives
        // 35 with quant 5 and 27 with quant 4. The sign is put back before clipping to
        // -2048..2047.
        const int v = quant * (2 * a + 1) - ((quant & 1) ? 0 : 1);
        const int r = l < 0 ? -v : v;
        levels[i] = static_cast<Ipp16s>(Clip2048(r));
    }
}

void ippiZigzagInv_H263(const Ipp16s* levels, Ipp16s* block, int lastIndex, const Ipp8u* scan)
{
    // The block is cleared first, so it must not share storage with levels. lastIndex is
    // inclusive; a negative one leaves the block all zero.
    std::memset(block, 0, 64 * sizeof(Ipp16s));
    for (int i = 0; i <= lastIndex && i < 64; ++i)
        block[scan[i]] = levels[i];
}
