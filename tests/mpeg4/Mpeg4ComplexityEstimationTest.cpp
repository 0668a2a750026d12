// VOPs that carry complexity estimates: the layer's definition is kept, each VOP's
// estimates are read (and used by nothing), and the pictures are those of the same
// stream without estimates.
#include <gtest/gtest.h>

#include <vector>

#include "tests/mpeg4/Mpeg4StreamUtil.h"
#include "tests/mpeg4/Mpeg4Writer.h"
#include "umc/mpeg4/Mpeg4State.h"

using namespace UMC;
using namespace mpeg4test;

namespace {

// Flag indices of the layer definition, in header order.
enum Flag {
    OPAQUE, TRANSPARENT, INTRA_CAE, INTER_CAE, NO_UPDATE, UPSAMPLING,
    INTRA_BLOCKS, INTER_BLOCKS, INTER4V_BLOCKS, NOT_CODED_BLOCKS,
    DCT_COEFS, DCT_LINES, VLC_SYMBOLS, VLC_BITS,
    APM, NPM, INTERPOLATE_MC_Q, FORW_BACK_MC_Q, HALFPEL2, HALFPEL4,
};

// The estimates of one VOP in the order of the VOP header, by coding type.
std::vector<int> EstimateOrder(int type)
{
    std::vector<int> order = {OPAQUE,       TRANSPARENT,      INTRA_CAE, INTER_CAE, NO_UPDATE,   UPSAMPLING,
                              INTRA_BLOCKS, NOT_CODED_BLOCKS, DCT_COEFS, DCT_LINES, VLC_SYMBOLS, VLC_BITS};
    if (type != 0)
        order.insert(order.end(), {INTER_BLOCKS, INTER4V_BLOCKS, APM, NPM, FORW_BACK_MC_Q, HALFPEL2, HALFPEL4});
    if (type == 2)
        order.push_back(INTERPOLATE_MC_Q);
    return order;
}

// Writes the enabled estimates of a VOP; value 7 x (flag + 1), the VLC-bits one in 4 bits.
void WriteEstimates(BitWriter& w, const VolSpec& v, int type)
{
    if (!v.estimation)
        return;
    for (int f : EstimateOrder(type))
        if (v.estimationFlags[f])
            w.Put(f == VLC_BITS ? 9 : 7 * (f + 1), f == VLC_BITS ? 4 : 8);
}

// A 32x16 layer (two macroblocks) in decode order I, P, B:
// I: every block DC-only, the first luma DC 10 above the prediction (luma 148, chroma 128);
// P: macroblock 0 intra, first luma DC 10 below the prediction (luma 108), macroblock 1
//    not coded (a copy of the I-VOP);
// B: macroblock 0 direct with modb "1" (the average of I and P: 128), macroblock 1
//    skipped since its co-located macroblock was not coded (a copy of the I-VOP).
std::vector<std::vector<uint8_t>> BuildStream(const VolSpec& v)
{
    const int incrementBits = 5; // resolution 25
    std::vector<std::vector<uint8_t>> units;
    BitWriter w;
    WriteVol(w, v);
    auto dcOnlyBlocks = [&](int firstLumaSize4Value) {
        for (int b = 0; b < 6; ++b) {
            if (b == 0 && firstLumaSize4Value >= 0) {
                w.Bits("001"); // luma dct_dc_size 4
                w.Put(static_cast<uint32_t>(firstLumaSize4Value), 4);
            } else {
                w.Bits(b < 4 ? "011" : "11"); // size 0
            }
        }
    };
    auto header = [&](int type, int increment) {
        WriteVopStart(w, type, increment, incrementBits);
        if (type == 1)
            w.Put(0, 1); // rounding
        WriteEstimates(w, v, type);
        w.Put(0, 3); // intra_dc_vlc_thr: always the DC VLC
        w.Put(8, 5); // vop_quant
        if (type != 0)
            w.Put(1, 3); // vop_fcode_forward
        if (type == 2)
            w.Put(1, 3); // vop_fcode_backward
    };
    header(0, 0);
    for (int mb = 0; mb < 2; ++mb) {
        w.Bits("1");    // MCBPC: intra, cbpc 0
        w.Put(0, 1);    // ac_pred_flag
        w.Bits("0011"); // CBPY: none
        dcOnlyBlocks(mb == 0 ? 10 : -1);
    }
    w.Align();
    units.push_back(w.bytes);

    w = BitWriter{};
    header(1, 2);
    w.Put(0, 1);     // coded
    w.Bits("00011"); // MCBPC: intra, cbpc 0
    w.Put(0, 1);
    w.Bits("0011");
    dcOnlyBlocks(5); // -10
    w.Put(1, 1);     // not coded
    w.Align();
    units.push_back(w.bytes);

    w = BitWriter{};
    header(2, 1);
    w.Bits("1"); // modb: direct, no delta, no residual
    w.Align();
    units.push_back(w.bytes);
    return units;
}

// The expected pictures (display order) by the rules above.
std::vector<std::vector<uint8_t>> ExpectedPictures()
{
    auto picture = [](int left, int right) {
        std::vector<uint8_t> p(32 * 16 + 2 * 16 * 8, 128);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                p[y * 32 + x] = static_cast<uint8_t>(x < 16 ? left : right);
        return p;
    };
    return {picture(148, 148), picture(128, 148), picture(108, 148)};
}

VolSpec Layer()
{
    VolSpec v;
    v.width = 32;
    v.height = 16;
    return v;
}

TEST(Mpeg4ComplexityEstimation, LayerKeepsTheDefinitionAndVopsTheirEstimates)
{
    VolSpec v = Layer();
    v.estimation = true;
    for (int f : {OPAQUE, NOT_CODED_BLOCKS, DCT_LINES, VLC_BITS, NPM, INTERPOLATE_MC_Q})
        v.estimationFlags[f] = 1;
    BitWriter vol;
    WriteVol(vol, v);
    Mpeg4DecoderState s;
    Mpeg4SetInput(s, vol.bytes.data(), static_cast<uint32_t>(vol.bytes.size()));
    ASSERT_EQ(Mpeg4ParseVolHeader(s), MPEG4_OK);
    EXPECT_EQ(s.complexity_estimation_disable, 0);
    EXPECT_EQ(s.estimation_method, 0);
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(s.estimation.enabled[f], v.estimationFlags[f]) << f;
    EXPECT_EQ(s.estimation.enabled[EST_SADCT] | s.estimation.enabled[EST_QUARTERPEL], 0);

    for (int type : {0, 1, 2}) {
        BitWriter w;
        w.Put(type, 2);
        w.Put(0, 1);
        w.Marker();
        w.Put(1, s.timeIncrementBits);
        w.Marker();
        w.Put(1, 1);
        if (type == 1)
            w.Put(1, 1);
        WriteEstimates(w, v, type);
        w.Put(5, 3);  // intra_dc_vlc_thr
        w.Put(12, 5); // vop_quant
        w.Put(2, 3);
        w.Put(3, 3);
        w.Align();
        Mpeg4SetInput(s, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
        ASSERT_EQ(Mpeg4ParseVopHeader(s), MPEG4_OK) << type;
        EXPECT_EQ(s.intra_dc_vlc_thr, 5) << type;
        EXPECT_EQ(s.vop_quant, 12) << type;
        if (type != 0) {
            EXPECT_EQ(s.vop_fcode_forward, 2) << type;
        }
        if (type == 2) {
            EXPECT_EQ(s.vop_fcode_backward, 3) << type;
        }
        for (int f : EstimateOrder(type)) {
            if (v.estimationFlags[f]) {
                EXPECT_EQ(s.estimation.value[f], f == VLC_BITS ? 9 : 7 * (f + 1)) << type << " " << f;
            }
        }
    }
}

TEST(Mpeg4ComplexityEstimation, PicturesAreThoseWithoutEstimates)
{
    struct Case {
        const char* what;
        std::vector<int> flags;
    } cases[] = {
        {"no estimates", {}},
        {"every estimate", {OPAQUE, TRANSPARENT, INTRA_CAE, INTER_CAE, NO_UPDATE, UPSAMPLING, INTRA_BLOCKS,
                            INTER_BLOCKS, INTER4V_BLOCKS, NOT_CODED_BLOCKS, DCT_COEFS, DCT_LINES, VLC_SYMBOLS,
                            VLC_BITS, APM, NPM, INTERPOLATE_MC_Q, FORW_BACK_MC_Q, HALFPEL2, HALFPEL4}},
        {"texture only", {INTRA_BLOCKS, DCT_COEFS, VLC_BITS}},
        {"motion only", {APM, HALFPEL4, INTERPOLATE_MC_Q}},
    };
    const auto expected = ExpectedPictures();
    for (const Case& c : cases) {
        VolSpec v = Layer();
        v.estimation = true;
        for (int f : c.flags)
            v.estimationFlags[f] = 1;
        const Decoded d = DecodeUnits(BuildStream(v));
        EXPECT_EQ(d.errors, 0) << c.what;
        ASSERT_EQ(d.frames.size(), expected.size()) << c.what;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(d.frames[i], expected[i]) << c.what << " picture " << i;
    }
    // And the same stream with estimation off altogether.
    const Decoded plain = DecodeUnits(BuildStream(Layer()));
    EXPECT_EQ(plain.frames, expected);
}

} // namespace
