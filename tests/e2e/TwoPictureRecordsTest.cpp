// An MPEG-2 or MPEG-4 record that holds two pictures: a recorder wrote two pictures into one
// record (record k+1's picture appended to record k, record k+1 taken out). Each goes into the
// decoder on its own, as an H.264 record's access units do: both are decoded, the one later in
// display order has no record of its own, so it is shown with the picture before it in display
// order, on that picture's frame, and every other picture on its own frame, none built on wrong
// references. Swept over every record of a group (anchors, B pictures, the last B picture before
// the next group's I picture), on the corpus's noisy CIF streams with runs of 8 B pictures, at
// one processor; every third join, and the last, at all processors too (the layout sweep holds
// the processor counts to one answer at large).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/JoinedRecordFrames.h"
#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/references/Corpus.h"
#include "tests/references/CorpusMaterial.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 50;
constexpr int kStepMs = 40;
constexpr int kWidth = 352, kHeight = 288;
// Stored I0 P9 B1..8 P18 B10..17 I27 ...: records 0 to 18 are the first group, 19 the next I.
constexpr int kGroupRecords = 19;

struct Stream {
    const char* file;    // the corpus's kept stream
    const char* input;   // ffmpeg's options before "-i"
};

struct TwoPictureCase {
    Stream stream;
    int joined;   // record joined with the one after it (stored order)
};

void PrintTo(const TwoPictureCase& c, std::ostream* os) { *os << c.stream.file << " record " << c.joined; }

fs::path Kept(const std::string& file)
{
    for (const refs::StreamRecipe& r : refs::CorpusStreams())
        if (r.file == file)
            return refs::KeptStream(r);
    return {};
}

// The stream's pictures as ffmpeg decodes them, and each stored picture's place in display
// order; decoded once for all cases of a stream.
struct Reference {
    std::vector<e2e::BgrPicture> pictures;
    std::vector<int> shown;
};

const Reference& ReferenceOf(const Stream& s)
{
    static std::map<std::string, Reference> made;
    Reference& r = made[s.file];
    if (r.pictures.empty()) {
        const fs::path stream = Kept(s.file);
        r.pictures = e2e::DecodeBgr(stream, kWidth, kHeight, std::string("-flags unaligned ") + s.input);
        r.shown = e2e::DisplayPlaces(stream, s.input);
    }
    return r;
}

class TwoPictureRecords : public ::testing::TestWithParam<TwoPictureCase> {};

TEST_P(TwoPictureRecords, BothPicturesShownAndEveryOtherOnItsOwnFrame)
{
    const TwoPictureCase& c = GetParam();
    const fs::path stream = Kept(c.stream.file);
    ASSERT_FALSE(stream.empty());
    const Reference& reference = ReferenceOf(c.stream);
    ASSERT_EQ(static_cast<int>(reference.pictures.size()), kPictures);
    ASSERT_EQ(static_cast<int>(reference.shown.size()), kPictures);
    const std::vector<int> expected = e2e::JoinedRecordFrames(reference.shown, c.joined, kStepMs);

    const fs::path folder =
        e2e::CaseFolder("two-pictures-" + fs::path(c.stream.file).stem().string() + "-" + std::to_string(c.joined));
    const fs::path index = e2e::Pack(folder / "cam", stream, e2e::Steps(kPictures, kStepMs));
    ASSERT_TRUE(fs::exists(index));
    refs::JoinRecords({index}, c.joined);
    const bool alsoAll = c.joined % 3 == 0 || c.joined == kGroupRecords - 1;
    for (const bool one : {true, false}) {
        if (!one && !alsoAll)
            continue;
        SCOPED_TRACE(one ? "one processor" : "all processors");
        const e2e::RunResult run = e2e::Convert({index}, "uncompressed", one ? "taskset -c 0" : "");
        ASSERT_EQ(run.status, 0) << run.output;
        // Nothing is concealed: both pictures of the record are whole.
        EXPECT_NE(run.errors.find(", 0 damaged pictures concealed"), std::string::npos) << run.errors;
        const std::vector<e2e::BgrPicture> frames = e2e::DecodeBgr(folder / "cam.avi", kWidth, kHeight);
        ASSERT_EQ(frames.size(), expected.size());
        EXPECT_EQ(e2e::NearestAround(frames, reference.pictures, expected), expected);
        EXPECT_GE(e2e::LeastPsnr(frames, reference.pictures, expected), 35.0);
    }
}

std::vector<TwoPictureCase> Cases()
{
    std::vector<TwoPictureCase> cases;
    for (const Stream s : {Stream {"mpeg2_noisy_bf8_cif.m2v", "-f mpegvideo"}, Stream {"mpeg4_noisy_bf8_cif.m4v", "-f m4v"}})
        for (int k = 0; k < kGroupRecords; ++k)
            cases.push_back({s, k});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, TwoPictureRecords, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TwoPictureCase>& info) {
                             return fs::path(info.param.stream.file).stem().string() + "_record" +
                                    std::to_string(info.param.joined);
                         });

} // namespace
