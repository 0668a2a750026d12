// Concealment of macroblocks that were not decoded: copied from a reference or set to 128.
#include <gtest/gtest.h>

#include <vector>

#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/SegmentDecoder.h"
#include "umc/h264/mb/SegmentDecoderHPBase.h"

using namespace UMC;

namespace {

// A 4:2:0 picture of w x h macroblocks on plain vectors, filled with a marker value.
struct Planes {
    // pitch is in bytes and may exceed 16 * w, which leaves padding on the right that concealment
    // must not touch. Chroma has half the pitch and 8 rows per macroblock.
    Planes(int w, int h, int pitch, uint8_t value)
        : pitchY(pitch), y(static_cast<size_t>(pitch) * h * 16, value), u(static_cast<size_t>(pitch / 2) * h * 8, value),
          v(static_cast<size_t>(pitch / 2) * h * 8, value)
    {
    }
    int pitchY;
    std::vector<uint8_t> y, u, v;
};

// Wires a frame, a slice and a segment decoder together by hand, with just enough state for
// concealment. The frame borrows its planes from cur, so a test sees the result directly in cur.y,
// cur.u and cur.v.
struct Scene {
    Scene(int w, int h, int structure, bool bottom) : cur(w, h, 16 * w + 32, 7), frame(nullptr), sd(nullptr)
    {
        frame.planeY = cur.y.data();
        frame.planeU = cur.u.data();
        frame.planeV = cur.v.data();
        frame.lumaPitch = cur.pitchY;
        frame.chromaPitch = cur.pitchY / 2;
        frame.chromaFormat = 1;
        // Values below 2 mean a field picture and 2 a frame picture; field_pic_flag and the
        // decoder chosen in Restore are derived from the same comparison.
        frame.structureForDec = structure;
        slice.frame = &frame;
        slice.pps = &pps;
        slice.widthInMbs = w;
        slice.heightInMbs = h;
        slice.isBottomField = bottom ? 1 : 0;
        slice.header.bottom_field_flag = bottom ? 1 : 0;
        slice.header.field_pic_flag = structure < 2 ? 1 : 0;
        sd.Slice = &slice;
    }
    // The planes belong to the vectors in cur and the parameter set to this object, so the
    // borrowed pointers are cleared before the members are destroyed.
    ~Scene()
    {
        frame.planeY = frame.planeU = frame.planeV = nullptr;
        slice.frame = nullptr;
        slice.pps = nullptr;
    }
    // Conceals from start up to but not including end, with the 8-bit decoder that matches the
    // picture structure. A null reference asks for the grey fill.
    void Restore(int start, int end, H264DecoderFrame* reference)
    {
        GetSegmentDecoderHP(8, 8, frame.structureForDec < 2, 1, false)->RestoreErrorRect(start, end, reference, &sd);
    }

    // Declared first and therefore destroyed last, so the buffers outlive the frame that points
    // into them.
    Planes cur;
    H264DecoderFrame frame;
    H264PicParamSet pps;
    H264Slice slice;
    H264SegmentDecoderMultiThreaded sd;
};

// Expected plane: every sample of the macroblocks [first, end) (raster, w wide) set by value(x, y),
// others keep 7. A field picture addresses every other frame row from row `bottom`.
template <typename F>
std::vector<uint8_t> Expected(const std::vector<uint8_t>& plane, int pitch, int w, int mbSize, int first, int end,
                              bool field, int bottom, F value)
{
    // Starting from the plane as it was before the call makes the comparison cover the untouched
    // macroblocks and the padding too.
    std::vector<uint8_t> out = plane;
    for (int mb = first; mb < end; ++mb) {
        const int x0 = (mb % w) * mbSize, y0 = (mb / w) * mbSize;
        for (int yy = 0; yy < mbSize; ++yy) {
            // A macroblock row of a field covers 32 frame rows, taking every second one. With w =
            // 5, luma macroblock 5 has y0 = 16, so its first bottom field row is frame row 2 * 16
            // + 1 = 33. value receives this frame row, not the field row.
            const int row = field ? 2 * (y0 + yy) + bottom : y0 + yy;
            for (int xx = 0; xx < mbSize; ++xx)
                out[static_cast<size_t>(row) * pitch + x0 + xx] = value(x0 + xx, row);
        }
    }
    return out;
}

// Lost macroblocks are start up to but not including end; sliceFirst is the first macroblock of
// the slice they belong to.
struct RangeCase {
    int start, end, sliceFirst;
};

// The macroblock before the first lost one is restored too, when it is the slice's own: a slice
// that fails at its first macroblock leaves the slice before alone.
TEST(Concealment, FillsFromOneMacroblockBeforeTheFirstLostOne)
{
    // In a picture 11 macroblocks wide, {3, 7, 0} restores 2 to 6 and {9, 25, 0} restores 8 to 24
    // across three rows. {5, 16, 5} and {12, 13, 12} begin at their slice's first macroblock, so
    // nothing before it changes, and {12, 33, 4} runs to the end of the picture.
    const RangeCase cases[] = {{3, 7, 0}, {0, 5, 0}, {9, 25, 0}, {5, 16, 0}, {12, 33, 4}, {5, 16, 5}, {12, 13, 12}};
    for (const auto& c : cases) {
        Scene s(11, 3, 2, false);
        s.slice.firstMb = c.sliceFirst;
        const std::vector<uint8_t> y = s.cur.y, u = s.cur.u;
        s.Restore(c.start, c.end, nullptr);
        // Steps back by one only while that macroblock still belongs to the slice.
        const int first = c.start > c.sliceFirst ? c.start - 1 : c.start;
        const int end = c.start >= c.end ? first : c.end;
        auto grey = [](int, int) { return uint8_t(128); };
        EXPECT_EQ(s.cur.y, Expected(y, s.cur.pitchY, 11, 16, first, end, false, 0, grey))
            << c.start << ".." << c.end << " slice from " << c.sliceFirst;
        EXPECT_EQ(s.cur.u, Expected(u, s.cur.pitchY / 2, 11, 8, first, end, false, 0, grey))
            << c.start << ".." << c.end << " slice from " << c.sliceFirst;
        EXPECT_EQ(s.cur.v, s.cur.u);
    }
}

TEST(Concealment, BottomFieldRowsAreEveryOtherFrameRow)
{
    // A 5x4 frame gives a field of 5x2 macroblocks. The range 4 to 9 grows to begin at 3, so it
    // covers the end of the first field row and most of the second, while the top field's rows
    // must keep 7.
    Scene s(5, 4, 0, true);
    const std::vector<uint8_t> y = s.cur.y, u = s.cur.u;
    s.Restore(4, 9, nullptr);
    auto grey = [](int, int) { return uint8_t(128); };
    EXPECT_EQ(s.cur.y, Expected(y, s.cur.pitchY, 5, 16, 3, 9, true, 1, grey));
    EXPECT_EQ(s.cur.u, Expected(u, s.cur.pitchY / 2, 5, 8, 3, 9, true, 1, grey));
}

TEST(Concealment, CopiesFromTheReferenceAndFillsChromaItLacks)
{
    Scene s(4, 2, 2, false);
    Planes refPlanes(4, 2, s.cur.pitchY, 0);
    // 7 is odd, so the pattern repeats only after 256 bytes and a copy taken from a nearby wrong
    // column or row shows up as a difference.
    for (size_t i = 0; i < refPlanes.y.size(); ++i)
        refPlanes.y[i] = static_cast<uint8_t>(i * 7 + 3);
    H264DecoderFrame reference(nullptr);
    // Only luma is given. The missing chroma planes make the expected chroma grey while luma is
    // copied.
    reference.planeY = refPlanes.y.data();
    const std::vector<uint8_t> y = s.cur.y, u = s.cur.u;
    s.Restore(2, 7, &reference);
    const int pitch = s.cur.pitchY;
    auto fromRef = [&](int x, int row) { return refPlanes.y[static_cast<size_t>(row) * pitch + x]; };
    auto grey = [](int, int) { return uint8_t(128); };
    EXPECT_EQ(s.cur.y, Expected(y, pitch, 4, 16, 1, 7, false, 0, fromRef));
    EXPECT_EQ(s.cur.u, Expected(u, pitch / 2, 4, 8, 1, 7, false, 0, grey));
    reference.planeY = nullptr;
}

TEST(Concealment, NothingWithSeveralSliceGroups)
{
    Scene s(4, 2, 2, false);
    // With several slice groups, consecutive macroblock numbers need not belong to the same slice,
    // so a plain range can't describe what was lost and the picture must stay as it was.
    s.pps.num_slice_groups = 2;
    const std::vector<uint8_t> y = s.cur.y;
    s.Restore(1, 8, nullptr);
    EXPECT_EQ(s.cur.y, y);
}

} // namespace

namespace {

TEST(Concealment, WideSamplesAreFilledWithMidGreyOfTheirDepth)
{
    const int w = 3, h = 2, pitch = 64;
    // The planes hold 16-bit samples and pitch counts samples, not bytes, although the frame takes
    // byte pointers.
    std::vector<uint16_t> y(pitch * 16 * h, 7), u(pitch / 2 * 8 * h, 7), v(pitch / 2 * 8 * h, 7);
    H264DecoderFrame frame(nullptr);
    frame.planeY = reinterpret_cast<uint8_t*>(y.data());
    frame.planeU = reinterpret_cast<uint8_t*>(u.data());
    frame.planeV = reinterpret_cast<uint8_t*>(v.data());
    frame.lumaPitch = pitch;
    frame.chromaPitch = pitch / 2;
    frame.chromaFormat = 1;
    frame.structureForDec = 2;
    H264PicParamSet pps;
    H264SeqParamSet sps;
    // Luma and chroma depths differ on purpose: mid grey is 1 << (depth - 1), so 512 for 10 bits
    // and 256 for 9, and mixing up the two depths would fail.
    sps.bit_depth_luma = 10;
    sps.bit_depth_chroma = 9;
    H264Slice slice;
    slice.frame = &frame;
    slice.pps = &pps;
    slice.sps = &sps;
    slice.widthInMbs = w;
    slice.heightInMbs = h;
    H264SegmentDecoderMultiThreaded sd(nullptr);
    sd.Slice = &slice;
    GetSegmentDecoderHP(10, 9, false, 1, true)->RestoreErrorRect(0, 2, nullptr, &sd);
    // Macroblocks 0 and 1 cover luma columns 0 to 31 of rows 0 to 15. The third column and the
    // second row of macroblocks must keep 7.
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 48; ++x)
            EXPECT_EQ(y[row * pitch + x], (row < 16 && x < 32) ? 512 : 7) << row << "," << x;
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(u[row * pitch / 2 + x], (row < 8 && x < 16) ? 256 : 7) << row << "," << x;
    // The vectors and the local parameter sets own this memory, so the borrowed pointers are
    // dropped before anything goes out of scope.
    frame.planeY = frame.planeU = frame.planeV = nullptr;
    slice.frame = nullptr;
    slice.pps = nullptr;
    slice.sps = nullptr;
}

} // namespace

namespace {

// A slice whose parameter sets describe another picture than its frame holds (a new SPS arrived
// inside the picture) must neither be decoded nor concealed into that frame.
TEST(Concealment, SlicesThatDoNotFitTheirFrameAreLeftOut)
{
    struct Case {
        int widthMbs, heightMbs, chromaFormat, depthLuma, depthChroma;
        bool fits;
    };
    // The frame is 64x32 luma samples, or 4x2 macroblocks, in 4:2:0 at 8 bits. The first row
    // matches it, and each later one changes a single property, so each check is exercised by
    // itself.
    const Case cases[] = {
        {4, 2, 1, 8, 8, true},  {5, 2, 1, 8, 8, false}, {4, 3, 1, 8, 8, false},
        {4, 2, 2, 8, 8, false}, {4, 2, 1, 10, 8, false}, {4, 2, 1, 8, 9, false},
    };
    for (const auto& c : cases) {
        Scene s(4, 2, 2, false);
        s.frame.lumaSize = {64, 32};
        s.frame.bitDepth = 8;
        H264SeqParamSet sps;
        sps.chroma_format_idc = static_cast<uint8_t>(c.chromaFormat);
        sps.bit_depth_luma = static_cast<uint8_t>(c.depthLuma);
        sps.bit_depth_chroma = static_cast<uint8_t>(c.depthChroma);
        s.slice.sps = &sps;
        s.slice.widthInMbs = c.widthMbs;
        s.slice.heightInMbs = c.heightMbs;
        EXPECT_EQ(H264SegmentDecoderMultiThreaded::SliceFitsFrame(&s.slice), c.fits) << c.widthMbs << "x" << c.heightMbs;
        const std::vector<uint8_t> y = s.cur.y;
        // The planes start at 7, so for a slice that fits, the concealed samples make the luma
        // plane differ; for one that doesn't, not one sample may change.
        s.sd.ConcealErroneousMacroblocks(1, 8, &s.slice);
        if (!c.fits)
            EXPECT_EQ(s.cur.y, y);
        else
            EXPECT_NE(s.cur.y, y);
        // sps is declared after the scene and destroyed before it, so the slice must let go of it
        // first.
        s.slice.sps = nullptr;
    }
}

} // namespace
