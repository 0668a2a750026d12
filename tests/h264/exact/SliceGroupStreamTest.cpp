// Pictures with several slice groups (no encoder here writes them, and ffmpeg does not decode
// them): hand-built streams of an intra picture of I_PCM macroblocks and a P picture of skipped
// and I_PCM macroblocks, placed by each slice group map type; without deblocking the intra
// picture also has I_16x16 macroblocks with DC prediction, which see only the neighbours of their
// own slice. The expected planes follow from the standard's slice group map, computed here on its
// own: a skipped macroblock of these pictures copies the reference (every predictor is zero), an
// I_PCM macroblock is its samples, and the deblocking filter leaves both alone (I_PCM has QP 0,
// so every edge's average QP stays below the filter's threshold at slice QP 26).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"
#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace {

using h264_test::BitWriter;

struct MapCase {
    std::string name;
    int widthMbs = 5;
    int heightMbs = 4;
    h264_test::PpsOptions pps;
    int cycleI = 0, cycleP = 0; // slice_group_change_cycle of the intra and the P picture
    int disableDeblocking = 1;
    int droppedGroupP = -1;     // a slice group whose slices are lost in the P picture
    int droppedGroupI = -1;     // the same in the intra picture
    bool fields = false;        // each picture a pair of field pictures; heightMbs is a field's
    int cutPAfter = -1;         // the P picture's slices end after this many of their macroblocks
};

std::ostream& operator<<(std::ostream& os, const MapCase& c) { return os << c.name; }

// The slice group of every macroblock (one map unit each: frame_mbs_only streams), from the
// equations of the standard.
std::vector<int> GroupsOf(const MapCase& c, int cycle)
{
    const int w = c.widthMbs, h = c.heightMbs, size = w * h;
    const h264_test::PpsOptions& p = c.pps;
    const int n = p.sliceGroups;
    std::vector<int> map(size, 0);
    if (n == 1)
        return map;
    const int unitsInGroup0 = std::min(cycle * p.changeRate, size);
    const int dir = p.changeDirection ? 1 : 0;
    const int upperLeft = dir ? size - unitsInGroup0 : unitsInGroup0;
    switch (p.mapType) {
    case 0: {
        int i = 0;
        do {
            for (int g = 0; g < n && i < size; i += p.runLengths[g++])
                for (int j = 0; j < p.runLengths[g] && i + j < size; ++j)
                    map[i + j] = g;
        } while (i < size);
        break;
    }
    case 1:
        for (int i = 0; i < size; ++i)
            map[i] = ((i % w) + (((i / w) * n) / 2)) % n;
        break;
    case 2:
        std::fill(map.begin(), map.end(), n - 1);
        for (int g = n - 2; g >= 0; --g) {
            const auto [topLeft, bottomRight] = p.rectangles[g];
            for (int y = topLeft / w; y <= bottomRight / w; ++y)
                for (int x = topLeft % w; x <= bottomRight % w; ++x)
                    map[y * w + x] = g;
        }
        break;
    case 3: {
        std::fill(map.begin(), map.end(), 1);
        int x = (w - dir) / 2, y = (h - dir) / 2;
        int leftBound = x, topBound = y, rightBound = x, bottomBound = y;
        int xDir = dir - 1, yDir = dir;
        for (int k = 0; k < unitsInGroup0;) {
            const bool vacant = map[y * w + x] == 1;
            if (vacant)
                map[y * w + x] = 0;
            if (xDir == -1 && x == leftBound) {
                leftBound = std::max(leftBound - 1, 0);
                x = leftBound;
                xDir = 0;
                yDir = 2 * dir - 1;
            } else if (xDir == 1 && x == rightBound) {
                rightBound = std::min(rightBound + 1, w - 1);
                x = rightBound;
                xDir = 0;
                yDir = 1 - 2 * dir;
            } else if (yDir == -1 && y == topBound) {
                topBound = std::max(topBound - 1, 0);
                y = topBound;
                xDir = 1 - 2 * dir;
                yDir = 0;
            } else if (yDir == 1 && y == bottomBound) {
                bottomBound = std::min(bottomBound + 1, h - 1);
                y = bottomBound;
                xDir = 2 * dir - 1;
                yDir = 0;
            } else {
                x += xDir;
                y += yDir;
            }
            k += vacant ? 1 : 0;
        }
        break;
    }
    case 4:
        for (int i = 0; i < size; ++i)
            map[i] = i < upperLeft ? dir : 1 - dir;
        break;
    case 5: {
        int k = 0;
        for (int j = 0; j < w; ++j)
            for (int i = 0; i < h; ++i)
                map[i * w + j] = k++ < upperLeft ? dir : 1 - dir;
        break;
    }
    case 6:
        map = p.groupIds;
        break;
    }
    return map;
}

uint8_t LumaSample(int seed, int j) { return static_cast<uint8_t>(1 + (j * 7 + (j / 16) * 3 + seed * 13) % 255); }
uint8_t ChromaSample(int seed, int j) { return static_cast<uint8_t>(40 + (j * 5 + seed * 29) % 170); }

// Seed of the I_PCM macroblock at address a of picture p (field 1: the bottom field).
int Seed(int a, int p, int field) { return 3 * a + 101 * p + 59 * field; }

bool SkippedInP(int a) { return a % 3 == 0 || a % 5 == 1; }

void WritePcm(BitWriter& w, int seed)
{
    w.AlignZero();
    for (int j = 0; j < 256; ++j)
        w.Bits(LumaSample(seed, j), 8);
    for (int j = 0; j < 128; ++j)
        w.Bits(ChromaSample(seed, j), 8);
}

int CycleBits(const MapCase& c)
{
    if (c.pps.sliceGroups < 2 || c.pps.mapType < 3 || c.pps.mapType > 5)
        return 0;
    const double size = c.widthMbs * c.heightMbs;
    return static_cast<int>(std::ceil(std::log2(size / c.pps.changeRate + 1)));
}

// I_16x16 DC macroblocks of the intra picture (only where no deblocking filter runs).
bool DcPredicted(const MapCase& c, int a) { return c.disableDeblocking == 1 && a % 4 == 1; }

// The slices of a picture as lists of macroblock addresses: those of each slice group (group 0
// in two slices), in descending group order for the P picture (slices of a picture in any order).
std::vector<std::vector<int>> Slices(const MapCase& c, int picture)
{
    const bool intra = picture == 0;
    const std::vector<int> groups = GroupsOf(c, intra ? c.cycleI : c.cycleP);
    std::vector<std::vector<int>> slices;
    for (int g = 0; g < c.pps.sliceGroups; ++g) {
        std::vector<int> members;
        for (int a = 0; a < static_cast<int>(groups.size()); ++a)
            if (groups[a] == g)
                members.push_back(a);
        if (members.empty() || g == (intra ? c.droppedGroupI : c.droppedGroupP))
            continue;
        if (g == 0 && members.size() >= 2) {
            const auto half = members.begin() + static_cast<long>(members.size() / 2);
            slices.emplace_back(members.begin(), half);
            slices.emplace_back(half, members.end());
        } else {
            slices.push_back(members);
        }
    }
    if (!intra && c.pps.sliceGroups > 1)
        std::reverse(slices.begin(), slices.end());
    return slices;
}

// Slice of each macroblock (index into Slices), -1 for a lost one.
std::vector<int> SliceOfMacroblocks(const MapCase& c, int picture)
{
    std::vector<int> sliceOf(static_cast<size_t>(c.widthMbs * c.heightMbs), -1);
    const auto slices = Slices(c, picture);
    for (size_t s = 0; s < slices.size(); ++s)
        for (int a : slices[s])
            sliceOf[a] = static_cast<int>(s);
    return sliceOf;
}

// Whether a macroblock lies beyond the end of its shortened slice in the P picture.
bool CutOff(const MapCase& c, int picture, int a)
{
    if (picture != 1 || c.cutPAfter < 0)
        return false;
    for (const std::vector<int>& members : Slices(c, picture)) {
        const auto at = std::find(members.begin(), members.end(), a);
        if (at != members.end())
            return at - members.begin() >= c.cutPAfter;
    }
    return false;
}

// Left and above neighbours of a macroblock inside its slice.
bool LeftInSlice(const MapCase& c, const std::vector<int>& sliceOf, int a)
{
    return a % c.widthMbs > 0 && sliceOf[a - 1] == sliceOf[a];
}
bool AboveInSlice(const MapCase& c, const std::vector<int>& sliceOf, int a)
{
    return a >= c.widthMbs && sliceOf[a - c.widthMbs] == sliceOf[a];
}

// The slices of a frame picture, or of the top (field 0) or bottom field picture of a pair; the
// intra pair is an IDR top field and an intra bottom field.
std::vector<uint8_t> Picture(const MapCase& c, int picture, int field)
{
    const bool intra = picture == 0;
    const auto slices = Slices(c, picture);
    const std::vector<int> sliceOf = SliceOfMacroblocks(c, picture);
    h264_test::SliceOptions o;
    o.idr = intra && field == 0;
    o.frameMbsOnly = !c.fields;
    o.fieldPic = c.fields ? 1 : 0;
    o.bottomField = field;
    o.frameNum = picture;
    o.nalRefIdc = intra ? 3 : 2;
    o.sliceType = intra ? 7 : 5;
    o.disableDeblocking = c.disableDeblocking;
    o.cycleBits = CycleBits(c);
    o.sliceGroupChangeCycle = intra ? c.cycleI : c.cycleP;
    std::vector<uint8_t> out;
    for (const std::vector<int>& members : slices) {
        BitWriter w;
        o.firstMb = members.front();
        h264_test::IntraSliceHeader(w, o);
        int run = 0;
        for (int a : members) {
            if (CutOff(c, picture, a))
                break;
            if (intra && DcPredicted(c, a)) {
                w.Ue(3); // I_16x16, DC prediction, no coded blocks
                w.Ue(0); // intra_chroma_pred_mode: DC
                w.Se(0); // mb_qp_delta
                // coeff_token of the empty DC block: nC from the neighbours in the slice, which
                // count 16 coefficients per block when they are I_PCM.
                const bool left = LeftInSlice(c, sliceOf, a), above = AboveInSlice(c, sliceOf, a);
                const int nA = left && !DcPredicted(c, a - 1) ? 16 : 0;
                const int nB = above && !DcPredicted(c, a - c.widthMbs) ? 16 : 0;
                h264_test::WriteEmptyCoeffToken(w, left && above ? (nA + nB + 1) >> 1 : nA + nB);
            } else if (intra) {
                w.Ue(25); // I_PCM
                WritePcm(w, Seed(a, picture, field));
            } else if (SkippedInP(a)) {
                ++run;
            } else {
                w.Ue(run); // mb_skip_run
                run = 0;
                w.Ue(30); // I_PCM in a P slice
                WritePcm(w, Seed(a, picture, field));
            }
        }
        if (run > 0)
            w.Ue(run);
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

std::vector<uint8_t> Stream(const MapCase& c)
{
    h264_test::SpsOptions sps;
    sps.widthMbs = c.widthMbs;
    sps.heightMbs = c.heightMbs;
    sps.frameMbsOnly = !c.fields;
    // Two reference frames keep the intra pair while the first P field is marked, so the second
    // P field still refers to the intra pair's field of its own parity.
    sps.numRefFrames = 2;
    std::vector<uint8_t> out = h264_test::Sps(sps);
    const auto pps = h264_test::Pps(c.pps);
    out.insert(out.end(), pps.begin(), pps.end());
    for (int p = 0; p < 2; ++p)
        for (int field = 0; field < (c.fields ? 2 : 1); ++field) {
            const auto pic = Picture(c, p, field);
            out.insert(out.end(), pic.begin(), pic.end());
        }
    return out;
}

// DC prediction of an I_16x16 macroblock at (mx, my) and of its 4:2:0 chroma blocks, from the
// neighbours that are available.
void PredictDc(uint8_t* frame, int w, int h, int mx, int my, bool left, bool above)
{
    // The samples come from the column left of the macroblock and the row above it.
    auto dc = [](const uint8_t* plane, int pitch, int leftX, int topY, int x0, int y0, int size, bool useLeft,
                 bool useTop) {
        int sum = 0;
        if (useLeft)
            for (int i = 0; i < size; ++i)
                sum += plane[(y0 + i) * pitch + leftX];
        if (useTop)
            for (int i = 0; i < size; ++i)
                sum += plane[topY * pitch + x0 + i];
        const int shift = size == 16 ? 4 : 2;
        if (useLeft && useTop)
            return (sum + size) >> (shift + 1);
        if (useLeft || useTop)
            return (sum + size / 2) >> shift;
        return 128;
    };
    auto fill = [](uint8_t* plane, int pitch, int x0, int y0, int size, int value) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                plane[(y0 + y) * pitch + x0 + x] = static_cast<uint8_t>(value);
    };
    fill(frame, w, mx * 16, my * 16, 16, dc(frame, w, mx * 16 - 1, my * 16 - 1, mx * 16, my * 16, 16, left, above));
    for (int plane = 0; plane < 2; ++plane) {
        uint8_t* chroma = frame + static_cast<size_t>(w) * h + plane * static_cast<size_t>(w) * h / 4;
        const int pitch = w / 2;
        for (int b = 0; b < 4; ++b) {
            const int bx = b % 2, by = b / 2;
            const int x0 = mx * 8 + 4 * bx, y0 = my * 8 + 4 * by;
            // Blocks on the diagonal use both sides; the top-right block prefers the samples above
            // it, the bottom-left block those left of it.
            bool useLeft = left, useTop = above;
            if (bx == 1 && by == 0)
                useLeft = left && !above;
            if (bx == 0 && by == 1)
                useTop = above && !left;
            fill(chroma, pitch, x0, y0, 4, dc(chroma, pitch, mx * 8 - 1, my * 8 - 1, x0, y0, 4, useLeft, useTop));
        }
    }
}

// One expected picture (a frame, or one field as a picture of its own) as 4:2:0 planes. A
// skipped macroblock copies the reference picture (the same field of the previous pair); a lost
// slice group is concealed from it, or mid-grey in a picture without one.
std::vector<uint8_t> ExpectedPicture(const MapCase& c, int p, int field, const std::vector<uint8_t>& reference)
{
    const int w = c.widthMbs * 16, h = c.heightMbs * 16;
    const size_t lumaSize = static_cast<size_t>(w) * h;
    std::vector<uint8_t> picture(lumaSize * 3 / 2);
    const std::vector<int> groups = GroupsOf(c, p == 0 ? c.cycleI : c.cycleP);
    const std::vector<int> sliceOf = SliceOfMacroblocks(c, p);
    const int dropped = p == 0 ? c.droppedGroupI : c.droppedGroupP;
    for (int a = 0; a < c.widthMbs * c.heightMbs; ++a) {
        const int mx = a % c.widthMbs, my = a / c.widthMbs;
        const bool lost = groups[a] == dropped || CutOff(c, p, a);
        if (p == 0 && !lost && DcPredicted(c, a)) {
            // Raster order: an available neighbour (same slice, lower address) is final.
            PredictDc(picture.data(), w, h, mx, my, LeftInSlice(c, sliceOf, a), AboveInSlice(c, sliceOf, a));
            continue;
        }
        const bool fromReference = p == 1 && (lost || SkippedInP(a));
        const int seed = Seed(a, p, field);
        for (int j = 0; j < 256; ++j) {
            const size_t at = static_cast<size_t>(my * 16 + j / 16) * w + mx * 16 + j % 16;
            picture[at] = fromReference ? reference[at] : (lost ? 128 : LumaSample(seed, j));
        }
        for (int plane = 0; plane < 2; ++plane)
            for (int j = 0; j < 64; ++j) {
                const size_t at =
                    lumaSize + plane * lumaSize / 4 + static_cast<size_t>(my * 8 + j / 8) * (w / 2) + mx * 8 + j % 8;
                picture[at] = fromReference ? reference[at] : (lost ? 128 : ChromaSample(seed, plane * 64 + j));
            }
    }
    return picture;
}

// Expected output: both frames; a field pair's rows interleave, the top field's first.
std::vector<uint8_t> Expected(const MapCase& c)
{
    const int fields = c.fields ? 2 : 1;
    std::vector<std::vector<uint8_t>> previous(fields);
    std::vector<uint8_t> out;
    for (int p = 0; p < 2; ++p) {
        std::vector<std::vector<uint8_t>> pictures;
        for (int f = 0; f < fields; ++f)
            pictures.push_back(ExpectedPicture(c, p, f, previous[f]));
        // Planes of widths w, w/2, w/2 and heights h, h/2, h/2 per field.
        const int w = c.widthMbs * 16, h = c.heightMbs * 16;
        const size_t starts[3] = {0, static_cast<size_t>(w) * h, static_cast<size_t>(w) * h * 5 / 4};
        for (int plane = 0; plane < 3; ++plane) {
            const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
            for (int y = 0; y < ph * fields; ++y) {
                const uint8_t* row = pictures[y % fields].data() + starts[plane] + static_cast<size_t>(y / fields) * pw;
                out.insert(out.end(), row, row + pw);
            }
        }
        previous = pictures;
    }
    return out;
}

MapCase Case(std::string name, int type, int groups)
{
    MapCase c;
    c.name = std::move(name);
    c.pps.sliceGroups = groups;
    c.pps.mapType = type;
    return c;
}

std::vector<MapCase> Cases()
{
    std::vector<MapCase> cases;
    MapCase c = Case("Interleaved", 0, 3);
    c.pps.runLengths = {2, 3, 1};
    cases.push_back(c);
    c = Case("InterleavedDeblocked", 0, 2);
    c.pps.runLengths = {4, 3};
    c.disableDeblocking = 0;
    cases.push_back(c);
    c = Case("Dispersed", 1, 3);
    cases.push_back(c);
    c = Case("DispersedFourGroups", 1, 4);
    c.widthMbs = 6;
    c.heightMbs = 3;
    cases.push_back(c);
    c = Case("ForegroundWithLeftOver", 2, 3);
    c.pps.rectangles = {{1, 7}, {6, 18}};
    cases.push_back(c);
    c = Case("BoxOutClockwise", 3, 2);
    c.pps.changeRate = 3;
    c.cycleI = 2;
    c.cycleP = 4;
    cases.push_back(c);
    c = Case("BoxOutCounterClockwise", 3, 2);
    c.pps.changeDirection = true;
    c.pps.changeRate = 2;
    c.cycleI = 3;
    c.cycleP = 7;
    c.disableDeblocking = 0;
    cases.push_back(c);
    c = Case("RasterScan", 4, 2);
    c.pps.changeDirection = true;
    c.pps.changeRate = 4;
    c.cycleI = 2;
    c.cycleP = 3;
    cases.push_back(c);
    c = Case("Wipe", 5, 2);
    c.pps.changeRate = 3;
    c.cycleI = 3;
    c.cycleP = 5;
    cases.push_back(c);
    c = Case("WipeReversed", 5, 2);
    c.pps.changeDirection = true;
    c.pps.changeRate = 1;
    c.cycleI = 7;
    c.cycleP = 20;
    cases.push_back(c);
    c = Case("Explicit", 6, 4);
    for (int i = 0; i < 20; ++i)
        c.pps.groupIds.push_back((i * 7 + i / 5) % 4);
    cases.push_back(c);
    // Field pairs: each field has its own map over half the frame's rows, and the change cycle
    // is read with the bits of a field's map-unit count.
    c = Case("BoxOutFields", 3, 2);
    c.fields = true;
    c.widthMbs = 4;
    c.heightMbs = 3;
    c.pps.changeRate = 1;
    c.cycleI = 5;
    c.cycleP = 9;
    cases.push_back(c);
    c = Case("OneGroup", 0, 1);
    cases.push_back(c);
    c = Case("OneGroupFields", 0, 1);
    c.fields = true;
    c.widthMbs = 3;
    c.heightMbs = 2;
    cases.push_back(c);
    c = Case("DispersedFields", 1, 2);
    c.fields = true;
    c.widthMbs = 3;
    c.heightMbs = 2;
    cases.push_back(c);
    // Damage: a slice group lost from a picture is concealed, and the pictures keep coming.
    c = Case("LostGroupInP", 1, 3);
    c.droppedGroupP = 1;
    c.disableDeblocking = 0;
    cases.push_back(c);
    // Slices whose data ends before their group does (after a skip run or after a coded
    // macroblock): the rest of each group is concealed.
    c = Case("ShortSlicesInP", 2, 3);
    c.pps.rectangles = {{0, 6}, {8, 19}};
    c.cutPAfter = 3;
    c.disableDeblocking = 0;
    cases.push_back(c);
    c = Case("ShortSlicesInPWipe", 5, 2);
    c.pps.changeRate = 3;
    c.cycleI = 3;
    c.cycleP = 4;
    c.cutPAfter = 2;
    cases.push_back(c);
    c = Case("LostGroupInIntra", 0, 2);
    c.pps.runLengths = {3, 2};
    c.droppedGroupI = 0;
    cases.push_back(c);
    return cases;
}

class SliceGroupStream : public ::testing::TestWithParam<MapCase> {};

TEST_P(SliceGroupStream, PlacesMacroblocksByTheMap)
{
    const MapCase& c = GetParam();
    const std::vector<uint8_t> expected = Expected(c);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const std::string path = h264_test::Dir() + "/slicegroups_" + c.name + "_t" + threads + ".264";
        ASSERT_TRUE(h264_test::WriteFile(path, Stream(c)));
        const h264_test::RunnerResult r = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_EQ(r.output.size(), expected.size());
        EXPECT_EQ(h264_test::FirstDifferentPicture(r.output, expected, c.widthMbs * 16,
                                                   c.heightMbs * 16 * (c.fields ? 2 : 1)),
                  -1);
        // With one slice group ffmpeg decodes the same bytes: it vouches for the expected pictures.
        if (c.pps.sliceGroups == 1) {
            EXPECT_EQ(h264_test::FfmpegRaw(path), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MapTypes, SliceGroupStream, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

// Post-processing that records the damage mark the decoder gives each picture it delivers.
class MarkRecorder : public UMC::BaseCodec {
    UMC_DERIVED_CLASS(MarkRecorder, BaseCodec)
public:
    UMC::Status Init(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status GetFrame(UMC::MediaData*, UMC::MediaData* out) override
    {
        marks.push_back(out->spare);
        out->SetDataSize(2);
        return UMC::UMC_OK;
    }
    UMC::Status GetInfo(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status Close() override { return UMC::UMC_OK; }
    UMC::Status Reset() override { return UMC::UMC_OK; }

    std::vector<int> marks;
};

// The damage marks of the pictures of a stream fed one access unit at a time, then drained.
std::vector<int> DamageMarks(const std::vector<uint8_t>& stream)
{
    MarkRecorder recorder;
    if (!lumo::h264dec::DecodeStream(stream.data(), stream.size(), 1, recorder))
        return {};
    return recorder.marks;
}

// A slice-group picture that lost a slice group is marked as damaged, and so is a picture that
// refers to it; intact pictures are not.
TEST(SliceGroupDamage, DamagedPicturesAreMarked)
{
    const struct {
        const char* name;
        std::vector<int> marks;
    } expectations[] = {{"Interleaved", {0, 0}}, {"LostGroupInP", {0, 1}}, {"LostGroupInIntra", {1, 1}}};
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.name);
        const std::vector<MapCase> all = Cases();
        const auto c = std::find_if(all.begin(), all.end(), [&](const MapCase& m) { return m.name == e.name; });
        ASSERT_NE(c, all.end());
        EXPECT_EQ(DamageMarks(Stream(*c)), e.marks);
    }
}

} // namespace
