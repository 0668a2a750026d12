// Hand-made slice-structured H.263 pictures: the slice header's fields around the
// macroblock address.
#include <gtest/gtest.h>

#include "tests/h263/H263Session.h"
#include "tests/h263/H263Writer.h"

using namespace h263test;
using namespace UMC;

namespace {

int LumaAt(const VideoData& out, int x, int y) { return out.GetPlanePointer(0)[y * out.GetPlanePitch(0) + x]; }

// Luma sample at the centre of macroblock `address` in a picture `mbWidth` macroblocks wide.
int MacroblockLuma(const VideoData& out, int mbWidth, int address)
{
    return LumaAt(out, 16 * (address % mbWidth) + 8, 16 * (address / mbWidth) + 8);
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

} // namespace
