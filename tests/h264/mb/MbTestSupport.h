#pragma once
// A segment decoder over hand-made per-macroblock arrays, and a bit writer whose output the
// decoder's bit reader takes (big-endian 32-bit words followed by zero padding).
#include <cstdint>
#include <vector>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/SegmentDecoder.h"

namespace h264_mb_test {

class BitWriter {
public:
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            bitsOut.push_back((value >> i) & 1u);
    }
    void PutUE(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        Put(0, len);
        Put(static_cast<uint32_t>(x), len + 1);
    }
    void PutSE(int32_t v) { PutUE(v > 0 ? 2 * v - 1 : -2 * v); }
    // Packed words for H264Bitstream::Reset, with the reader's padding.
    std::vector<uint32_t> Words(int32_t* bytes) const
    {
        *bytes = static_cast<int32_t>((bitsOut.size() + 7) / 8);
        std::vector<uint32_t> w((*bytes + UMC::H264Bitstream::kPaddingBytes) / 4 + 2, 0);
        for (size_t i = 0; i < bitsOut.size(); ++i)
            if (bitsOut[i])
                w[i / 32] |= 1u << (31 - i % 32);
        return w;
    }

private:
    std::vector<uint8_t> bitsOut;
};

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
        words = bw.Words(&bytes);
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
