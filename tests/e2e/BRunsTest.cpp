// Runs of B pictures in MPEG-4 Part 2 and MPEG-2 as long as ffmpeg's encoders write them (up to
// 16; MPEG-2 sets no bound): their decoders hold one anchor back behind a run of any length, so
// every record's picture comes, and each AVI frame shows its own picture of ffmpeg's decode, in
// display order on the 25 per second grid, at one processor and at all. A damaged anchor among
// long runs holds no picture past its slot and shows none before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/EachFrameItsOwnPicture.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144, kPictures = 80;

struct RunCase {
    Codec codec;
    int bs;   // B pictures in a run
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.codec.name; }

// Runs as long as asked (no adaptive choice), in groups longer than a run.
std::string Runs(int bs)
{
    return "-bf " + std::to_string(bs) + " -b_strategy 0 -g " + std::to_string(std::max(12, 2 * (bs + 1))) +
           " -q:v 10 -sc_threshold 1000000000";
}

Codec CodecOf(const std::string& kind, int bs)
{
    const std::string name = kind + "_bf" + std::to_string(bs);
    if (kind == "mpeg4")
        return {name, "m4v", "-c:v mpeg4 " + Runs(bs) + " -f m4v", "-f m4v", "mpeg4"};
    const std::string closed = kind == "mpeg2_closed" ? " -flags +cgop" : "";
    return {name, "m2v", "-c:v mpeg2video " + Runs(bs) + closed + " -f mpeg2video", "-f mpegvideo", "mpeg2"};
}

fs::path StreamOf(const Codec& codec)
{
    return FfmpegStream("b-runs-" + codec.name, codec.extension, kPictures, codec.encode,
                        std::to_string(kWidth) + "x" + std::to_string(kHeight));
}

class BRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(BRuns, EachFrameShowsItsOwnPictureAtOneProcessorAndAtAll)
{
    const RunCase& c = GetParam();
    const fs::path stream = StreamOf(c.codec);
    ASSERT_TRUE(fs::exists(stream));
    // The runs are as long as asked.
    const std::string types = TypesInStreamOrder(stream, c.codec.input);
    ASSERT_NE(types.find(std::string(static_cast<size_t>(c.bs), 'B')), std::string::npos) << types;
    ASSERT_EQ(types.find(std::string(static_cast<size_t>(c.bs) + 1, 'B')), std::string::npos) << types;
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        ExpectEachFrameItsOwnPicture({stream.string(), stream.string(), kPictures, kWidth, kHeight, 40,
                                      "b-runs-" + c.codec.name + (one ? "-one" : "-all"), "uncompressed",
                                      one ? "taskset -c 0" : "", c.codec.input, "-c " + c.codec.pack});
    }
}

std::vector<RunCase> RunCases()
{
    std::vector<RunCase> cases;
    for (const std::string kind : {"mpeg4", "mpeg2_closed", "mpeg2_open"})
        for (const int bs : {0, 1, 2, 3, 7, 8, 12, 16})
            cases.push_back({CodecOf(kind, bs), bs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, BRuns, ::testing::ValuesIn(RunCases()),
                         [](const auto& info) { return info.param.codec.name; });

// The codec data of record r zeroed behind its frame header (12 bytes) from `kept` bytes on, as
// damage leaves it.
void ZeroRecord(const fs::path& index, int r, int kept)
{
    constexpr int kFrameHeader = 12;
    const int64_t at = RecordOffset(index, r);
    ASSERT_GE(at, 0);
    std::fstream data(DataOf(index), std::ios::in | std::ios::out | std::ios::binary);
    data.seekg(at + 8);
    int32_t size = 0;
    data.read(reinterpret_cast<char*>(&size), sizeof size);
    ASSERT_GT(size, kFrameHeader + kept);
    data.seekp(at + RecordHeaderBytes + kFrameHeader + kept);
    const std::string zeros(static_cast<size_t>(size - kFrameHeader - kept), '\0');
    data.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

class DamagedAnchor : public ::testing::TestWithParam<RunCase> {};

// The anchor that ends the second run zeroed (all of it, or all but its picture header): the
// pictures shown before the anchor ahead of it are ffmpeg's, each on its own frame; a frame after
// that shows a picture of the stream (not one built on the damage) only at or after its slot;
// and the pictures from the next key picture on (from its own run where GOPs are closed) are
// ffmpeg's again, each on its own frame: the damage held none of them back.
TEST_P(DamagedAnchor, HoldsNoPictureAndShowsNoneEarly)
{
    const RunCase& c = GetParam();
    const fs::path stream = StreamOf(c.codec);
    ASSERT_TRUE(fs::exists(stream));
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(stream, c.codec.input);
    ASSERT_EQ(static_cast<int>(stored.size()), kPictures);
    // The second anchor after the first key picture, and the first key picture after it.
    int damaged = -1, anchors = 0;
    for (int r = 1; r < kPictures && damaged < 0; ++r)
        if (stored[static_cast<size_t>(r)].type != 'B' && ++anchors == 2)
            damaged = r;
    ASSERT_GT(damaged, 0);
    int key = -1;
    for (int r = damaged + 1; r < kPictures && key < 0; ++r)
        if (stored[static_cast<size_t>(r)].type == 'I')
            key = r;
    ASSERT_GT(key, 0);
    // From its run's first B picture, or the anchor before it: the decoder gives that one out at
    // the next anchor it sees, the one after the damaged one.
    int lostFrom = stored[static_cast<size_t>(damaged)].shown - c.bs;
    for (int r = damaged - 1; r >= 0; --r) {
        if (stored[static_cast<size_t>(r)].type != 'B') {
            lostFrom = std::min(lostFrom, stored[static_cast<size_t>(r)].shown);
            break;
        }
    }
    int intactFrom = kPictures;   // the first picture shown at or after the key picture's run
    for (int r = key; r < kPictures; ++r)
        intactFrom = std::min(intactFrom, stored[static_cast<size_t>(r)].shown);
    // Save in a closed GOP, the key picture's first run leans on the anchor before it.
    if (c.codec.name.find("closed") == std::string::npos)
        intactFrom = stored[static_cast<size_t>(key)].shown;

    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-flags unaligned " + c.codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    // All of its codec data, or all but its first bytes (its picture header kept).
    for (const int kept : {0, 24}) {
        SCOPED_TRACE("zeroed after " + std::to_string(kept) + " bytes");
        const fs::path folder = CaseFolder("b-runs-damaged-" + c.codec.name + "-" + std::to_string(kept));
        const fs::path index = Pack(folder / "cam", stream, Steps(kPictures, 40), "-c " + c.codec.pack);
        ASSERT_TRUE(fs::exists(index));
        ZeroRecord(index, damaged, kept);
        const RunResult run = Convert({index});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);
        ASSERT_EQ(static_cast<int>(frames.size()), kPictures);
        const std::vector<int> shown = NearestPictures(frames, pictures);
        SCOPED_TRACE(::testing::PrintToString(shown));
        for (int f = 0; f < kPictures; ++f) {
            const BgrPicture& p = pictures[static_cast<size_t>(f)];
            const BgrPicture& frame = frames[static_cast<size_t>(f)];
            if (f < lostFrom || f >= intactFrom) {
                EXPECT_EQ(shown[static_cast<size_t>(f)], f) << "frame " << f;
                EXPECT_GT(lumo_test::Psnr(frame.data(), p.data(), p.size()), 30.0) << "frame " << f;
            } else if (const BgrPicture& q = pictures[static_cast<size_t>(shown[static_cast<size_t>(f)])];
                       lumo_test::Psnr(frame.data(), q.data(), q.size()) > 30.0) {
                // Where it is a picture of the stream at all, not one built on the damage.
                EXPECT_LE(shown[static_cast<size_t>(f)], f) << "frame " << f;
            }
        }
    }
}

std::vector<RunCase> DamageCases()
{
    std::vector<RunCase> cases;
    for (const std::string kind : {"mpeg4", "mpeg2_closed", "mpeg2_open"})
        for (const int bs : {8, 16})
            cases.push_back({CodecOf(kind, bs), bs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedAnchor, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return info.param.codec.name; });

} // namespace
