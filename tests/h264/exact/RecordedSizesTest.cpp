// Streams at the sizes cameras record (1920x1080, 1280x720), long enough for the picture buffer
// to fill with references and pictures waiting to go out: x264 at its defaults and with other
// reference counts, B picture runs and pyramids, slices, MBAFF of either field order, field
// pictures, 10 bits, IDR pictures every few pictures (as such and turned into pictures that reset
// the buffer by MMCO 5), streams without the reorder hint, and level 6.2. Every picture must be
// ffmpeg's, in ffmpeg's order, byte for byte, at 1 and 4 threads, fed an access unit a call
// (lumo-h264dec) and the whole stream as one input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264FieldPairRewrite.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264MarkingRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"

namespace {

constexpr int kPictures = 24;
// Moving content that stays small at a high crf.
constexpr const char* kNoise = "noise=alls=20:allf=t";

// What becomes of x264's stream before it is decoded (several may be combined).
enum Rewrite : unsigned {
    kAsIs = 0,
    // x264's pictures become the fields of pairs of reference fields (a frame twice as high).
    kFieldPairs = 1,
    // The IDR pictures after the first become I pictures that reset the buffer by MMCO 5.
    kMmco5 = 2,
    // The sequence parameter set loses its bitstream restriction: no num_reorder_frames.
    kNoReorderHint = 4,
};

struct SizeCase {
    const char* name;
    int width, height; // of the pictures x264 codes
    const char* options;
    const char* pixelFormat = "yuv420p";
    const char* filter = "";
    unsigned rewrite = kAsIs;
    int level = 0;                // the level_idc x264 must have written (0: any)
    const char* stream = nullptr; // the x264 stream's name where cases share one (else the case's)
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// The whole stream as one input (called until it is read), at that many threads: the raw planes
// of every picture into `out`.
void DecodeAsOneInput(const std::string& stream, int threads, const std::string& out)
{
    const std::vector<uint8_t> bytes = lumo_test::ReadFile(stream);
    std::FILE* sink = std::fopen(out.c_str(), "wb");
    ASSERT_NE(sink, nullptr);
    {
        lumo::h264dec::RawPlaneWriter writer(sink);
        lumo::h264dec::DecodeStream(bytes.data(), {{0, bytes.size()}}, threads, writer);
    }
    std::fclose(sink);
}

// x264's stream as the rewrites make it.
std::vector<uint8_t> Rewritten(std::vector<uint8_t> bytes, unsigned rewrite)
{
    if (rewrite & kMmco5)
        bytes = h264_test::WithMmco5(bytes);
    if (rewrite & kNoReorderHint)
        bytes = h264_test::WithoutReorderHint(bytes);
    if (rewrite & kFieldPairs)
        bytes = h264_test::AsFieldPairs(bytes);
    return bytes;
}

// A stream made from x264's, written where it changed; ffmpeg's digests cached for what it held
// before go with the old content.
bool PutStream(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (std::filesystem::exists(path) && lumo_test::ReadFile(path) == bytes)
        return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(h264_test::Dir(), ec))
        if (entry.path().string().rfind(path + ".ref.", 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    return h264_test::WriteFile(path, bytes);
}

class H264RecordedSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(H264RecordedSizes, PicturesComeInFfmpegsOrder)
{
    const SizeCase& c = GetParam();
    const std::string filter = c.filter[0] ? std::string(kNoise) + "," + c.filter : std::string(kNoise);
    const std::string source =
        h264_test::MakeX264Stream(std::string("sizes_") + (c.stream ? c.stream : c.name), c.width, c.height, kPictures,
                                  std::string("-pix_fmt ") + c.pixelFormat + " " + c.options, filter);
    ASSERT_FALSE(source.empty());
    if (c.level) {
        const auto units = h264_test::SplitUnits(lumo_test::ReadFile(source));
        const auto sps = std::find_if(units.begin(), units.end(), [](const auto& u) { return (u[0] & 31) == 7; });
        ASSERT_NE(sps, units.end());
        ASSERT_EQ((*sps)[3], c.level) << "x264's level_idc";
    }
    std::string stream = source, referenceStream = source;
    int height = c.height, pictures = kPictures;
    if (c.rewrite != kAsIs) {
        const std::vector<uint8_t> bytes = lumo_test::ReadFile(source);
        stream = h264_test::Dir() + "/sizes_" + c.name + "_rewritten.264";
        ASSERT_TRUE(PutStream(stream, Rewritten(bytes, c.rewrite)));
        referenceStream = stream;
        // ffmpeg decodes MMCO 5 among B pictures otherwise than the standard: where the
        // picture's order count starts again at 0 it does not give the picture out, where the
        // count goes on into it the B pictures after it come out otherwise. The standard decodes
        // the stream as the one with IDR pictures in those places, whose decode by ffmpeg is the
        // reference (of P pictures alone ffmpeg gives the same for both).
        if (c.rewrite & kMmco5) {
            referenceStream = h264_test::Dir() + "/sizes_" + c.name + "_reference.264";
            ASSERT_TRUE(PutStream(referenceStream, Rewritten(bytes, c.rewrite & ~kMmco5)));
        }
        if (c.rewrite & kFieldPairs) {
            height *= 2;
            pictures /= 2;
        }
    }
    // Compared by their digests: the raw pictures take hundreds of megabytes at these sizes.
    const size_t pictureBytes = h264_test::PictureBytes(c.width, height, c.pixelFormat);
    const std::vector<uint64_t> reference = h264_test::FfmpegDigests(referenceStream, c.pixelFormat, pictureBytes);
    ASSERT_EQ(static_cast<int>(reference.size()), pictures);
    const std::string out = h264_test::OwnOutputFile(stream);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const h264_test::RunnerResult run =
            h264_test::RunDecoderInto(stream, out, "--threads " + std::to_string(threads));
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(h264_test::FirstDifferentPicture(h264_test::PictureDigests(out, pictureBytes), reference), -1);
        EXPECT_EQ(run.damaged, std::vector<int>{}) << "pictures marked as damaged";
    }
    {
        SCOPED_TRACE("the whole stream as one input");
        DecodeAsOneInput(stream, 4, out);
        EXPECT_EQ(h264_test::FirstDifferentPicture(h264_test::PictureDigests(out, pictureBytes), reference), -1);
    }
    std::filesystem::remove(out);
}

// Each reference count 1 to 5 and each B picture run 1 to 5 comes up, in pairs whose references
// and waiting pictures fill the buffer the level gives (4 frames at 1080p, 5 at 720p). The
// pyramids other than x264's own and the field pairs (references alone, no reordering) add the
// other ways a buffer fills.
const SizeCase kCases[] = {
    {"defaults_1080p", 1920, 1080, "-crf 45"},
    {"ref1_bframes3_1080p", 1920, 1080, "-crf 45 -x264-params ref=1:bframes=3"},
    {"ref2_bframes2_1080p", 1920, 1080, "-crf 45 -x264-params ref=2:bframes=2"},
    {"ref3_bframes2_1080p", 1920, 1080, "-crf 45 -x264-params ref=3:bframes=2"},
    {"ref4_bframes1_1080p", 1920, 1080, "-crf 45 -x264-params ref=4:bframes=1"},
    {"ref4_bframes4_1080p", 1920, 1080, "-crf 45 -x264-params ref=4:bframes=4"},
    {"ref4_bframes5_slices8_1080p", 1920, 1080, "-crf 45 -x264-params ref=4:bframes=5:slices=8"},
    {"ref5_bframes1_720p", 1280, 720, "-crf 45 -x264-params ref=5:bframes=1"},
    {"ref5_bframes3_720p", 1280, 720, "-crf 45 -x264-params ref=5:bframes=3"},
    {"pyramid_none_1080p", 1920, 1080, "-crf 45 -x264-params b-pyramid=none"},
    {"pyramid_strict_1080p", 1920, 1080, "-crf 45 -x264-params b-pyramid=strict"},
    {"mbaff_top_first_1080i", 1920, 1080, "-crf 45 -x264-params interlaced=1:tff=1", "yuv420p",
     "tinterlace=mode=interleave_top"},
    {"mbaff_bottom_first_1080i", 1920, 1080, "-crf 45 -x264-params interlaced=1:bff=1", "yuv420p",
     "tinterlace=mode=interleave_bottom"},
    {"high10_1080p", 1920, 1080, "-crf 45", "yuv420p10le"},
    {"high422_10_1080p", 1920, 1080, "-crf 45", "yuv422p10le"},
    // Pairs of reference fields (1920x1088), the buffer full of references.
    {"field_pairs_1080i", 1920, 544,
     "-profile:v main -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=4:qp=40", "yuv420p", "",
     kFieldPairs},
    // An IDR picture every 6 pictures, each coming while B pyramids' anchors wait to go out; the
    // same with those IDR pictures as pictures that reset the buffer by MMCO 5; without the
    // reorder hint, pictures wait until the buffer is full, at an IDR picture or MMCO 5 too.
    {"idr_every6_1080p", 1920, 1080, "-crf 45 -x264-params keyint=6:min-keyint=6:scenecut=0"},
    {"mmco5_every6_1080p", 1920, 1080, "-crf 45 -x264-params keyint=6:min-keyint=6:scenecut=0", "yuv420p", "",
     kMmco5, 0, "idr_every6_1080p"},
    {"no_reorder_hint_1080p", 1920, 1080, "-crf 45", "yuv420p", "", kNoReorderHint, 0, "defaults_1080p"},
    {"idr_every6_no_reorder_hint_1080p", 1920, 1080, "-crf 45 -x264-params keyint=6:min-keyint=6:scenecut=0",
     "yuv420p", "", kNoReorderHint, 0, "idr_every6_1080p"},
    {"mmco5_every6_no_reorder_hint_1080p", 1920, 1080, "-crf 45 -x264-params keyint=6:min-keyint=6:scenecut=0",
     "yuv420p", "", kMmco5 | kNoReorderHint, 0, "idr_every6_1080p"},
    // P pictures alone (order counts of type 2), four waiting in the full buffer at each MMCO 5.
    {"mmco5_p_every6_no_reorder_hint_1080p", 1920, 1080, "-crf 45 -bf 0 -x264-params keyint=6:min-keyint=6:scenecut=0",
     "yuv420p", "", kMmco5 | kNoReorderHint},
    // 16 references in MBAFF frames: x264 writes level 6.2, whose buffer holds 16 frames at 1080.
    {"level62_ref16_mbaff_1080i", 1920, 1080, "-crf 45 -x264-params ref=16:interlaced=1:tff=1", "yuv420p",
     "tinterlace=mode=interleave_top", kAsIs, 62},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264RecordedSizes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

} // namespace
