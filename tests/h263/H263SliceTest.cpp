// Hand-made slice-structured H.263 pictures: the slice header's fields around the
// macroblock address, vector prediction of B pictures at a slice that starts mid-row, and
// the refusal of the submodes that are not decoded.
#include <gtest/gtest.h>

#include "tests/h263/H263Session.h"
#include "tests/h263/H263Writer.h"
#include "umc/h263/H263Bitstream.h"

using namespace h263test;
using namespace UMC;

namespace {

int LumaAt(const VideoData& out, int x, int y) { return out.GetPlanePointer(0)[y * out.GetPlanePitch(0) + x]; }

// Luma sample at the centre of macroblock `address` in a picture `mbWidth` macroblocks wide.
int MacroblockLuma(const VideoData& out, int mbWidth, int address)
{
    return LumaAt(out, 16 * (address % mbWidth) + 8, 16 * (address / mbWidth) + 8);
}

// An I picture of `header`'s format (QCIF) whose macroblocks are all flat at 100.
std::vector<uint8_t> FlatPicture(const PlusPicture& header)
{
    BitWriter w;
    PlusPictureHeader(w, header);
    for (int a = 0; a < FormatMacroblocks(header.format); ++a)
        FlatIntraMb(w, 100);
    return w.Bytes();
}

TEST(H263Slices, SecondEmulationBitAfterTheAddress)
{
    // An I picture of flat macroblocks in two slices, the second from the middle of the
    // picture. The standard puts SEPB2 after addresses longer than 11 bits (pictures of
    // more than 1584 macroblocks); ffmpeg writes it from 1584 macroblocks on, after an
    // 11-bit address. At 1584 both forms are read where their bits tell them apart (a bit
    // misread would shift every macroblock code after the header); ffmpeg's is taken where
    // both fit, which a header without SEPB2 only does with SQUANT 16 or more and GFID 2 or 3.
    struct Case {
        const char* what;
        int format; // 3 CIF, 4 4CIF, 5 16CIF
        bool secondMarker;
        int squant, gfid;
    };
    const Case cases[] = {
        {"396 macroblocks, 9-bit address, no SEPB2", 3, false, 8, 0},
        {"1584 macroblocks as ffmpeg writes them", 4, true, 8, 0},
        {"1584 macroblocks as ffmpeg writes them, SQUANT 17, GFID 3", 4, true, 17, 3},
        {"1584 macroblocks without SEPB2", 4, false, 8, 0},
        {"1584 macroblocks without SEPB2, SQUANT 17", 4, false, 17, 1},
        {"1584 macroblocks without SEPB2, SQUANT 31", 4, false, 31, 0},
        {"6336 macroblocks, 13-bit address, SEPB2", 5, true, 8, 0},
    };
    for (const Case& c : cases) {
        const int mbs = FormatMacroblocks(c.format);
        const int mbWidth = c.format == 3 ? 22 : (c.format == 4 ? 44 : 88);
        const int second = mbs / 2 + 3;
        PlusPicture header;
        header.format = c.format;
        header.type = 0;
        header.slices = true;
        BitWriter w;
        PlusPictureHeader(w, header);
        for (int a = 0; a < second; ++a)
            FlatIntraMb(w, 60);
        SliceHeader(w, second, mbs, c.squant, c.gfid, c.secondMarker);
        for (int a = second; a < mbs; ++a)
            FlatIntraMb(w, 180);
        auto picture = w.Bytes();
        Session t;
        ASSERT_EQ(t.Start(picture, 16 * mbWidth, 16 * (mbs / mbWidth)), UMC_OK) << c.what;
        ASSERT_EQ(t.Decode(picture), UMC_OK) << c.what;
        for (int a : {0, second - 1})
            EXPECT_EQ(MacroblockLuma(t.out, mbWidth, a), 60) << c.what << ", macroblock " << a;
        for (int a : {second, second + 1, mbs - 1})
            EXPECT_EQ(MacroblockLuma(t.out, mbWidth, a), 180) << c.what << ", macroblock " << a;
    }
}

TEST(H263Slices, BVectorPredictionStopsAtASliceStartingMidRow)
{
    // References: a QCIF I picture whose macroblock rows are flat at 20, 40, ... and a P
    // picture. Then a slice-structured B picture of forward macroblocks: the first slice
    // (macroblocks 0 to 16, up to column 5 of row 1) moves everything one sample down, the
    // second slice (from column 6 of row 1) has only zero vector differences. Its vectors are
    // zero only if prediction leaves the first slice out: the left neighbour of its first
    // macroblock, and the above ones of row 2 up to column 5.
    const int secondSlice = 17;
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    auto p = FlatPPicture(2, 200);
    ASSERT_EQ(t.Decode(p), UMC_OK);

    PlusPicture header;
    header.tr = 1;
    header.type = 3;
    header.slices = true;
    BitWriter w;
    PlusPictureHeader(w, header);
    const char* forward = "0" "100"; // COD 0, MBTYPE forward without CBP
    for (int a = 0; a < 99; ++a) {
        if (a == secondSlice)
            SliceHeader(w, secondSlice, 99, 8, 0, false);
        w.Code(forward);
        w.Code("1");                      // MVD x 0
        w.Code(a == 0 ? "0010" : "1");    // MVD y: +2 half samples, then the predictor's
    }
    auto b = w.Bytes();
    ASSERT_EQ(t.Decode(b), UMC_OK);
    EXPECT_EQ(t.out.frameType, 3);
    // The model: the I picture's line y + 1 in the first slice, line y in the second.
    for (int a = 0; a < 99; ++a) {
        const int row = a / 11, column = a % 11;
        const int down = a < secondSlice ? 1 : 0;
        for (int y = 16 * row; y < 16 * row + 16; ++y) {
            const int expected = 20 * ((y + down) / 16 + 1);
            for (int x = 16 * column; x < 16 * column + 16; x += 5)
                ASSERT_EQ(LumaAt(t.out, x, y), expected) << "macroblock " << a << ", line " << y;
        }
    }
}

TEST(H263Slices, RectangularSlicesAndArbitraryOrderAreRefused)
{
    // The submodes are refused by the picture header, as the first picture of a stream and
    // later; a picture of the same stream without them still decodes.
    for (int submodes : {1, 2, 3}) {
        PlusPicture refused;
        refused.type = 0;
        refused.slices = true;
        refused.sliceSubmodes = submodes;
        auto first = FlatPicture(refused);
        H263DecoderState s;
        H263SetInput(s, first.data(), static_cast<uint32_t>(first.size()));
        EXPECT_EQ(H263DecodePictureHeader(s), H263_UNSUPPORTED) << submodes;
        Session refusedFirst;
        EXPECT_EQ(refusedFirst.Start(first), UMC_ERR_UNSUPPORTED) << submodes;

        PlusPicture plain = refused;
        plain.sliceSubmodes = 0;
        auto good = FlatPicture(plain);
        Session t;
        ASSERT_EQ(t.Start(good), UMC_OK) << submodes;
        ASSERT_EQ(t.Decode(good), UMC_OK) << submodes;
        EXPECT_EQ(MacroblockLuma(t.out, 11, 50), 100);
        refused.tr = 1;
        auto later = FlatPicture(refused);
        EXPECT_EQ(t.Decode(later), H263VideoDecoder::kPictureError) << submodes;
        plain.tr = 2;
        auto again = FlatPicture(plain);
        EXPECT_EQ(t.Decode(again), UMC_OK) << submodes;
    }
}

} // namespace
