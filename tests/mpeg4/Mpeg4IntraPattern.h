#pragma once
// Test support: an I-VOP of DC-only blocks whose luma is a known pattern of flat 8x8 blocks
// (chroma flat at 128). Each DC level is written as the difference from the predictor that
// the standard's DC prediction chooses, so the decoded samples are known without decoding.
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/mpeg4/Mpeg4Writer.h"

namespace mpeg4test {

// Luma samples of the pattern (quantiser 8: dc_scaler 16, a block at level L is 2 L flat).
struct LumaPattern {
    int width = 0, height = 0;
    std::vector<int> level; // per 8x8 block, raster order
    int At(int x, int y) const { return 2 * level[static_cast<size_t>((y / 8) * (width / 8) + x / 8)]; }
};

// A DC differential of the intra DC VLC (dct_dc_size, then the value; sizes up to 8).
inline void WriteDcDifferential(BitWriter& w, int diff, bool chroma)
{
    static const char* const kLuma[9] = {"011", "11", "10", "010", "001", "0001", "00001", "000001", "0000001"};
    static const char* const kChroma[9] = {"11", "10", "01", "001", "0001", "00001", "000001", "0000001", "00000001"};
    int size = 0;
    while ((std::abs(diff) >> size) != 0)
        ++size;
    w.Bits(chroma ? kChroma[size] : kLuma[size]);
    if (size)
        w.Put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

// The macroblocks of an I-VOP (quantiser 8, intra_dc_vlc_thr 0, one packet) of the given
// size whose luma block (bx, by) has DC level level(bx, by) (0 to 127). Chroma is flat unless
// chromaStep gives the DC differential of macroblock (mx, my) in plane 1 or 2 (its samples
// are then not part of the pattern).
inline LumaPattern WriteIntraPattern(BitWriter& w, int width, int height, const std::function<int(int, int)>& level,
                                     const std::function<int(int, int, int)>& chromaStep = nullptr)
{
    LumaPattern p;
    p.width = width, p.height = height;
    const int bw = width / 8, bh = height / 8;
    p.level.resize(static_cast<size_t>(bw * bh));
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
            p.level[static_cast<size_t>(by * bw + bx)] = level(bx, by);
    // Neighbours outside the VOP count as level 64 (1024 / 16).
    auto at = [&](int bx, int by) { return bx < 0 || by < 0 ? 64 : p.level[static_cast<size_t>(by * bw + bx)]; };
    for (int my = 0; my < height / 16; ++my)
        for (int mx = 0; mx < width / 16; ++mx) {
            w.Put(1, 1);   // MCBPC: intra, no chroma coded
            w.Put(0, 1);   // ac_pred_flag
            w.Put(0x3, 4); // CBPY: no luma coded
            for (int b = 0; b < 4; ++b) {
                const int bx = 2 * mx + (b & 1), by = 2 * my + (b >> 1);
                const int a = at(bx - 1, by), corner = at(bx - 1, by - 1), c = at(bx, by - 1);
                const int predicted = std::abs(a - corner) < std::abs(corner - c) ? c : a;
                WriteDcDifferential(w, at(bx, by) - predicted, false);
            }
            for (int plane = 1; plane <= 2; ++plane)
                WriteDcDifferential(w, chromaStep ? chromaStep(mx, my, plane) : 0, true);
        }
    return p;
}

} // namespace mpeg4test
