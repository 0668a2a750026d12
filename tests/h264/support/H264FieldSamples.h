#pragma once
// Test-support choices shared by the hand-built stream writers: a small deterministic sequence
// for reference indices, vector differences and coefficients, and I_PCM samples of any depth.
#include <cstdint>

#include "tests/h264/support/H264BitWriter.h"

namespace h264_test {
namespace fields {

// A small deterministic sequence for reference indices and vector differences.
struct Sequence {
    uint32_t state;
    int Next(int range) // 0 .. range - 1
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<uint32_t>(range));
    }
    int Mvd() { return Next(25) - 12; }
};

// The top 8 bits of I_PCM sample i (raster order) of a macroblock's luma, and of its 128 chroma
// samples (Cb then Cr, 4:2:0).
inline uint32_t PcmLuma(int i, int seed)
{
    const int x = i % 16, y = i / 16;
    return static_cast<uint32_t>(x * 11 + y * 7 + ((x * y + seed) % 23) * 5 + seed * 37) & 0xFF;
}
inline uint32_t PcmChroma(int i, int seed) { return static_cast<uint32_t>(50 + ((i * 13 + seed * 29) % 150)); }

// The samples of an I_PCM macroblock; a monochrome one has no chroma samples.
inline void WritePcm(BitWriter& w, int seed, int bitDepth, bool chroma = true)
{
    const int extra = bitDepth - 8;
    w.AlignZero();
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = PcmLuma(i, seed);
        w.Bits((v << extra) | ((v * 7u) & ((1u << extra) - 1)), bitDepth);
    }
    for (int i = 0; chroma && i < 128; ++i) {
        const uint32_t v = PcmChroma(i, seed);
        w.Bits((v << extra) | ((v * 5u) & ((1u << extra) - 1)), bitDepth);
    }
}

} // namespace fields
} // namespace h264_test
