// Hand-built MPEG-4 bitstreams for what no encoder here makes: refused layers and VOPs,
// the bit reader's edges, the resynchronisation search and the decoder's contract.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/mpeg4/Mpeg4Session.h"
#include "tests/mpeg4/Mpeg4Writer.h"
#include "umc/mpeg4/Mpeg4State.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

using namespace UMC;
using namespace mpeg4test;

namespace {

// Points the state at the bytes and runs just the layer header parser. The state reads the
// vector's memory in place, so the vector must stay alive as long as the state reads from it.
// Fields filled in by the parser remain in s; VopsThatAreRefused takes its time increment width
// from there.
int ParseVol(const std::vector<uint8_t>& bytes, Mpeg4DecoderState& s)
{
    Mpeg4SetInput(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Mpeg4ParseVolHeader(s);
}

// Each refused case departs from the default layer, which the first case shows to be accepted, so
// a refusal can be put down to the fields named in its row. Three and four warping points stand
// side by side to pin the limit.
TEST(Mpeg4Headers, LayersThatAreRefused)
{
    struct Case {
        const char* what;
        VolSpec spec;
        int expected;
    };
    // Starts from the default layer, lets f change it and returns the result by value, so that a
    // table row states nothing but its difference from the default.
    auto with = [](auto f) {
        VolSpec v;
        f(v);
        return v;
    };
    const Case cases[] = {
        {"plain layer", VolSpec{}, MPEG4_OK},
        {"binary shape", with([](VolSpec& v) { v.shape = 1; }), MPEG4_REFUSED},
        {"zero time resolution", with([](VolSpec& v) { v.resolution = 0; }), MPEG4_REFUSED},
        {"not 8 bit", with([](VolSpec& v) { v.not8bit = 1; }), MPEG4_REFUSED},
        {"newpred", with([](VolSpec& v) { v.newpred = 1; }), MPEG4_REFUSED},
        {"scalability", with([](VolSpec& v) { v.scalability = 1; }), MPEG4_REFUSED},
        {"four GMC points", with([](VolSpec& v) { v.spriteEnable = 2, v.warpPoints = 4; }), MPEG4_REFUSED},
        {"three GMC points", with([](VolSpec& v) { v.spriteEnable = 2, v.warpPoints = 3; }), MPEG4_OK},
        {"width above the cap", with([](VolSpec& v) { v.width = 8000; }), MPEG4_REFUSED},
        {"zero height", with([](VolSpec& v) { v.height = 0; }), MPEG4_REFUSED},
    };
    for (const Case& c : cases) {
        BitWriter w;
        WriteVol(w, c.spec);
        // A fresh state per case keeps fields of an accepted layer from leaking into the next
        // parse.
        Mpeg4DecoderState s;
        EXPECT_EQ(ParseVol(w.bytes, s), c.expected) << c.what;
    }
}

TEST(Mpeg4Headers, VopsThatAreRefused)
{
    // A VOP header can only be read against a layer: the layer sets the width of the time
    // increment and says whether sprites exist. The same layer bytes are therefore parsed into a
    // new state before each VOP.
    BitWriter vol;
    WriteVol(vol, VolSpec{});
    struct Case {
        const char* what;
        int type, fcode;
        int expected;
    } cases[] = {
        {"P-VOP", 1, 1, MPEG4_OK},
        {"P-VOP with f_code 0", 1, 0, MPEG4_REFUSED},
        {"S-VOP without sprites", 3, 1, MPEG4_REFUSED},
    };
    for (const Case& c : cases) {
        Mpeg4DecoderState s;
        ASSERT_EQ(ParseVol(vol.bytes, s), MPEG4_OK);
        BitWriter w;
        // The bits begin at the coding type, without a start code, because the header parser is
        // called directly and not through the start code search.
        w.Put(c.type, 2);
        w.Put(0, 1); // modulo_time_base
        w.Marker();
        // The width must be the one the parser derived from the layer. Any other width would shift
        // the marker and all the fields after it.
        w.Put(1, s.timeIncrementBits);
        w.Marker();
        w.Put(1, 1); // vop_coded
        // The rounding bit exists for a P-VOP. The S-VOP here has none, since its layer has no
        // sprites.
        if (c.type == 1)
            w.Put(0, 1); // rounding
        w.Put(0, 3);     // intra_dc_vlc_thr
        w.Put(4, 5);     // quant
        w.Put(c.fcode, 3);
        w.Align();
        Mpeg4SetInput(s, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
        EXPECT_EQ(Mpeg4ParseVopHeader(s), c.expected) << c.what;
    }
}

// Matrix values arrive in zigzag order and a 0 ends the list. The three values land at raster
// positions 0, 1 and 8 (the start of the second row), and the last one, 30, fills the rest up to
// position 63.
TEST(Mpeg4Headers, QuantMatrixEndsEarlyWithTheLastValue)
{
    BitWriter w;
    w.Put(10, 8);
    w.Put(20, 8);
    w.Put(30, 8);
    w.Put(0, 8);
    Mpeg4DecoderState s;
    Mpeg4SetInput(s, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
    uint8_t m[64] = {};
    Mpeg4ReadQuantMatrix(s, m);
    EXPECT_EQ(m[0], 10);
    EXPECT_EQ(m[1], 20);
    EXPECT_EQ(m[8], 30);
    EXPECT_EQ(m[63], 30);
}

// After 12 of the 16 bits, a read of 8 finds 4 ones left and gives 1111 0000. The position then
// stops just behind the data with bit offset 0, and a further read returns 0 without moving it.
TEST(Mpeg4Bits, ReadsPastTheEndGiveZerosAndStayAtTheEnd)
{
    const uint8_t data[2] = {0xFF, 0xFF};
    Mpeg4DecoderState s;
    Mpeg4SetInput(s, data, 2);
    EXPECT_EQ(Mpeg4ReadBits(s, 12), 0xFFFu);
    EXPECT_EQ(Mpeg4ReadBits(s, 8), 0xF0u); // 4 real bits, then zeros
    EXPECT_EQ(s.bits.readPos, data + 2);
    EXPECT_EQ(Mpeg4ReadBits(s, 24), 0u);
    EXPECT_EQ(s.bits.readPos, data + 2);
    EXPECT_EQ(s.bits.bitOffset, 0);
}

TEST(Mpeg4Bits, StartCodeSearchesStayInsideTheData)
{
    // The prefix 00 00 01 at offset 1 has no code byte behind it, so the search reports nothing
    // found and leaves the position on the prefix.
    const uint8_t tail[] = {0x12, 0x00, 0x00, 0x01};
    Mpeg4DecoderState s;
    Mpeg4SetInput(s, tail, sizeof(tail));
    EXPECT_EQ(Mpeg4NextStartCode(s), 0);
    EXPECT_EQ(s.bits.readPos, tail + 1);

    // The short header's start marker is 22 bits long: two zero bytes, then 100000. In 0x82 the
    // upper six bits complete it and the lower two already belong to the next field, so the match
    // is at offset 2.
    const uint8_t shortStart[] = {0x55, 0x66, 0x00, 0x00, 0x82, 0x00};
    Mpeg4SetInput(s, shortStart, sizeof(shortStart));
    EXPECT_EQ(Mpeg4NextHeaderStart(s), 1);
    EXPECT_EQ(s.bits.readPos, shortStart + 2);
}

TEST(Mpeg4Bits, ResyncSearchLeavesTheInputUntouched)
{
    // A 0xFF stuffing byte before a 17-bit I-VOP marker.
    std::vector<uint8_t> data = {0x12, 0xFF, 0x00, 0x00, 0x80, 0x40, 0x00};
    const std::vector<uint8_t> copy = data;
    Mpeg4DecoderState s;
    // No layer or VOP header is parsed here, so the fields the search and the packet header depend
    // on are set by hand. The coding type fixes the marker length, and 2 bits are enough to number
    // macroblocks 0 to 3.
    s.vop_coding_type = MPEG4_I_VOP;
    s.mbCount = 4;
    s.mbNumberBits = 2;
    Mpeg4SetInput(s, data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_EQ(Mpeg4FindResyncMarker(s), 1);
    EXPECT_EQ(data, copy);
    int found = 0;
    // The top bit of 0x80 is the marker's closing 1, and the two bits after it are the macroblock
    // number, 0.
    EXPECT_EQ(Mpeg4ParseVideoPacketHeader(s, found), MPEG4_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(s.macroblock_number, 0);
}

TEST(Mpeg4Vectors, HelpersFollowTheStandard)
{
    EXPECT_EQ(Mpeg4Median(3, -1, 7), 3);
    EXPECT_EQ(Mpeg4Median(5, 1, 2), 2);
    const Mpeg4Vector four[4] = {{1, 3}, {1, 3}, {1, 3}, {1, 3}};
    const Mpeg4Vector c = Mpeg4ChromaVector4(four, false);
    EXPECT_EQ(c.x, 1); // sum 4 -> rounding table 1
    EXPECT_EQ(c.y, 1); // sum 12 -> 1
    // A luma vector of 3 half samples is 1.5 luma or 0.75 chroma samples, which goes to the half
    // position: 1. The negative component mirrors it.
    EXPECT_EQ(Mpeg4ChromaVector({3, -3}, false).x, 1);
    EXPECT_EQ(Mpeg4ChromaVector({3, -3}, false).y, -1);
    // The result is a field width in bits: 25 needs 5 bits (up to 32) and 30000 needs 15 (up to
    // 32768), while 1 still takes one bit.
    EXPECT_EQ(Mpeg4Log2(1), 1);
    EXPECT_EQ(Mpeg4Log2(25), 5);
    EXPECT_EQ(Mpeg4Log2(30000), 15);

    // f_code 1 wraps 31 + 1 to -32: difference +1 is the code 010.
    BitWriter w;
    w.Put(0x2, 3);
    w.Put(0x1, 1); // zero vertical difference
    Mpeg4DecoderState s;
    Mpeg4SetInput(s, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
    // v goes in as the predictor and comes out as the vector. With f_code 1 the range is -32 to
    // 31, so 31 + 1 = 32 is brought back by 64 to -32.
    Mpeg4Vector v{31, 0};
    ASSERT_EQ(Mpeg4DecodeMv(s, v, 1), MPEG4_OK);
    EXPECT_EQ(v.x, -32);
    // A look-ahead of 0 or 1 is no code.
    const uint8_t zeros[4] = {0, 0, 0, 0};
    Mpeg4SetInput(s, zeros, 4);
    int dx, dy;
    EXPECT_EQ(Mpeg4ReadMvDifference(s, 1, dx, dy), MPEG4_ERROR);
}

// The order of the calls matters: GetFrame is tried before any successful Init, then Init fails
// twice, and only then does it succeed.
TEST(Mpeg4Decoder, ContractBeforeAndWithoutHeaders)
{
    MPEG4VideoDecoder d;
    VideoData out;
    EXPECT_EQ(d.GetFrame(nullptr, &out), UMC_ERR_NOT_INITIALIZED);
    VideoDecoderParams p;
    EXPECT_EQ(d.Init(&p), UMC_ERR_INIT); // no data, no size
    // These parameters are of the base type and not VideoDecoderParams, which Init reports as a
    // null pointer.
    BaseCodecParams notVideo;
    EXPECT_EQ(d.Init(&notVideo), UMC_ERR_NULL_PTR);
    // A picture size is enough for Init without any stream data. GetFrame then has nothing to
    // decode and asks for data.
    p.streamInfo.width = 64;
    p.streamInfo.height = 48;
    ASSERT_EQ(d.Init(&p), UMC_OK);
    EXPECT_EQ(d.GetFrame(nullptr, &out), UMC_ERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(d.GetFrame(nullptr, nullptr), UMC_ERR_NULL_PTR);
    EXPECT_EQ(d.SkipFrames(3), UMC_OK);
    EXPECT_EQ(d.GetSkippedFrameCount(), 0);
    EXPECT_TRUE(d.TryCastByName(&MPEG4VideoDecoder::GetClassName));
    EXPECT_NE(DynamicCast<VideoDecoder>(static_cast<BaseCodec*>(&d)), nullptr);
}

// For 0xF5 and 0x03 the high four bits are the profile and the low four the level. The other rows
// are exceptions to that split: 0x08 gives level 0, 0xF7 gives level 13, and 0xFA gives profile 16
// with level 2.
TEST(Mpeg4Decoder, ProfileAndLevelFromTheSequenceHeader)
{
    struct Case {
        int indication, profile, level;
    } cases[] = {{0x08, 0, 0}, {0xF5, 15, 5}, {0xF7, 15, 13}, {0xFA, 16, 2}, {0x03, 0, 3}};
    for (const Case& c : cases) {
        BitWriter w;
        w.StartCode(0xB0);
        w.Put(c.indication, 8);
        WriteVol(w, VolSpec{});
        MPEG4VideoDecoder d;
        MediaData data;
        data.SetBuffer(w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
        data.SetDataSize(static_cast<uint32_t>(w.bytes.size()));
        // No size is set in the parameters, so the width of 64 checked below has to come from the
        // layer in the initial data.
        VideoDecoderParams p;
        p.initialData = &data;
        ASSERT_EQ(d.Init(&p), UMC_OK) << c.indication;
        VideoDecoderParams info;
        ASSERT_EQ(d.GetInfo(&info), UMC_OK);
        EXPECT_EQ(info.profile, c.profile) << c.indication;
        EXPECT_EQ(info.level, c.level) << c.indication;
        EXPECT_EQ(info.streamInfo.width, 64);
    }
}

TEST(Mpeg4Decoder, AFailedLayerLeavesTheOneInForce)
{
    BitWriter w;
    WriteVol(w, VolSpec{});
    MPEG4VideoDecoder d;
    MediaData data;
    data.SetBuffer(w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
    data.SetDataSize(static_cast<uint32_t>(w.bytes.size()));
    VideoDecoderParams p;
    p.initialData = &data;
    ASSERT_EQ(d.Init(&p), UMC_OK);
    // A second layer that is refused half way (binary shape) and a VOP after it.
    BitWriter bad;
    VolSpec spec;
    // The width differs from the 64 of the layer in force, so a field taken over before the
    // refusal would show up in GetInfo.
    spec.width = 320;
    spec.shape = 2;
    WriteVol(bad, spec);
    MediaData in;
    in.SetBuffer(bad.bytes.data(), static_cast<uint32_t>(bad.bytes.size()));
    in.SetDataSize(static_cast<uint32_t>(bad.bytes.size()));
    VideoData out;
    EXPECT_EQ(d.GetFrame(&in, &out), UMC_ERR_INVALID_STREAM);
    VideoDecoderParams info;
    ASSERT_EQ(d.GetInfo(&info), UMC_OK);
    EXPECT_EQ(info.streamInfo.width, 64);
}

// A static sprite of 32x32 samples seen through a 16x16 window at (16, 0) without warping
// points: the S-VOP shows the sprite's second macroblock.
TEST(Mpeg4Decoder, StaticSpriteWindow)
{
    BitWriter w;
    VolSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.spriteEnable = 1;
    // The sprite of 32x32 is coded as four macroblocks, although the window is only 16x16.
    // Macroblock 1 covers sprite columns 16 to 31 of the top row, which is the part the window
    // shows.
    spec.spriteWidth = 32;
    spec.spriteHeight = 32;
    spec.spriteLeft = -16; // the window at picture (0, 0) shows sprite column 16
    WriteVol(w, spec);
    w.StartCode(0xB6);
    w.Put(0, 2); // I-VOP: the sprite
    w.Put(0, 1);
    w.Marker();
    w.Put(0, 5);
    w.Marker();
    w.Put(1, 1);
    w.Put(0, 3);
    w.Put(8, 5);
    for (int mb = 0; mb < 4; ++mb) {
        w.Put(1, 1);
        w.Put(0, 1);
        w.Put(0x3, 4);
        for (int b = 0; b < 6; ++b) {
            if (mb == 1 && b == 0) {
                w.Put(0x1, 3); // luma size 4, +10 against the left neighbour
                w.Put(10, 4);
            } else {
                // Size 0 is 011 for luma and 11 for chroma: the same value, told apart by its
                // length alone.
                w.Put(b < 4 ? 0x3 : 0x3, b < 4 ? 3 : 2);
            }
        }
    }
    w.Align();
    // The layer and the sprite go to the session first. The S-VOP carries no samples of its own,
    // so the sprite must be decoded before it.
    const size_t split = w.bytes.size();
    w.StartCode(0xB6);
    w.Put(3, 2); // S-VOP
    w.Put(0, 1);
    w.Marker();
    w.Put(1, 5);
    w.Marker();
    w.Put(1, 1);
    w.Put(0, 3); // intra_dc_vlc_thr; a static-sprite S-VOP ends here
    w.Align();

    Session t;
    ASSERT_EQ(t.Start(Before(w.bytes, split), 16, 16), UMC_OK);
    t.DecodeInitial();
    ASSERT_EQ(t.Decode(From(w.bytes, split)), UMC_OK);
    EXPECT_EQ(t.out.frameType, 1);
    // The left neighbour has level 64, so the block has 64 + 10 = 74, and 74 x 16 / 8 = 148.
    EXPECT_EQ(t.At(0, 0, 0), 148); // the sprite's block at column 16
    EXPECT_EQ(t.At(1, 0, 0), 128);
}

// A 32x32 layer with OBMC: an intra VOP of DC-only blocks, then a P-VOP whose macroblocks
// are all coded with zero vectors and no residual. Overlapped prediction from equal vectors
// is the reference itself.
TEST(Mpeg4Decoder, OverlappedMotionCompensationWithZeroVectorsCopies)
{
    BitWriter w;
    VolSpec spec;
    spec.width = 32;
    spec.height = 32;
    // Switches overlapped compensation on. Its weights add up to 8 for a sample, so equal
    // predictions p give (8 p + 4) >> 3 = p.
    spec.obmcDisable = 0;
    WriteVol(w, spec);
    // Writes a VOP header up to the first macroblock. A P-VOP has two fields more than an I-VOP,
    // the rounding bit and the f_code, and leaving either out would shift the macroblock data.
    auto vopHeader = [&](int type, int increment) {
        w.StartCode(0xB6);
        w.Put(type, 2);
        w.Put(0, 1); // modulo_time_base
        w.Marker();
        w.Put(increment, 5);
        w.Marker();
        w.Put(1, 1); // vop_coded
        if (type == 1)
            w.Put(0, 1); // rounding
        w.Put(0, 3);     // intra_dc_vlc_thr: always the DC VLC
        w.Put(8, 5);     // vop_quant
        if (type == 1)
            w.Put(1, 3); // f_code
    };
    vopHeader(0, 0);
    for (int mb = 0; mb < 4; ++mb) {
        w.Put(1, 1);   // MCBPC: intra, cbpc 0
        w.Put(0, 1);   // ac_pred_flag
        w.Put(0x3, 4); // CBPY: no luma block coded
        for (int b = 0; b < 6; ++b) {
            // These two steps keep the luma from being flat. In a uniform picture, a prediction
            // from a wrong position would still compare equal.
            if (mb == 0 && b == 0) {
                w.Put(0x1, 3);  // luma dct_dc_size 4
                w.Put(10, 4);   // +10
            } else if (mb == 0 && b == 1) {
                w.Put(0x1, 3);  // luma dct_dc_size 4
                // A negative value of size n is written as the value plus 2^n - 1: -10 + 15 = 5.
                w.Put(5, 4);    // -10
            } else if (b < 4) {
                w.Put(0x3, 3);  // luma size 0
            } else {
                w.Put(0x3, 2);  // chroma size 0
            }
        }
    }
    w.Align();
    const size_t split = w.bytes.size();
    vopHeader(1, 1);
    // All vector predictors are zero here, so zero differences give zero vectors. The macroblocks
    // are marked as coded so that they carry these vectors explicitly instead of being skipped.
    for (int mb = 0; mb < 4; ++mb) {
        w.Put(0, 1);   // coded
        w.Put(1, 1);   // MCBPC: inter, cbpc 0
        w.Put(0x3, 2); // CBPY: no luma block coded
        w.Put(1, 1);   // horizontal difference 0
        w.Put(1, 1);   // vertical difference 0
    }
    w.Align();

    MPEG4VideoDecoder d;
    std::vector<uint8_t> first(w.bytes.begin(), w.bytes.begin() + static_cast<long>(split));
    std::vector<uint8_t> second(w.bytes.begin() + static_cast<long>(split), w.bytes.end());
    MediaData data;
    data.SetBuffer(first.data(), static_cast<uint32_t>(first.size()));
    data.SetDataSize(static_cast<uint32_t>(first.size()));
    VideoDecoderParams p;
    p.initialData = &data; // decode order: every VOP is delivered at once
    ASSERT_EQ(d.Init(&p), UMC_OK);
    // Two separate pictures with memory of their own, so that the first is still there to compare
    // with after the second call.
    VideoData intra, predicted;
    ASSERT_EQ(intra.Init(32, 32, YUV420, 0), UMC_OK);
    ASSERT_EQ(intra.Alloc(), UMC_OK);
    ASSERT_EQ(predicted.Init(32, 32, YUV420, 0), UMC_OK);
    ASSERT_EQ(predicted.Alloc(), UMC_OK);
    // The same MediaData that gave Init the layer now supplies the I-VOP.
    ASSERT_EQ(d.GetFrame(&data, &intra), UMC_OK);
    EXPECT_EQ(intra.frameType, 1);
    EXPECT_EQ(intra.planes[0].pointer[0], 148); // (1024 / 16 + 10) x 16 / 8 with dc_scaler 16
    EXPECT_EQ(intra.planes[0].pointer[8], 128); // predicted from its left neighbour, -10
    MediaData in;
    in.SetBuffer(second.data(), static_cast<uint32_t>(second.size()));
    in.SetDataSize(static_cast<uint32_t>(second.size()));
    ASSERT_EQ(d.GetFrame(&in, &predicted), UMC_OK);
    EXPECT_EQ(predicted.frameType, 2);
    // Samples are addressed through each picture's own pitch, since the two need not have the same
    // one.
    for (int i = 0; i < 3; ++i) {
        const PlaneInfo& a = intra.planes[i];
        const PlaneInfo& b = predicted.planes[i];
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                ASSERT_EQ(a.pointer[y * a.pitch + x], b.pointer[y * b.pitch + x]) << i << " " << x << "," << y;
    }
}

} // namespace
