// One camera's stream cut into consecutive recordings, as a recorder that starts a new block
// at any picture leaves it: chosen together, the pieces convert to the very frames the uncut
// recording gives, and each frame shows ffmpeg's picture of the whole stream that the 25 per
// second grid puts there. Cuts fall mid-GOP, before and after a key picture, and between a
// reference picture and the B pictures that come after it in the stream but before it on
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96, kPictures = 75;

const Codec kCodecs[] = {
    {"h264", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:bframes=2:scenecut=0 -f h264", "-f h264",
     "h264"},
    {"h264_bpyramid", "h264",
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=30:bframes=3:b-pyramid=normal:scenecut=0 -f h264", "-f h264",
     "h264"},
    {"mpeg4_b", "m4v", "-c:v mpeg4 -g 25 -bf 2 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
    {"mpeg2_b", "m2v", "-c:v mpeg2video -g 25 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"},
    {"h263", "h263", "-c:v h263 -g 25 -q:v 4 -f h263", "-f h263", "h263"},
};

// Where the stream is cut: the first picture of each recording after the first.
struct Cuts {
    std::string name;
    std::vector<int> at;
};

std::vector<Cuts> CutsFor(const std::string& types)
{
    std::vector<Cuts> cuts {{"mid_gop", {37}}, {"mid_gop_twice", {37, 61}}};
    const size_t key = types.find('I', 1);
    if (key != std::string::npos && key + 1 < types.size()) {
        cuts.push_back({"before_key", {static_cast<int>(key)}});
        cuts.push_back({"after_key", {static_cast<int>(key) + 1}});
    }
    // A recording that opens with B pictures whose later reference closed the one before.
    for (size_t p = 20; p < types.size(); ++p) {
        if (types[p] == 'B' && types[p - 1] != 'B') {
            cuts.push_back({"b_after_its_reference", {static_cast<int>(p)}});
            break;
        }
    }
    // Recordings of a single picture at either end, and many short ones.
    cuts.push_back({"single_pictures_at_the_ends", {1, static_cast<int>(types.size()) - 1}});
    Cuts many {"every_seventh", {}};
    for (int at = 7; at < static_cast<int>(types.size()); at += 7)
        many.at.push_back(at);
    cuts.push_back(many);
    return cuts;
}

class Seams : public ::testing::TestWithParam<Codec> {
protected:
    void Check(const Codec& codec, int stepMs, bool everyCut)
    {
        const fs::path stream = FfmpegStream("seams-" + codec.name, codec.extension, kPictures, codec.encode);
        ASSERT_TRUE(fs::exists(stream));
        const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
        ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
        const std::string types = TypesInStreamOrder(stream, codec.input);
        ASSERT_EQ(static_cast<int>(types.size()), kPictures) << types;

        const std::vector<int> times = Steps(kPictures, stepMs);
        const std::vector<int> expected = GridPictures(times);
        const std::string rate = std::to_string(stepMs) + "ms";

        const fs::path whole = CaseFolder("seams-" + codec.name + "-" + rate + "-whole");
        const RunResult uncut = Convert({PackPiece(whole / "cam", stream, codec, 0, kPictures, stepMs)});
        ASSERT_EQ(uncut.status, 0) << uncut.output;
        const std::vector<BgrPicture> uncutFrames = DecodeBgr(whole / "cam.avi", kWidth, kHeight);
        ASSERT_EQ(NearestPictures(uncutFrames, pictures), expected);

        std::vector<Cuts> all = CutsFor(types);
        if (!everyCut)
            all.resize(2);
        for (const Cuts& cuts : all) {
            SCOPED_TRACE(cuts.name + " in " + types);
            const fs::path folder = CaseFolder("seams-" + codec.name + "-" + rate + "-" + cuts.name);
            std::vector<fs::path> pieces;
            std::vector<int> bounds {0};
            bounds.insert(bounds.end(), cuts.at.begin(), cuts.at.end());
            bounds.push_back(kPictures);
            for (size_t k = 0; k + 1 < bounds.size(); ++k)
                pieces.push_back(PackPiece(folder / ("cam" + std::to_string(k)), stream, codec, bounds[k],
                                           bounds[k + 1] - bounds[k], stepMs));
            const RunResult run = Convert(pieces);
            ASSERT_EQ(run.status, 0) << run.output << run.errors;
            const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam0.avi", kWidth, kHeight);
            EXPECT_EQ(NearestPictures(frames, pictures), expected);
            ASSERT_EQ(frames.size(), uncutFrames.size());
            int differing = 0;
            for (size_t f = 0; f < frames.size(); ++f)
                differing += frames[f] != uncutFrames[f];
            EXPECT_EQ(differing, 0);
        }
    }
};

TEST_P(Seams, PiecesOfOneStreamConvertAsTheWholeAt25PicturesASecond) { Check(GetParam(), 40, true); }

TEST_P(Seams, PiecesOfOneStreamConvertAsTheWholeAtOnePictureASecond) { Check(GetParam(), 1000, false); }

// The repeated hour's two passes in one folder, as a recorder that names its files by local
// time leaves them: each pass a camera's stream at one picture a second cut mid-GOP into two
// files, the second pass 520 ms later in phase (its first file's last picture lies nearer the
// first pass's second file than the first pass's own last one does). Chosen together, each
// file goes on from its own pass's: the first pass's pictures at their times, then the second
// pass's after them, every one ffmpeg's decode of its own pass.
TEST_P(Seams, TheRepeatedHoursTwoPassesConvertAsTwoRows)
{
    const Codec& codec = GetParam();
    constexpr int kPass = 16, kCut = 8, kStepMs = 1000, kPhaseMs = 520;
    const fs::path first = FfmpegStream("passes-a-" + codec.name, codec.extension, kPass, codec.encode);
    const fs::path second = FfmpegStream("passes-b-" + codec.name, codec.extension, kPass, codec.encode, "128x96", "negate");
    std::vector<BgrPicture> pictures = DecodeBgr(first, kWidth, kHeight, codec.input);
    const std::vector<BgrPicture> secondPictures = DecodeBgr(second, kWidth, kHeight, codec.input);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPass));
    ASSERT_EQ(secondPictures.size(), static_cast<size_t>(kPass));
    pictures.insert(pictures.end(), secondPictures.begin(), secondPictures.end());

    const fs::path folder = CaseFolder("seams-passes-" + codec.name);
    const std::vector<int> times = Steps(kCut, kStepMs);
    const auto file = [&](const std::string& name, const fs::path& stream, int from, int phaseMs) {
        return Pack(folder / name, stream, times,
                    "-c " + codec.pack + " --pictures " + std::to_string(from) + ":" + std::to_string(kCut),
                    StartAt(from * kStepMs + phaseMs));
    };
    // Chosen in the order of their names.
    const RunResult run = Convert({file("DVR-020000010", first, 0, 0), file("DVR-020000530", second, 0, kPhaseMs),
                                   file("DVR-020200010", first, kCut, 0), file("DVR-020200530", second, kCut, kPhaseMs)});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<int> shown;
    for (int k = 0; k < 2 * kPass; ++k)
        shown.push_back(k * kStepMs);
    const std::vector<int> expected = GridPictures(shown);
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "DVR-020000010.avi", kWidth, kHeight);
    ASSERT_EQ(frames.size(), expected.size()) << run.errors;
    EXPECT_EQ(NearestPictures(frames, pictures), expected) << run.errors;
    // No picture decoded on the other pass's.
    EXPECT_GE(LeastPsnr(frames, pictures, expected), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Seams, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return info.param.name; });

} // namespace

namespace {

// A recording of another picture size after the first (another camera, or the camera set to
// a new size): the first recording's pictures all come out, each at its own time, before the
// second's, whatever its decoder held back when the size changed; the second's are scaled to
// the AVI's size.
TEST_P(Seams, ARecordingOfAnotherSizeFollowsEveryPictureOfTheOneBefore)
{
    const Codec& codec = GetParam();
    constexpr int kCount = 12;
    const std::string gop = codec.pack == "h264" ? "" : " -g 10";
    const fs::path small = FfmpegStream("seams-size-a-" + codec.name, codec.extension, kCount, codec.encode + gop);
    const fs::path large =
        FfmpegStream("seams-size-b-" + codec.name, codec.extension, kCount, codec.encode + gop, "176x144", "negate");
    const std::vector<BgrPicture> first = DecodeBgr(small, kWidth, kHeight, codec.input);
    // The second recording's pictures at the AVI's size.
    const std::vector<BgrPicture> second = DecodeBgr(
        large, kWidth, kHeight, codec.input, "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight));
    ASSERT_EQ(first.size(), static_cast<size_t>(kCount));
    ASSERT_EQ(second.size(), static_cast<size_t>(kCount));

    const fs::path folder = CaseFolder("seams-size-" + codec.name);
    const RunResult run = Convert({PackPiece(folder / "a", small, codec, 0, kCount, 40),
                                   Pack(folder / "b", large, {0, 40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 440},
                                        "-c " + codec.pack, StartAt(kCount * 40))});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "a.avi", kWidth, kHeight);
    ASSERT_EQ(frames.size(), 2u * kCount);
    const std::vector<BgrPicture> firstFrames(frames.begin(), frames.begin() + kCount);
    const std::vector<BgrPicture> secondFrames(frames.begin() + kCount, frames.end());
    std::vector<int> each(kCount);
    for (int k = 0; k < kCount; ++k)
        each[static_cast<size_t>(k)] = k;
    EXPECT_EQ(NearestPictures(firstFrames, first), each);
    // Our scaler is not ffmpeg's: the nearest picture tells which one a frame shows.
    EXPECT_EQ(NearestPictures(secondFrames, second), each);
}

} // namespace

namespace {

// A camera re-encoded at the same size: the second recording's stream headers differ from the
// first's in what the decoder must set itself up for (profile and reordering, interlacing,
// data partitioning, chroma format) but not in picture size. Each recording converts as it
// would alone: the first's pictures all come out, its last one whole, before the second's,
// and the second's each at its own time.
struct HeaderChange {
    Codec first;
    std::string secondEncode;   // the second recording's encoder options
};

void PrintTo(const HeaderChange& c, std::ostream* os) { *os << c.first.name; }

const HeaderChange kHeaderChanges[] = {
    {{"h264_baseline_then_b_pyramid", "h264",
      "-c:v libx264 -pix_fmt yuv420p -profile:v baseline -x264-params keyint=25:scenecut=0 -f h264", "-f h264",
      "h264"},
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=3:b-pyramid=normal:scenecut=0 -f h264"},
    // The first MPEG-4 camera makes no B-VOPs (low delay), the re-encoded one does.
    {{"mpeg4_progressive_then_interlaced", "m4v", "-c:v mpeg4 -g 10 -bf 0 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
     "-c:v mpeg4 -g 10 -bf 2 -q:v 4 -flags +ildct+ilme -f m4v"},
    {{"mpeg4_then_data_partitioning", "m4v", "-c:v mpeg4 -g 10 -bf 0 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
     "-c:v mpeg4 -g 10 -bf 2 -q:v 4 -data_partitioning 1 -f m4v"},
    {{"mpeg2_420_then_422", "m2v", "-c:v mpeg2video -g 10 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"},
     "-c:v mpeg2video -pix_fmt yuv422p -g 10 -bf 2 -q:v 4 -f mpeg2video"},
};

class HeaderChanges : public ::testing::TestWithParam<HeaderChange> {};

// Our colour conversion is not ffmpeg's (the framework MPEG-2 path turns 4:2:2 into 4:2:0
// first: 31 dB); a blank picture (1 dB) or one decoded on the other headers' state (16 to
// 23 dB) lies far below this.
constexpr double kLeastPsnr = 28.0;

TEST_P(HeaderChanges, EachRecordingConvertsAsItWouldAlone)
{
    const HeaderChange& c = GetParam();
    constexpr int kCount = 20;
    const fs::path streamA = FfmpegStream("headers-a-" + c.first.name, c.first.extension, kCount, c.first.encode);
    const fs::path streamB =
        FfmpegStream("headers-b-" + c.first.name, c.first.extension, kCount, c.secondEncode, "128x96", "negate");
    // ffmpeg's decode of each recording alone.
    std::vector<BgrPicture> expected = DecodeBgr(streamA, kWidth, kHeight, c.first.input);
    const std::vector<BgrPicture> second = DecodeBgr(streamB, kWidth, kHeight, c.first.input);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kCount));
    ASSERT_EQ(second.size(), static_cast<size_t>(kCount));
    expected.insert(expected.end(), second.begin(), second.end());

    const fs::path folder = CaseFolder("headers-" + c.first.name);
    const std::vector<int> times = Steps(kCount, 40);
    const RunResult run = Convert({Pack(folder / "a", streamA, times, "-c " + c.first.pack, StartAt(0)),
                                   Pack(folder / "b", streamB, times, "-c " + c.first.pack, StartAt(kCount * 40))});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "a.avi", kWidth, kHeight);
    ASSERT_EQ(frames.size(), expected.size());

    // One picture a frame on the 25 per second grid, the first recording's then the second's.
    std::vector<int> each(expected.size());
    for (size_t k = 0; k < each.size(); ++k)
        each[k] = static_cast<int>(k);
    EXPECT_EQ(NearestPictures(frames, expected), each);
    for (size_t f = 0; f < frames.size(); ++f) {
        const double psnr = lumo_test::Psnr(frames[f].data(), expected[f].data(), frames[f].size());
        EXPECT_GE(psnr, kLeastPsnr) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HeaderChanges, ::testing::ValuesIn(kHeaderChanges),
                         [](const auto& info) { return info.param.first.name; });

} // namespace
