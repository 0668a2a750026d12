// Hand-made slice-structured H.263 pictures: the slice header's fields around the
// macroblock address, vector prediction of B pictures at a slice that starts mid-row, the
// refusal of rectangular slices and of slices that come out of order.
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

// A flat intra macroblock of an I picture coded as INTRA+Q (DQUANT -1): its first bit is 0
// where FlatIntraMb's is 1.
void FlatIntraQMb(BitWriter& w, int value)
{
    w.Code("0001"); // MCBPC: INTRA+Q, CBPC 0
    w.Code("0011"); // CBPY: 0
    w.Code("00");   // DQUANT -1
    for (int b = 0; b < 6; ++b)
        w.Put(static_cast<uint32_t>(value == 128 ? 255 : value), 8);
}

TEST(H263Slices, SlicesOfOnePictureTellTheSecondEmulationBitApart)
{
    // 4CIF I pictures in four slices whose headers lack SEPB2 and carry SQUANT 20 and GFID 2
    // (or 3): each header fits both forms, and read with SEPB2 its GFID would be GFID's low
    // bit and the first bit of the slice's first macroblock. The slices start with intra
    // macroblocks of both kinds (first bit 1 or 0), so only the form without SEPB2 gives
    // the picture's headers one GFID. A later picture of one slice header, which fits both
    // forms alone, takes the form the stream settled.
    const int mbs = 1584, mbWidth = 44;
    const int starts[] = {0, 400, 800, 1200};
    for (int gfid : {2, 3}) {
        PlusPicture header;
        header.format = 4;
        header.type = 0;
        header.slices = true;
        BitWriter w;
        PlusPictureHeader(w, header);
        for (int k = 0; k < 4; ++k) {
            if (k > 0)
                SliceHeader(w, starts[k], mbs, 20, gfid, false);
            const int end = k < 3 ? starts[k + 1] : mbs;
            for (int a = starts[k]; a < end; ++a) {
                if (a == starts[k] && (k & 1))
                    FlatIntraQMb(w, 40 + 40 * k);
                else
                    FlatIntraMb(w, 40 + 40 * k);
            }
        }
        auto picture = w.Bytes();
        Session t;
        ASSERT_EQ(t.Start(picture, 704, 576), UMC_OK) << gfid;
        ASSERT_EQ(t.Decode(picture), UMC_OK) << gfid;
        for (int k = 0; k < 4; ++k)
            for (int a : {starts[k], starts[k] + 1, (k < 3 ? starts[k + 1] : mbs) - 1})
                EXPECT_EQ(MacroblockLuma(t.out, mbWidth, a), 40 + 40 * k) << "GFID " << gfid << ", macroblock " << a;

        header.tr = 1;
        BitWriter one;
        PlusPictureHeader(one, header);
        for (int a = 0; a < 700; ++a)
            FlatIntraMb(one, 70);
        SliceHeader(one, 700, mbs, 20, gfid, false);
        for (int a = 700; a < mbs; ++a)
            FlatIntraMb(one, 150);
        auto later = one.Bytes();
        ASSERT_EQ(t.Decode(later), UMC_OK) << gfid;
        for (int a : {0, 699, 700, 701, mbs - 1})
            EXPECT_EQ(MacroblockLuma(t.out, mbWidth, a), a < 700 ? 70 : 150) << "GFID " << gfid << ", later picture, "
                                                                               << "macroblock " << a;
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

TEST(H263Slices, RectangularSlicesAreRefused)
{
    // The submode is refused by the picture header, as the first picture of a stream and
    // later; a picture of the same stream without it still decodes.
    for (int submodes : {kH263RectangularSlices, kH263RectangularSlices | kH263ArbitrarySliceOrder}) {
        PlusPicture refused;
        refused.type = 0;
        refused.slices = true;
        refused.sliceSubmodes = static_cast<int>(submodes);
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
        EXPECT_EQ(t.Decode(later), UMC_OK) << submodes;
        EXPECT_TRUE(t.decoder.InputDamaged()) << submodes;
        plain.tr = 2;
        auto again = FlatPicture(plain);
        EXPECT_EQ(t.Decode(again), UMC_OK) << submodes;
    }
}

TEST(H263Slices, ArbitrarySliceOrderRefusesOnlySlicesThatComeOutOfOrder)
{
    // After a QCIF picture flat at 100, an I picture with the arbitrary-slice-order submode
    // in three slices, each flat at its own value. Sent in address order (with or without a
    // gap) it decodes like any other picture. A slice whose address lies before the one
    // decoding has reached is refused: the picture up to it stands, the macroblocks not yet
    // decoded keep the previous picture, and the call reports a damaged picture. That holds
    // for such a slice in the middle of the picture and after its last macroblock.
    struct Slice {
        int address, value;
        int end; // one past its last macroblock
    };
    struct Case {
        const char* what;
        std::vector<Slice> slices; // in stream order; the first one's address is 0
        bool refused;
        int expected[99];          // per macroblock: the value it shows
    };
    auto fill = [](std::initializer_list<std::pair<int, int>> runs) {
        // (count, value) runs over the 99 macroblocks
        Case c{};
        int a = 0;
        for (const auto& [count, value] : runs)
            for (int k = 0; k < count; ++k)
                c.expected[a++] = value;
        return c;
    };
    std::vector<Case> cases;
    {
        Case c = fill({{40, 60}, {30, 120}, {29, 180}});
        c.what = "in order";
        c.slices = {{0, 60, 40}, {40, 120, 70}, {70, 180, 99}};
        cases.push_back(c);
    }
    {
        Case c = fill({{40, 60}, {30, 100}, {29, 180}});
        c.what = "in order with a slice missing";
        c.slices = {{0, 60, 40}, {70, 180, 99}};
        cases.push_back(c);
    }
    {
        Case c = fill({{40, 60}, {30, 100}, {29, 180}});
        c.what = "the middle slice last";
        c.slices = {{0, 60, 40}, {70, 180, 99}, {40, 120, 70}};
        c.refused = true;
        cases.push_back(c);
    }
    {
        Case c = fill({{40, 60}, {59, 100}});
        c.what = "a slice back to the first one's macroblocks";
        c.slices = {{0, 60, 40}, {20, 120, 70}, {70, 180, 99}};
        c.refused = true;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        PlusPicture header;
        header.type = 0;
        header.slices = true;
        auto first = FlatPicture(header);
        Session t;
        ASSERT_EQ(t.Start(first), UMC_OK) << c.what;
        ASSERT_EQ(t.Decode(first), UMC_OK) << c.what;

        header.tr = 1;
        header.sliceSubmodes = static_cast<int>(kH263ArbitrarySliceOrder);
        BitWriter w;
        PlusPictureHeader(w, header);
        for (size_t k = 0; k < c.slices.size(); ++k) {
            const Slice& sl = c.slices[k];
            if (k > 0)
                SliceHeader(w, sl.address, 99, 8, 0, false);
            for (int a = sl.address; a < sl.end; ++a)
                FlatIntraMb(w, sl.value);
        }
        auto picture = w.Bytes();
        EXPECT_EQ(t.Decode(picture), UMC_OK) << c.what;
        EXPECT_EQ(t.decoder.InputDamaged(), c.refused) << c.what;
        for (int a = 0; a < 99; ++a)
            EXPECT_EQ(MacroblockLuma(t.out, 11, a), c.expected[a]) << c.what << ", macroblock " << a;
    }
}

} // namespace
