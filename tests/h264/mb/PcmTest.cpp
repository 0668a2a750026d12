// I_PCM macroblocks: samples read after the byte alignment, records, and their copy into the picture.
#include <gtest/gtest.h>

#include <vector>

#include "tests/h264/mb/MbTestSupport.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/mb/MBDecoder.h"
#include "umc/h264/mb/MBReconstructor.h"

using namespace UMC;
using h264_mb_test::BitWriter;
using h264_mb_test::Picture;

namespace {

using Decoder = MBDecoder<int16_t, uint8_t, uint8_t, 1, 0, 0>;
using Reconstructor = MBReconstructor<int16_t, uint8_t, uint8_t, 1, 0, 0>;

TEST(Pcm, SamplesFollowTheAlignmentAndLandInThePicture)
{
    // lead: bits read before mb_type, so that mb_type ends inside a byte (skip) or on a byte
    // boundary (lead 7: 7 + 9 bits, nothing skipped).
    for (int lead : {0, 3, 7}) {
        Picture pic(2, 1);
        H264PicParamSet pps;
        pic.sd.PPS = &pps;
        pic.sd.CurrentQP = 31;
        pic.sd.SliceNumber = 1;
        std::vector<uint8_t> y(32 * 16, 9), uv(16 * 8, 9), v(16 * 8, 9);
        pic.sd.PlaneY = y.data();
        pic.sd.PlaneU = uv.data();
        pic.sd.PlaneV = v.data();
        pic.sd.LumaPitch = 32;
        pic.sd.ChromaPitch = 16;
        alignas(16) uint8_t buffer[1024];
        BitWriter bw;
        bw.put(0, lead);
        bw.ue(25); // I_PCM
        const int used = lead + 9;
        bw.put(0x7F, (8 - used % 8) % 8); // pcm_alignment bits (value not checked)
        std::vector<uint8_t> samples(384);
        for (int i = 0; i < 384; ++i) {
            samples[i] = static_cast<uint8_t>(i * 37 + lead);
            bw.put(samples[i], 8);
        }
        bw.ue(0); // the next macroblock's mb_type
        pic.Read(bw);
        if (lead)
            pic.bitstream.GetBits(lead);
        pic.sd.CoeffWritePtr = pic.sd.CoeffReadPtr = buffer;
        pic.At(1);
        Decoder::DecodeMacroblock_ISlice_CAVLC(&pic.sd);
        EXPECT_EQ(pic.global[1].mbType, MBTYPE_PCM);
        EXPECT_EQ(pic.local[1].qp, 0);
        EXPECT_EQ(pic.sd.CurrentQP, 31); // the next macroblock predicts from the QP before
        EXPECT_EQ(pic.local[1].lumaCodedMask, 0x1FFFFu);
        EXPECT_EQ(pic.local[1].cbCodedMask, 0x1Fu);
        for (int b = 0; b < 48; ++b)
            EXPECT_EQ(pic.counts[48 + b], 16);
        EXPECT_EQ(pic.sd.CoeffWritePtr - buffer, 384);
        EXPECT_EQ(pic.bitstream.GetVLCElementU(), 0u) << "position after the samples, lead " << lead;
        pic.sd.MBX = 1;
        pic.sd.MBY = 0;
        Reconstructor::ReconstructMacroblock_ISlice(&pic.sd);
        EXPECT_EQ(pic.sd.CoeffReadPtr - buffer, 384);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                EXPECT_EQ(y[r * 32 + 16 + c], samples[r * 16 + c]);
                EXPECT_EQ(y[r * 32 + c], 9); // the left macroblock is untouched
            }
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(uv[r * 16 + 8 + c], samples[256 + r * 8 + c]);
                EXPECT_EQ(v[r * 16 + 8 + c], samples[320 + r * 8 + c]);
            }
    }
}

} // namespace
