// A lost IDR picture in an H.264 stream without the reorder hint, with runs of 16 B pictures: the
// pictures after it have the order counts of the pictures before it, and a decoder may give them
// out in among those. No picture is shown before its slot or more than one frame after it (the
// pictures are ffmpeg's decode of the undamaged stream; a frame built on lost references shows
// none of them closely), the pictures not shown so are counted in the closing line, and from the
// next IDR picture on every frame is its own picture. The IDR picture's record is taken out, or
// left with its headers alone. libavcodec gives the pictures after the lost one out far in among
// those before it; the framework decoder gives them after every picture before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tests/references/CorpusMaterial.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr int kPictures = 90;
constexpr int kStepMs = 40;
constexpr int kWidth = 176, kHeight = 144;
constexpr int kLost = 30;       // the record of the second IDR picture
constexpr int kNextIdr = 60;    // the third

struct LostCase {
    std::string name;
    std::function<void(const refs::Packed&)> damage;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostKeyPicture : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostKeyPicture, NoPictureIsShownOffItsSlotAndTheNextIdrPictureIsWhole)
{
    const LostCase& c = GetParam();
    const std::string source = h264_test::MakeX264Stream(
        "lost_idr_b16", kWidth, kHeight, kPictures,
        "-pix_fmt yuv420p -threads 1 -x264-params scenecut=0:b-adapt=0:bframes=16:keyint=30:min-keyint=30");
    ASSERT_FALSE(source.empty());
    const std::filesystem::path folder = e2e::CaseFolder("lost-idr-" + c.name);
    const std::string packed = (folder / "no_reorder_hint.264").string();
    ASSERT_TRUE(h264_test::WriteFile(packed, h264_test::WithoutReorderHint(lumo_test::ReadFile(source))));
    const std::vector<int> places = e2e::DisplayPlaces(source, "-f h264");
    ASSERT_EQ(static_cast<int>(places.size()), kPictures);
    ASSERT_EQ(places[kLost], kLost) << "the IDR picture is shown in its own place";
    ASSERT_EQ(places[kNextIdr], kNextIdr);
    const std::string scale = "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight);
    const std::vector<e2e::BgrPicture> decoded = e2e::DecodeBgr(source, kWidth, kHeight, "-flags unaligned -f h264", scale);
    ASSERT_EQ(static_cast<int>(decoded.size()), kPictures);

    const std::filesystem::path index = e2e::Pack(folder / "cam", packed, e2e::Steps(kPictures, kStepMs));
    ASSERT_TRUE(std::filesystem::exists(index));
    c.damage(refs::Packed {index});
    // Every picture but the lost one has a record of its own, 40 ms apart: display place d is
    // shown from frame d (the lost picture's frame shows the one before).
    std::vector<int> own;
    for (int f = 0; f < kPictures; ++f)
        own.push_back(f == kLost ? kLost - 1 : f);

    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        const e2e::RunResult run = e2e::Convert({index}, "uncompressed", one ? "taskset -c 0" : "");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<e2e::BgrPicture> frames = e2e::DecodeBgr(folder / "cam.avi", kWidth, kHeight, "", scale);
        ASSERT_EQ(static_cast<int>(frames.size()), kPictures);
        const std::vector<int> nearest = e2e::NearestPictures(frames, decoded);
        for (int f = 0; f < kPictures; ++f) {
            const int d = nearest[static_cast<size_t>(f)];
            if (e2e::LeastPsnr({frames[static_cast<size_t>(f)]}, decoded, {d}) < 30.0) {
                EXPECT_LT(f, kNextIdr) << "frame " << f << " shows no picture";
                continue;
            }
            if (f >= kNextIdr) {
                EXPECT_EQ(d, own[static_cast<size_t>(f)]) << "frame " << f;
            }
            // Where a picture is first shown; the frames after it show it while no other came.
            if (f > 0 && nearest[static_cast<size_t>(f) - 1] == d)
                continue;
            EXPECT_GE(f, d) << "frame " << f << " shows picture " << d << " before its slot";
            EXPECT_LE(f, d + 1) << "frame " << f << " shows picture " << d << " after its slot";
        }
        // The closing line counts the pictures not shown so, where there are any (the framework
        // decoder gives every picture in its place).
        const std::regex closing("Converting ended: 90 frames written, 0 damaged records skipped, [0-9]+ damaged "
                                 "pictures? concealed(, [0-9]+ pictures? given out of place not shown)?\n");
        EXPECT_TRUE(std::regex_search(run.errors, closing)) << run.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, LostKeyPicture,
                         ::testing::Values(LostCase {"dropped", [](const refs::Packed& p) { refs::DropRecord(p, kLost); }},
                                           LostCase {"headers_only", [](const refs::Packed& p) { refs::HeadersOnly(p, kLost); }}),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return info.param.name; });

} // namespace
