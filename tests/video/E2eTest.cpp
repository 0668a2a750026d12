// H.264 recordings through the whole program (scripted mode) into uncompressed AVI files,
// compared frame by frame with ffmpeg's decode of the same stream.
//
// Every AVI frame must be exactly one of ffmpeg's 4:2:0 pictures passed through our BT.601
// limited-range reference conversion (and through the header's doubling and rotation), the
// pictures must come in order, and each must be held for as many frames as the 25 per second
// grid gives its record.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "lib/video/MivexData.h"
#include "lib/video/QuorvinData.h"
#include "lib/video/VideoDecoder.h"
#include "platform/ipp/ColorYuv420.h"
#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/AviGrid.h"
#include "tests/support/TestFiles.h"
#include "tests/video/Material.h"

namespace fs = std::filesystem;
using namespace video_test;

namespace {

using Picture = std::vector<uint8_t>;   // packed BGR rows, top row first

struct Sized {
    int width = 0, height = 0;
    Picture bytes;
};

// ffmpeg's pictures of the stream through our reference conversion, cropped like the wrapper does.
std::vector<Sized> Expected(const std::string& stream, const StreamSpec& spec)
{
    std::vector<Sized> out;
    for (const auto& yuv : ReferenceFrames(stream, spec, "yuv420p")) {
        int w = spec.width, h = spec.height, skip = 0;
        if (w == 1920 && h == 1084) {
            h = 1080;
            skip = 4;
        }
        const uint8_t* y = yuv.data();
        const uint8_t* u = y + static_cast<size_t>(spec.width) * spec.height;
        const uint8_t* v = u + static_cast<size_t>(spec.width / 2) * (spec.height / 2);
        const uint8_t* planes[3] = {y + skip * w, u + skip / 2 * (w / 2), v + skip / 2 * (w / 2)};
        const int steps[3] = {w, w / 2, w / 2};
        Sized s {w, h, Picture(static_cast<size_t>(w) * h * 3)};
        ippiYCbCr420ToBGR_8u_P3C3R_Ref(planes, steps, s.bytes.data(), 3 * w, {w, h});
        out.push_back(std::move(s));
    }
    return out;
}

// The same picture after the frame header's doubling and rotation.
Sized Transformed(const Sized& p, int rotation, bool fields, bool lines)
{
    TQelBitmap in(true), out(true);
    in.SetSize(p.width, p.height, false);
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.bytes.data() + static_cast<size_t>(y) * 3 * p.width, 3 * p.width, in.Row(y));
    TQelBitmap* target = rotation ? &in : &out;
    if (!rotation) {
        out.SetSize(p.width, p.height, false);
        std::copy_n(in.pixels, in.allocated, out.pixels);
    }
    TVideoDecoder::PostProcess(target, &out, rotation, fields, lines);
    Sized s {out.width, out.height, {}};
    for (int y = 0; y < out.height; ++y)
        s.bytes.insert(s.bytes.end(), out.Row(y), out.Row(y) + 3 * out.width);
    return s;
}

struct Avi {
    int width = 0, height = 0;
    std::vector<Picture> frames;
};

Avi ReadAvi(const fs::path& avi)
{
    Avi out;
    const auto size = e2e::Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                 e2e::Quote(avi.string()));
    if (size.status != 0 || std::sscanf(size.output.c_str(), "%d,%d", &out.width, &out.height) != 2)
        return out;
    const fs::path raw = avi.string() + ".bgr";
    if (e2e::Shell("ffmpeg -nostdin -v error -y -i " + e2e::Quote(avi.string()) + " " + lumo_test::AviGridOptions() +
                   " -f rawvideo -pix_fmt bgr24 " + e2e::Quote(raw.string())).status != 0)
        return out;
    const Picture all = ReadFile(raw.string());
    const size_t n = static_cast<size_t>(out.width) * out.height * 3;
    for (size_t at = 0; n && at + n <= all.size(); at += n)
        out.frames.emplace_back(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + n));
    return out;
}

// For every AVI frame the index of the expected picture it equals (searching forward), or -1.
std::vector<int> Match(const Avi& avi, const std::vector<Sized>& pictures)
{
    std::vector<int> found;
    size_t from = 0;
    for (const Picture& f : avi.frames) {
        int hit = -1;
        for (size_t k = from; k < pictures.size(); ++k) {
            if (pictures[k].bytes == f) {
                hit = static_cast<int>(k);
                from = k;
                break;
            }
        }
        found.push_back(hit);
    }
    return found;
}

// Frames each picture (in display order) is held for, from the records' times in ms after the
// first, by the grid rule (e2e::GridPictures): the k-th picture shown takes the k-th time, is
// shown from its slot (or the frame after, where the picture before it took that slot) until
// the next picture's frame; the last picture is shown once.
std::vector<int> GridCounts(const std::vector<int>& timesMs)
{
    std::vector<int> counts(timesMs.size(), 0);
    for (const int k : e2e::GridPictures(timesMs))
        ++counts[static_cast<size_t>(k)];
    return counts;
}

// Irregular steps, none of them on the 40 ms grid (so no count depends on rounding).
std::vector<int> Irregular(int n)
{
    const int steps[] = {53, 13, 173, 93, 213, 33, 133, 413, 73, 53};
    std::vector<int> t {0};
    for (int i = 1; i < n; ++i)
        t.push_back(t.back() + steps[i % 10]);
    return t;
}

struct RunCase {
    std::string name;
    StreamSpec spec;
    bool repeatParameterSets;   // SPS/PPS before every IDR (as libx264 writes), or before the first only
    bool irregular;
    bool bFrames;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class H264Recordings : public ::testing::TestWithParam<RunCase> {};

TEST_P(H264Recordings, AviFramesAreFfmpegPicturesOnTheGrid)
{
    const RunCase& c = GetParam();
    const StreamSpec& spec = c.spec;
    const std::string made = MakeStream(spec);
    ASSERT_FALSE(made.empty());
    const std::string stream = c.repeatParameterSets ? made : WithParameterSetsOnce(made);
    ASSERT_FALSE(stream.empty());
    const std::vector<Sized> pictures = Expected(stream, spec);
    ASSERT_EQ(static_cast<int>(pictures.size()), spec.frames);

    const fs::path folder = e2e::CaseFolder("video-" + c.name);
    const std::vector<int> times = c.irregular ? Irregular(spec.frames) : e2e::Steps(spec.frames, 40);
    const fs::path index = e2e::Pack(folder / "rec", stream, times);
    ASSERT_TRUE(fs::exists(index));
    const auto run = e2e::Convert({index});
    ASSERT_EQ(run.status, 0) << run.output;
    const Avi avi = ReadAvi(folder / "rec.avi");
    ASSERT_EQ(avi.width, pictures[0].width);
    ASSERT_EQ(avi.height, pictures[0].height);
    ASSERT_FALSE(avi.frames.empty());

    const std::vector<int> shown = Match(avi, pictures);
    for (size_t f = 0; f < shown.size(); ++f)
        ASSERT_GE(shown[f], 0) << "AVI frame " << f << " is none of ffmpeg's pictures (in order)";

    // Picture k (in display order, also where B pictures are reordered) is held for exactly
    // the frames its time gives on the grid; the first frame shows the first picture and the
    // last picture is there.
    const std::vector<int> counts = GridCounts(times);
    std::vector<int> held(pictures.size(), 0);
    for (int k : shown)
        ++held[k];
    int total = 0;
    for (size_t k = 0; k < pictures.size(); ++k) {
        EXPECT_EQ(held[k], counts[k]) << "picture " << k;
        total += counts[k];
    }
    EXPECT_EQ(static_cast<int>(avi.frames.size()), total);
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), spec.frames - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, H264Recordings,
    ::testing::Values(
        RunCase {"baseline_25fps", {"e2e_baseline_176x144", 176, 144, 40, "-profile:v baseline -x264-params keyint=15"},
                 false, false, false},
        RunCase {"baseline_irregular_repeated",
                 {"e2e_baseline_rep_176x144", 176, 144, 30, "-profile:v baseline -x264-params keyint=10"}, true, true,
                 false},
        RunCase {"main_bframes", {"e2e_main_b_176x144", 176, 144, 40, "-profile:v main -bf 2 -x264-params keyint=20"},
                 false, false, true},
        RunCase {"high_bpyramid_irregular",
                 {"e2e_high_b_176x144", 176, 144, 40, "-profile:v high -bf 3 -x264-params keyint=20:b-pyramid=normal"},
                 true, true, true},
        RunCase {"full_hd_1084", {"e2e_1920x1084", 1920, 1084, 8, "-profile:v baseline -preset ultrafast -x264-params keyint=4"},
                 true, false, false}),
    [](const auto& info) { return info.param.name; });

// --- the frame header's flags ---

struct FlagCase {
    std::string name;
    std::string packOptions;
    int rotation;
    bool fields, lines;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class HeaderFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(HeaderFlags, TakeEffectInTheAvi)
{
    const FlagCase& c = GetParam();
    const StreamSpec spec {"e2e_field_176x72", 176, 72, 6, "-profile:v baseline -x264-params keyint=3"};
    const std::string stream = MakeStream(spec);
    ASSERT_FALSE(stream.empty());
    std::vector<Sized> pictures;
    for (const Sized& p : Expected(stream, spec))
        pictures.push_back(Transformed(p, c.rotation, c.fields, c.lines));
    const fs::path folder = e2e::CaseFolder("video-flags-" + c.name);
    const fs::path index = e2e::Pack(folder / "rec", stream, e2e::Steps(spec.frames, 40), c.packOptions);
    const auto run = e2e::Convert({index});
    ASSERT_EQ(run.status, 0) << run.output;
    const Avi avi = ReadAvi(folder / "rec.avi");
    ASSERT_EQ(avi.width, pictures[0].width);
    ASSERT_EQ(avi.height, pictures[0].height);
    ASSERT_GE(avi.frames.size(), 4u);
    // Records on the 40 ms grid: about one frame each, every picture but the last shown, in order.
    const std::vector<int> shown = Match(avi, pictures);
    std::vector<int> held(pictures.size(), 0);
    for (size_t f = 0; f < shown.size(); ++f) {
        ASSERT_GE(shown[f], 0) << "AVI frame " << f;
        ++held[shown[f]];
    }
    for (size_t k = 0; k + 1 < pictures.size(); ++k)
        EXPECT_GE(held[k], 1) << "picture " << k;
}

INSTANTIATE_TEST_SUITE_P(Flags, HeaderFlags,
                         ::testing::Values(FlagCase {"rotate90", "--rotate 90", 90, false, false},
                                           FlagCase {"rotate180", "--rotate 180", 180, false, false},
                                           FlagCase {"rotate270", "--rotate 270", 270, false, false},
                                           FlagCase {"double_fields", "--double-fields", 0, true, false},
                                           FlagCase {"double_lines", "--double-lines", 0, false, true},
                                           FlagCase {"fields_and_rotation", "--double-fields --rotate 90", 90, true,
                                                     false}),
                         [](const auto& info) { return info.param.name; });

// --- analytics overlays over an H.264 "Video" stream ---

void PackRecords(const fs::path& base, const std::string& streamName, const std::vector<std::vector<uint8_t>>& records,
                 const std::vector<int>& timesMs)
{
    std::string files, times;
    for (size_t i = 0; i < records.size(); ++i) {
        const fs::path file = base.string() + "." + streamName + "." + std::to_string(i) + ".rec";
        lumo_test::WriteFile(file, records[i]);
        files += " " + e2e::Quote(file.string());
        times += (i ? "," : "") + std::to_string(timesMs[i]);
    }
    const auto r = e2e::Shell(e2e::Quote(std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack") + " -o " +
                              e2e::Quote(base.string()) + " -s " + streamName + " -c raw --start '2024-01-01 00:00:00'" +
                              " --times-ms " + times + files + " >/dev/null");
    ASSERT_EQ(r.status, 0);
}

TEST(AnalyticsOverlays, FacesAndObjectsAreDrawnIntoTheAviFrames)
{
    const StreamSpec spec {"e2e_overlay_320x240", 320, 240, 6, "-profile:v baseline -x264-params keyint=6"};
    const std::string stream = MakeStream(spec);
    ASSERT_FALSE(stream.empty());
    const std::vector<Sized> pictures = Expected(stream, spec);
    const fs::path folder = e2e::CaseFolder("video-overlays");
    // Records 200 ms apart, five AVI frames each; analytics on records 1 (face) and 2 (objects).
    const std::vector<int> times = {0, 200, 400, 600, 800, 1000};
    const fs::path index = e2e::Pack(folder / "rec", stream, times);
    // Face: points at (80, 60) and (160, 120) -> centre (120, 90), radius 30 x 1.75 = 52.
    const auto face = TMivexData::Compose(90, 0, {{0.25f, 0.25f}, {0.5f, 0.5f}}, {}, 0, 0, "");
    PackRecords(folder / "rec", "Mivex", {face}, {200});
    // Objects: one box inside, one reaching past the right and bottom edges.
    const auto objects = TQuorvinData::Compose({{0.25f, 0.25f, 0.5f, 0.5f, 1, 0, 0}, {0.75f, 0.5f, 0.5f, 0.75f, 2, 0, 0}});
    PackRecords(folder / "rec", "Quorvin", {objects}, {400});

    const auto run = e2e::Convert({index});
    ASSERT_EQ(run.status, 0) << run.output;
    const Avi avi = ReadAvi(folder / "rec.avi");
    ASSERT_EQ(avi.width, 320);
    ASSERT_EQ(avi.height, 240);
    ASSERT_GE(avi.frames.size(), 20u);

    const uint8_t orange[3] = {0x00, 0xA9, 0xFF};
    auto px = [&](int frame, int x, int y) { return avi.frames[frame].data() + (static_cast<size_t>(y) * 320 + x) * 3; };
    auto ref = [&](int picture, int x, int y) {
        return pictures[picture].bytes.data() + (static_cast<size_t>(y) * 320 + x) * 3;
    };
    auto isOrange = [&](const uint8_t* p) { return std::equal(p, p + 3, orange); };

    // Frames 0..4 show picture 0 untouched; 5..9 picture 1 with the face; 10..14 picture 2 with boxes.
    EXPECT_EQ(avi.frames[2], pictures[0].bytes);
    const int faceFrame = 7, boxFrame = 12;
    const int fx = 80, fx2 = 160, fy = 60, fy2 = 120;
    const int cx = 120, cy = 90, r = 52;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            EXPECT_TRUE(isOrange(px(faceFrame, fx + dx, fy + dy))) << "dot";
            EXPECT_TRUE(isOrange(px(faceFrame, fx2 + dx, fy2 + dy))) << "dot";
        }
    EXPECT_TRUE(isOrange(px(faceFrame, cx + r, cy)));
    EXPECT_TRUE(isOrange(px(faceFrame, cx - r, cy)));
    EXPECT_TRUE(isOrange(px(faceFrame, cx, cy - r)));
    EXPECT_TRUE(isOrange(px(faceFrame, cx, cy + r)));
    // One label line below the circle: box from (x - 3, y) to (x + 100, y + 11 + 3) with
    // x = cx - r - 10 and y = cy + r + 10, darkened to half; the text in silver inside it.
    const int lx = cx - r - 10, ly = cy + r + 10;
    for (auto [x, y] : {std::pair {lx - 3, ly}, std::pair {lx + 100, ly}, std::pair {lx - 3, ly + 14}}) {
        const uint8_t* got = px(faceFrame, x, y);
        const uint8_t* was = ref(1, x, y);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], was[i] / 2) << "label box at " << x << "," << y;
    }
    for (auto [x, y] : {std::pair {lx - 4, ly}, std::pair {lx + 101, ly}, std::pair {lx, ly + 15}, std::pair {lx, ly - 1}})
        EXPECT_TRUE(std::equal(px(faceFrame, x, y), px(faceFrame, x, y) + 3, ref(1, x, y))) << x << "," << y;
    int silver = 0;
    for (int y = ly; y < ly + 14; ++y)
        for (int x = lx; x < lx + 100; ++x)
            silver += std::equal(px(faceFrame, x, y), px(faceFrame, x, y) + 3, std::array<uint8_t, 3> {0xC0, 0xC0, 0xC0}.begin());
    EXPECT_GT(silver, 20);

    // Boxes: (80, 60)-(240, 180) with its corner unpainted; the second clipped at the last column/row.
    for (int x = 80; x < 240; x += 7) {
        EXPECT_TRUE(isOrange(px(boxFrame, x, 60)));
        EXPECT_TRUE(isOrange(px(boxFrame, x, 180)));
    }
    for (int y = 60; y < 180; y += 7) {
        EXPECT_TRUE(isOrange(px(boxFrame, 80, y)));
        EXPECT_TRUE(isOrange(px(boxFrame, 240, y)));
    }
    EXPECT_TRUE(std::equal(px(boxFrame, 200, 150), px(boxFrame, 200, 150) + 3, ref(2, 200, 150)));
    for (int y = 120; y < 239; y += 5)
        EXPECT_TRUE(isOrange(px(boxFrame, 319, y))) << y;
    for (int x = 240; x < 319; x += 5)
        EXPECT_TRUE(isOrange(px(boxFrame, x, 239))) << x;
    // Pictures without records of their own time are untouched.
    EXPECT_EQ(avi.frames[17], pictures[3].bytes);
}

}  // namespace
