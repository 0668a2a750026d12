// Reference picture resampling in general: a P picture of not-coded macroblocks whose
// header warps the previous picture, against the reference warp of the test support; and
// the fill beyond a picture's size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/h263/H263ReferenceWarp.h"
#include "tests/h263/H263Writer.h"
#include "umc/core/VideoData.h"
#include "umc/h263/H263Picture.h"
#include "umc/h263/H263VideoDecoder.h"

using namespace h263test;
using namespace UMC;

namespace {

// Both r and rounding go two ways, into the picture header the decoder reads and into the
// reference warp, so the two sides always work from the same parameters.
struct Case {
    const char* what;
    int format; // 2 QCIF (the previous picture's size), 1 SQCIF, 3 CIF
    Resampling r;
    int rounding;
};

// Gives all four corners the same vector, in half samples, so at an unchanged size the warp is a
// plain shift. With dx 9 luma moves 4.5 samples and chroma 2.25; on the half-sample grid 2.25 lies
// midway, and the reference accepts the result of 2 as well as of 2.5.
Resampling Translation(int dx, int dy, int fillMode, int accuracy = 0)
{
    Resampling r;
    r.accuracy = accuracy;
    for (auto& v : r.vectors)
        v[0] = dx, v[1] = dy;
    r.fillMode = fillMode;
    // Each plane has its own colour, so a fill taken from the wrong plane shows. The reference
    // reads these only in fill mode 0.
    r.fill[0] = 201, r.fill[1] = 57, r.fill[2] = 222;
    return r;
}

Resampling General(int fillMode, int accuracy)
{
    Resampling r = Translation(0, 0, fillMode, accuracy);
    // Corner order is top left, top right, bottom left, bottom right. The vectors do not cancel:
    // for x, 7 + 12 - 3 - 20 = -4 half samples, so the bilinear cross term takes part.
    const int v[4][2] = {{7, -5}, {-12, 9}, {3, 14}, {-20, -11}};
    std::memcpy(r.vectors, v, sizeof(v));
    return r;
}

TEST(H263Resampling, WarpsWithEveryFillMode)
{
    // Zero vectors still resample when the size changes. From QCIF to CIF, new luma column 0 maps
    // to 176 * 0.5 / 352 - 0.5 = -0.25, midway between -0.5 (outside, grey) and 0 (inside), so
    // either value passes.
    const Case cases[] = {
        {"translation, colour fill", 2, Translation(9, -6, 0), 0},
        {"translation, black fill", 2, Translation(-13, 5, 1), 0},
        {"translation, grey fill", 2, Translation(4, 11, 2), 1},
        {"translation, clip", 2, Translation(-7, -9, 3), 0},
        {"translation, sixteenth accuracy", 2, Translation(5, 3, 0, 1), 1},
        {"general warp, colour fill", 2, General(0, 1), 0},
        {"general warp, clip, half accuracy", 2, General(3, 0), 1},
        {"general warp to SQCIF, black fill", 1, General(1, 1), 0},
        {"zero vectors to CIF, grey fill", 3, Translation(0, 0, 2), 0},
        {"zero vectors to SQCIF, colour fill", 1, Translation(0, 0, 0), 1},
    };
    // Indexed by the format code, width then height.
    const int sizes[6][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    for (const Case& c : cases) {
        H263VideoDecoder decoder;
        auto first = PatternPicture();
        MediaData in;
        in.SetBuffer(first.data(), static_cast<uint32_t>(first.size()));
        in.SetDataSize(static_cast<uint32_t>(first.size()));
        VideoDecoderParams params;
        params.initialData = &in;
        // Without the reorder flag each GetFrame is expected to return the picture just passed in,
        // which the two captures below depend on.
        params.flags = 0;
        ASSERT_EQ(decoder.Init(&params), UMC_OK);
        VideoData out;
        out.Init(176, 144, YUV420, 0);
        out.Alloc();
        ASSERT_EQ(decoder.GetFrame(&in, &out), UMC_OK);
        // A copy of the planes, needed because out is closed and allocated again for the new size
        // before the comparison.
        const Picture ref = Capture(out);

        const int newW = sizes[c.format][0], newH = sizes[c.format][1];
        BitWriter w;
        PlusPicture header;
        header.tr = 1, header.format = c.format, header.resampling = &c.r, header.rounding = c.rounding;
        PlusPictureHeader(w, header);
        // One code per macroblock of the new size, such as 396 for CIF. With no vectors or
        // residual coded, the output is the warped reference itself.
        for (int k = 0; k < (newW / 16) * (newH / 16); ++k)
            SkippedMb(w);
        auto p = w.Bytes();
        in.SetBuffer(p.data(), static_cast<uint32_t>(p.size()));
        in.SetDataSize(static_cast<uint32_t>(p.size()));
        out.Close();
        out.Init(newW, newH, YUV420, 0);
        out.Alloc();
        ASSERT_EQ(decoder.GetFrame(&in, &out), UMC_OK) << c.what;
        const Picture got = Capture(out);
        // The reference warp takes its target size from got, so a wrong width has to stop the case
        // here.
        ASSERT_EQ(got.width, newW) << c.what;
        std::vector<std::string> report;
        // The report holds at most three mismatches, while bad counts them all.
        const int bad = WarpMismatches(got, ref, c.r, c.rounding, &report);
        for (const std::string& line : report)
            ADD_FAILURE() << c.what << ": " << line;
        EXPECT_EQ(bad, 0) << c.what;
    }
}

// Columns and rows from the picture's size up to the macroblock boundary, by fill mode.
TEST(H263Resampling, FillOutsideByMode)
{
    const int W = 172, H = 140; // 11 x 9 macroblocks
    struct Case {
        uint32_t mode;
        int y, cb, cr; // expected outside values; -1: the nearest inside sample
    } cases[] = {{0, 201, 57, 222}, {1, 16, 128, 128}, {2, 128, 128, 128}, {3, -1, -1, -1}};
    for (const Case& c : cases) {
        // Planes of 13 x 11 macroblocks leave a border one macroblock wide around the 11 x 9
        // picture. The vectors own the memory and f only points into it, at the first sample
        // inside the border.
        std::vector<uint8_t> y(static_cast<size_t>(13 * 16) * 11 * 16, 0), cb(static_cast<size_t>(13 * 8) * 11 * 8, 0),
            cr(static_cast<size_t>(13 * 8) * 11 * 8, 0);
        H263Frame f;
        f.mbWidth = 11, f.mbHeight = 9;
        f.yPitch = 13 * 16, f.cbPitch = f.crPitch = 13 * 8;
        f.y = y.data() + 16 * f.yPitch + 16;
        f.cb = cb.data() + 8 * f.cbPitch + 8;
        f.cr = cr.data() + 8 * f.crPitch + 8;
        // Neighbours along a row or column differ, so copying from the wrong one shows in mode 3.
        // Sums wrap at 256: the last inside sample is 171 + 139 = 310, stored as 54.
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
                f.y[r * f.yPitch + x] = static_cast<uint8_t>(x + r);
        for (int r = 0; r < H / 2; ++r)
            for (int x = 0; x < W / 2; ++x)
                f.cb[r * f.cbPitch + x] = static_cast<uint8_t>(2 * x + r), f.cr[r * f.crPitch + x] = static_cast<uint8_t>(x + 3 * r);
        const uint8_t fill[3] = {201, 57, 222};
        H263FillOutside(f, W, H, c.mode, fill);
        // Checks only the samples between the picture's size and the macroblock boundary. Each
        // coordinate is clamped on its own, so luma (175, 10) is held against (171, 10) and the
        // corner (175, 143) against (171, 139). A failed assertion leaves just this lambda, and
        // the other planes are still checked.
        auto expect = [&](const uint8_t* origin, int pitch, int w, int h, int w16, int h16, int value, const char* what) {
            for (int r = 0; r < h16; ++r)
                for (int x = 0; x < w16; ++x) {
                    if (x < w && r < h)
                        continue;
                    const int nearest = origin[std::min(r, h - 1) * pitch + std::min(x, w - 1)];
                    ASSERT_EQ(origin[r * pitch + x], value < 0 ? nearest : value) << what << " " << c.mode << " " << x << "," << r;
                }
        };
        expect(f.y, f.yPitch, W, H, 176, 144, c.y, "luma");
        expect(f.cb, f.cbPitch, W / 2, H / 2, 88, 72, c.cb, "cb");
        expect(f.cr, f.crPitch, W / 2, H / 2, 88, 72, c.cr, "cr");
    }
}

} // namespace
