// A conforming H.264 stream may hold a picture behind any number of pictures shown before it:
// the standard bounds how many pictures stored ahead of one are shown after it, not how long
// one waits. The kept stream of P pictures in groups of 50 (sweep_h264_b0), rewritten so that
// picture 55 is shown after the `behind` pictures stored after it, without the reorder hint:
// every frame shows its own picture of ffmpeg's decode, below the buffer's 16 frames, at them
// and above up to the next IDR picture, at one processor and at all. With damage before (a record of the first group
// lost, its group decoded on lost references), every frame from the next key picture on shows
// its own picture still: the damage ends at the IDR picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264ShownLate.h"
#include "tests/references/Corpus.h"
#include "tests/references/CorpusMaterial.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr int kPictures = 150;
constexpr int kStepMs = 40;
constexpr int kWidth = 176, kHeight = 144;
constexpr int kLate = 55;          // stored in the second group
constexpr int kSecondIdr = 50;
constexpr int kLost = 20;          // a P picture of the first group, where damage comes before

struct LateCase {
    int behind;
    bool damageBefore;
};

std::string NameOf(const LateCase& c) { return "behind" + std::to_string(c.behind) + (c.damageBefore ? "_damage_before" : ""); }
void PrintTo(const LateCase& c, std::ostream* os) { *os << NameOf(c); }

std::filesystem::path KeptP()
{
    for (const refs::SweepSource& s : refs::SweepSources())
        if (s.name == "sweep_h264_b0")
            return s.stream();
    ADD_FAILURE() << "no kept stream sweep_h264_b0";
    return {};
}

class ShownLate : public ::testing::TestWithParam<LateCase> {};

TEST_P(ShownLate, EachFrameShowsItsOwnPicture)
{
    const LateCase& c = GetParam();
    const std::filesystem::path kept = KeptP();
    ASSERT_FALSE(kept.empty());
    const std::filesystem::path folder = e2e::CaseFolder("shown-late-" + NameOf(c));
    const std::string stream = (folder / "late.264").string();
    ASSERT_TRUE(lumo_test::WriteFile(stream, h264_test::WithPictureShownLate(lumo_test::ReadFile(kept.string()), kLate, c.behind)));
    const std::vector<int> places = e2e::DisplayPlaces(stream, "-f h264");
    ASSERT_EQ(static_cast<int>(places.size()), kPictures);
    ASSERT_EQ(places[kLate], kLate + c.behind) << "the picture is shown after the pictures stored after it";
    const std::string scale = "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight);
    const std::vector<e2e::BgrPicture> decoded = e2e::DecodeBgr(stream, kWidth, kHeight, "-flags unaligned -f h264", scale);
    ASSERT_EQ(static_cast<int>(decoded.size()), kPictures);

    const std::filesystem::path index = e2e::Pack(folder / "cam", stream, e2e::Steps(kPictures, kStepMs));
    ASSERT_TRUE(std::filesystem::exists(index));
    if (c.damageBefore)
        refs::LoseRecord(refs::Packed {index}, kLost);
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        const e2e::RunResult run = e2e::Convert({index}, "uncompressed", one ? "taskset -c 0" : "");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<e2e::BgrPicture> frames = e2e::DecodeBgr(folder / "cam.avi", kWidth, kHeight, "", scale);
        ASSERT_EQ(static_cast<int>(frames.size()), kPictures) << run.errors;
        // Frame f shows display place f; the lost record's frame and those of its group are
        // not judged, being decoded on lost references.
        std::vector<int> expected, judged;
        std::vector<e2e::BgrPicture> shown;
        for (int f = 0; f < kPictures; ++f) {
            if (c.damageBefore && f >= kLost && f < kSecondIdr)
                continue;
            expected.push_back(f);
            shown.push_back(frames[static_cast<size_t>(f)]);
        }
        EXPECT_EQ(e2e::NearestPictures(shown, decoded), expected);
        EXPECT_GT(e2e::LeastPsnr(shown, decoded, expected), 30.0);
    }
}

std::vector<LateCase> Cases()
{
    std::vector<LateCase> cases;
    for (const bool damage : {false, true})
        for (int behind = 1; behind <= 44; behind += behind < 12 || behind >= 20 ? 4 : 1)   // every one near the buffer's 16
            cases.push_back({behind, damage});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Behind, ShownLate, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return NameOf(info.param); });

} // namespace
