#pragma once
// A segment decoder over hand-made per-macroblock arrays, read from bits written by the
// primitives' test bit writer.
#include <cstdint>
#include <vector>

#include "tests/h264/prims/WordBits.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/SegmentDecoder.h"

namespace h264_mb_test {

using BitWriter = h264test::WordBits;

// Per-macroblock arrays of a picture of w x h macroblocks and a segment decoder pointing at them.
struct Picture {
    Picture(int32_t w, int32_t h)
        : global(w * h), local(w * h), counts(48 * w * h), modes(16 * w * h), sd(nullptr)
    {
        sd.WidthMBs = w;
        sd.HeightMBs = h;
        sd.GlobalInfo = global.data();
        sd.LocalInfo = local.data();
        sd.CoeffCounts = counts.data();
        sd.IntraPredModes = modes.data();
    }
    // Makes mb the current macroblock at (x, y) of a slice starting at firstMb.
    void At(int32_t mb, int32_t firstMb = 0)
    {
        sd.CurrentMBAddr = mb;
        sd.MBX = mb % sd.WidthMBs;
        sd.MBY = mb / sd.WidthMBs;
        sd.FirstMBInSlice = firstMb;
        sd.CurMBInfo = &global[mb];
        sd.CurLocalInfo = &local[mb];
        sd.CurCoeffCounts = &counts[48 * mb];
        sd.UpdateNeighbourMBs();
        sd.DeriveNeighbourBlockLocations(1);
    }
    void Read(const BitWriter& bw)
    {
        bytes = static_cast<int32_t>((bw.size() + 7) / 8);
        words = bw.words(UMC::H264Bitstream::kPaddingBytes / 4 + 2);
        bitstream.Reset(words.data(), bytes);
        sd.Bitstream = &bitstream;
    }

    std::vector<UMC::GlobalMbInfo> global;
    std::vector<UMC::H264MacroblockLocalInfo> local;
    std::vector<uint8_t> counts;
    std::vector<int32_t> modes;
    UMC::H264SegmentDecoderMultiThreaded sd;
    std::vector<uint32_t> words;
    int32_t bytes = 0;
    UMC::H264Bitstream bitstream;
};

} // namespace h264_mb_test
