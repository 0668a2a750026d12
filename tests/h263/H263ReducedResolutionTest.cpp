// Reduced-resolution update pictures: their macroblocks are read as 16x16 ones and not
// enlarged, so the picture the decoder describes is the area they cover, never more than
// its frames hold, whatever size the header announces.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/h263/H263ReferenceWarp.h"
#include "tests/h263/H263Session.h"
#include "tests/h263/H263Writer.h"
#include "umc/h263/H263Bitstream.h"

using namespace h263test;
using namespace UMC;

namespace {

const int kFormatSizes[6][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};

TEST(H263ReducedResolution, HeaderDescribesOnlyTheCoveredArea)
{
    for (int format = 1; format <= 5; ++format) {
        BitWriter w;
        PlusPicture p;
        p.format = format, p.reducedResolution = true;
        PlusPictureHeader(w, p);
        w.Put(0xFF, 8); // macroblock data follows
        auto bytes = w.Bytes();
        H263DecoderState s;
        H263SetInput(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(H263DecodePictureHeader(s), H263_OK) << format;
        const int announcedW = kFormatSizes[format][0], announcedH = kFormatSizes[format][1];
        // Macroblocks of the update: 32x32 of the announced picture, read as 16x16.
        EXPECT_EQ(s.mbWidth, (announcedW + 31) / 32) << format;
        EXPECT_EQ(s.mbHeight, (announcedH + 31) / 32) << format;
        EXPECT_EQ(s.width, std::min(announcedW, 16 * s.mbWidth)) << format;
        EXPECT_EQ(s.height, std::min(announcedH, 16 * s.mbHeight)) << format;
    }
}

// The QCIF pattern, then a 4CIF update picture of not-coded macroblocks: 22 x 18 of them,
// the frames of a CIF picture. Announced as 4CIF, that picture was handed to post-processing
// at 704 x 576 from CIF frames (reading far beyond them); it is the CIF picture, the pattern
// resampled to it.
TEST(H263ReducedResolution, SizeChangeToAnUpdatePictureStaysInsideItsFrames)
{
    Session t;
    auto first = PatternPicture();
    ASSERT_EQ(t.Start(first), UMC_OK);
    ASSERT_EQ(t.Decode(first), UMC_OK);
    const Picture ref = Capture(t.out);
    PlusPicture p;
    p.tr = 1, p.format = 4, p.reducedResolution = true;
    t.Size(352, 288);
    ASSERT_EQ(t.Decode(Coded(p, 22 * 18, "1")), UMC_OK); // every macroblock not coded
    VideoDecoderParams info;
    ASSERT_EQ(t.decoder.GetInfo(&info), UMC_OK);
    EXPECT_EQ(info.streamInfo.width, 352);
    EXPECT_EQ(info.streamInfo.height, 288);

    // Not-coded macroblocks: the reference resampled implicitly (zero vectors, clip fill).
    Resampling implicit;
    implicit.accuracy = 1, implicit.fillMode = 3;
    std::vector<std::string> report;
    EXPECT_EQ(WarpMismatches(Capture(t.out), ref, implicit, 0, &report), 0);
    for (const std::string& line : report)
        ADD_FAILURE() << line;
}

} // namespace
