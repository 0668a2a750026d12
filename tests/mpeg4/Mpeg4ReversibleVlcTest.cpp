// Reversible texture codes: the code reader on its own, a data-partitioned intra VOP whose
// DCs travel with the reversible texture (against samples computed from its known
// coefficients), and the concealment after a code that cannot be decoded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ipp/VideoCodingRvlc.h"
#include "tests/mpeg4/Mpeg4DataPartitionWriter.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

using namespace mpeg4test;

namespace {

IppBitReader ReaderOver(const std::vector<uint8_t>& bytes)
{
    IppBitReader r;
    r.readPos = bytes.data();
    r.end = bytes.data() + bytes.size();
    return r;
}

size_t BitsRead(const IppBitReader& r, const std::vector<uint8_t>& bytes)
{
    return static_cast<size_t>(r.readPos - bytes.data()) * 8 + static_cast<size_t>(r.bitOffset);
}

TEST(Mpeg4ReversibleVlc, EveryCodeReadsBackWithItsSign)
{
    int count = 0;
    const IppRvlcCode* codes = ippRvlcCodes(&count);
    ASSERT_EQ(count, 169);
    BitWriter w;
    for (int i = 0; i < count; ++i) {
        w.Bits(codes[i].bits);
        w.Put(i & 1, 1);
    }
    const size_t total = w.BitCount();
    for (IppCoefTable table : {ippCoefIntra, ippCoefInter}) {
        IppBitReader r = ReaderOver(w.bytes);
        for (int i = 0; i < count; ++i) {
            const auto& m = table == ippCoefIntra ? codes[i].intra : codes[i].inter;
            IppRunLevel rl;
            ASSERT_TRUE(ippReadRvlc(r, table, rl)) << codes[i].bits;
            EXPECT_EQ(rl.last, m.last) << codes[i].bits;
            EXPECT_EQ(rl.run, m.run) << codes[i].bits;
            EXPECT_EQ(rl.level, (i & 1) ? -m.level : m.level) << codes[i].bits;
        }
        EXPECT_EQ(BitsRead(r, w.bytes), total);
    }
    // Each (last, run, level) has one code per table.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            EXPECT_FALSE(codes[i].intra.last == codes[j].intra.last && codes[i].intra.run == codes[j].intra.run &&
                         codes[i].intra.level == codes[j].intra.level);
            EXPECT_FALSE(codes[i].inter.last == codes[j].inter.last && codes[i].inter.run == codes[j].inter.run &&
                         codes[i].inter.level == codes[j].inter.level);
        }
}

TEST(Mpeg4ReversibleVlc, EscapesAndWhatIsNoCode)
{
    struct Case {
        const char* what;
        const char* bits;
        bool ok;
        int last, run, level;
    } cases[] = {
        {"escape", "00001" "1" "000011" "1" "00000101101" "1" "0000" "1", true, 1, 3, -45},
        {"escape, positive", "00001" "0" "111111" "1" "11111111111" "1" "0000" "0", true, 0, 63, 2047},
        {"escape without its first marker", "00001" "0" "000011" "0" "00000101101" "1" "0000" "1", false, 0, 0, 0},
        {"escape without its second marker", "00001" "0" "000011" "1" "00000101101" "0" "0000" "1", false, 0, 0, 0},
        {"escape not closed by an escape", "00001" "0" "000011" "1" "00000101101" "1" "0001" "1", false, 0, 0, 0},
        {"escape of level 0", "00001" "0" "000011" "1" "00000000000" "1" "0000" "1", false, 0, 0, 0},
        {"unused 15-bit code", "011111110111100" "0", false, 0, 0, 0},
        {"unused 15-bit code of the other shape", "100000000000010" "0", false, 0, 0, 0},
        {"16-bit shape", "0111111111110100" "0", false, 0, 0, 0},
        {"nothing but zeros", "0000000000000000", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.Bits(c.bits);
        IppBitReader r = ReaderOver(w.bytes);
        IppRunLevel rl{};
        EXPECT_EQ(ippReadRvlc(r, ippCoefInter, rl), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(rl.last, c.last) << c.what;
            EXPECT_EQ(rl.run, c.run) << c.what;
            EXPECT_EQ(rl.level, c.level) << c.what;
        }
    }
}

TEST(Mpeg4ReversibleVlc, BlocksThatRunPastTheirEnd)
{
    auto read = [](const char* bits) {
        BitWriter w;
        w.Bits(bits);
        IppBitReader r = ReaderOver(w.bytes);
        Ipp16s coef[64] = {};
        int last = 0;
        IppQuantSpec spec;
        ippiQuantSpecInit(spec, nullptr);
        return ippiDecodeCoefsInter_MPEG4(r, coef, &last, false, spec, 4, true) == ippStsNoErr;
    };
    // (0, 0, 1) "110" then the last event with run 63: past the block.
    EXPECT_FALSE(read("1100" "00001" "1" "111111" "1" "00000000001" "1" "0000" "0"));
    // Events without a last one and then the end of the data.
    EXPECT_FALSE(read("1100" "1100" "1100"));
    // A block that ends: (0, 0, 1), then (1, 0, 1) "1011".
    EXPECT_TRUE(read("1100" "10110"));
}

// The standard's inverse DCT in floating point, rounded and limited to samples.
std::vector<int> ReferenceIdct(const double F[8][8])
{
    std::vector<int> out(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1.0 : std::sqrt(0.5), cv = v ? 1.0 : std::sqrt(0.5);
                    sum += cu * cv * F[v][u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
                }
            const int s = static_cast<int>(std::lround(sum / 4));
            out[y * 8 + x] = s < 0 ? 0 : (s > 255 ? 255 : s);
        }
    return out;
}

VolSpec PartitionedLayer(int width, int height)
{
    VolSpec v;
    v.width = width;
    v.height = height;
    v.resyncMarkerDisable = 0;
    v.dataPartitioned = 1;
    v.reversibleVlc = 1;
    return v;
}

// A 16x16 intra VOP with intra_dc_vlc_thr 7: the DC of block 0 is the first texture event.
// Block 0: DC difference 5 and level -2 at zigzag index 1; the other blocks are not coded.
TEST(Mpeg4ReversibleVlc, IntraDcWithTheTextureGivesTheSamplesOfItsCoefficients)
{
    BitWriter w;
    WriteVol(w, PartitionedLayer(16, 16));
    WriteVopStart(w, 0, 0, 5);
    w.Put(7, 3); // intra_dc_vlc_thr: no DC VLC
    w.Put(6, 5); // vop_quant: luma dc_scaler 12, chroma 9
    w.Bits(IntraMcbpc(0));
    w.Bits("1101011000000000001"); // DC marker
    w.Put(0, 1);                   // ac_pred_flag
    w.Bits(Cbpy(8));               // block 0 coded
    PartitionedVopWriter p(w, true, 0);
    p.Code(true, {0, 0, 5});
    p.Code(true, {1, 0, -2});
    w.Align();

    std::vector<std::vector<uint8_t>> units{w.bytes};
    const Decoded d = DecodeUnits(units, false);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.errors, 0);
    // DC: (1024 / 12 rounded = 85, + 5) x 12 = 1080; AC: -(6 x (2 x 2 + 1) - 1) = -29.
    double F[8][8] = {};
    F[0][0] = 1080;
    F[0][1] = -29;
    const std::vector<int> block0 = ReferenceIdct(F);
    const std::vector<uint8_t>& pic = d.frames[0];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Blocks 1 to 3 predict their DC from block 0: 1080, a flat 135.
            const int expected = (x < 8 && y < 8) ? block0[y * 8 + x] : 135;
            EXPECT_NEAR(pic[y * 16 + x], expected, 1) << x << "," << y;
        }
    for (size_t i = 256; i < pic.size(); ++i)
        ASSERT_EQ(pic[i], 128) << i; // chroma: (1024 / 9 rounded = 114) x 9 = 1026
}

// Three macroblocks in a row: a flat intra VOP, then a predicted VOP whose middle macroblock
// holds a code that is not in the table. The first macroblock keeps its residual; the second
// (the failing one) and the third are concealed with the intra VOP's samples.
TEST(Mpeg4ReversibleVlc, ACodeThatIsNoneConcealsTheRestOfThePacket)
{
    BitWriter w;
    WriteVol(w, PartitionedLayer(48, 16));
    WriteVopStart(w, 0, 0, 5);
    w.Put(0, 3);
    w.Put(6, 5);
    PartitionedVopWriter p(w, true, 0);
    std::vector<Mb> intra(3);
    for (Mb& m : intra)
        m.intra = true;
    WritePartitionedMacroblocks(p, intra, false, true); // no block coded: all 128
    w.Align();
    const std::vector<uint8_t> first = w.bytes;

    w = BitWriter{};
    WriteVopStart(w, 1, 1, 5);
    w.Put(0, 1); // rounding
    w.Put(0, 3);
    w.Put(6, 5);
    w.Put(1, 3); // f_code
    for (int mb = 0; mb < 3; ++mb) {
        w.Put(0, 1);             // coded
        w.Bits(InterMcbpc(0));   // inter, no chroma
        w.Bits("1");             // vector (0, 0)
        w.Bits("1");
    }
    w.Bits("11111000000000001"); // motion marker
    for (int mb = 0; mb < 3; ++mb)
        w.Bits(Cbpy(15 - 8)); // block 0 coded
    p.Code(false, {1, 0, 3});          // +41: the block becomes 128 + 5
    w.Bits("011111110111100");         // no code
    w.Put(0, 1);
    p.Code(false, {1, 0, 3});
    w.Align();
    const std::vector<uint8_t> second = w.bytes;

    UMC::MPEG4VideoDecoder dec;
    UMC::MediaData in;
    std::vector<uint8_t> a = first, b = second;
    lumo_test::SetBytes(in, a);
    UMC::VideoDecoderParams params;
    params.initialData = &in;
    ASSERT_EQ(dec.Init(&params), UMC::UMC_OK);
    UMC::VideoData out;
    ASSERT_EQ(out.Init(48, 16, UMC::YUV420, 0), UMC::UMC_OK);
    ASSERT_EQ(out.Alloc(), UMC::UMC_OK);
    ASSERT_EQ(dec.GetFrame(&in, &out), UMC::UMC_OK);
    lumo_test::SetBytes(in, b);
    ASSERT_EQ(dec.GetFrame(&in, &out), UMC::UMC_OK); // concealed and delivered
    const UMC::PlaneInfo& y = out.planes[0];
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 48; ++x) {
            const bool residual = x < 8 && row < 8;
            ASSERT_EQ(y.pointer[row * y.pitch + x], residual ? 133 : 128) << x << "," << row;
        }
}

} // namespace
