// What the probe reads at a file's ends, on streams of ffmpeg's encoders (x264 with a B pyramid,
// MPEG-4 and MPEG-2 with B pictures, H.263) cut into two files at every picture: where the
// second file truly goes on from the first its first picture's number never says otherwise, and
// it says so wherever the second file does not start afresh at a key picture; with three
// pictures left out at the cut the numbers say otherwise at most cuts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/video/SeamProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/video/Material.h"
#include "tools/pack/ElementaryStream.h"

namespace {

struct Coding {
    std::string name;
    std::string encode;   // ffmpeg's encoder options and output format
    Lumo::Pack::TCodec pack;
    StreamSeam::TCodec seam;
};

void PrintTo(const Coding& c, std::ostream* os) { *os << c.name; }

constexpr int kPictures = 100;

std::vector<std::vector<uint8_t>> Records(const Coding& c)
{
    const std::string path = video_test::DataDir() + "/seam-" + c.name + ".es";
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=128x96:rate=25 -frames:v " +
               std::to_string(kPictures) + " " + c.encode + " " + tmp;
    });
    std::vector<std::vector<uint8_t>> records;
    if (!made)
        return records;
    for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitStream(c.pack, video_test::ReadFile(path)))
        records.push_back(p.bytes);
    return records;
}

StreamSeam::TEnds Probe(const Coding& c, const std::vector<std::vector<uint8_t>>& records, size_t from, size_t to)
{
    return SeamProbe::Read(c.seam, static_cast<int>(to - from), [&](int at, const uint8_t*& data, int32_t& size) {
        const std::vector<uint8_t>& r = records[from + static_cast<size_t>(at)];
        data = r.data();
        size = static_cast<int32_t>(r.size());
        return true;
    });
}

class SeamProbeStreams : public ::testing::TestWithParam<Coding> {};

TEST_P(SeamProbeStreams, TrueCutsGoOnAndCutsWithPicturesLeftOutBreak)
{
    const Coding& c = GetParam();
    const std::vector<std::vector<uint8_t>> records = Records(c);
    ASSERT_EQ(records.size(), static_cast<size_t>(kPictures));
    int follows = 0, cuts = 0, breaks = 0, gaps = 0;
    for (size_t cut = 1; cut < records.size(); ++cut) {
        const StreamSeam::TEnds before = Probe(c, records, 0, cut);
        const StreamSeam::TVerdict v = StreamSeam::Seam(before, Probe(c, records, cut, records.size()));
        EXPECT_NE(v, StreamSeam::TVerdict::Breaks) << "cut before picture " << cut;
        follows += v == StreamSeam::TVerdict::Follows ? 1 : 0;
        ++cuts;
        if (cut + 3 < records.size()) {
            breaks += StreamSeam::Seam(before, Probe(c, records, cut + 3, records.size())) == StreamSeam::TVerdict::Breaks;
            ++gaps;
        }
    }
    // Only the cuts before a key picture that starts afresh (and those right after one, where
    // the tail holds too little to go by) say nothing.
    EXPECT_GE(follows, cuts * 8 / 10) << follows << " of " << cuts;
    EXPECT_GE(breaks, gaps / 2) << breaks << " of " << gaps;
}

const Coding kCodings[] = {
    {"h264_bpyramid",
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=3:b-pyramid=normal:scenecut=0 -f h264",
     Lumo::Pack::TCodec::H264, StreamSeam::TCodec::H264},
    {"mpeg4_b", "-c:v mpeg4 -g 25 -bf 2 -q:v 4 -f m4v", Lumo::Pack::TCodec::Mpeg4, StreamSeam::TCodec::Mpeg4},
    {"mpeg2_b", "-c:v mpeg2video -g 25 -bf 2 -q:v 4 -f mpeg2video", Lumo::Pack::TCodec::Mpeg2, StreamSeam::TCodec::Mpeg2},
    {"h263", "-c:v h263 -g 25 -q:v 4 -f h263", Lumo::Pack::TCodec::H263, StreamSeam::TCodec::H263},
};

INSTANTIATE_TEST_SUITE_P(Codings, SeamProbeStreams, ::testing::ValuesIn(kCodings),
                         [](const auto& info) { return info.param.name; });

// x264's streams (frame_num in 4 bits, pic_order_cnt_lsb in 6), groups of pictures left open
// or closed, cut at every picture: where the first file's tail shows the order count step on
// twice, a true cut's numbers go on beyond chance; with two or three pictures left out they
// never do (one picture left out that is no reference leaves a stream that decodes as it should).
TEST(SeamProbeStreams, X264NumbersGoOnBeyondChanceAtTrueCutsOnly)
{
    const Coding codings[] = {
        {"h264_open_gop", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=2:open-gop=1:scenecut=0 -f h264",
         Lumo::Pack::TCodec::H264, StreamSeam::TCodec::H264},
        kCodings[0],
    };
    for (const Coding& c : codings) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<uint8_t>> records = Records(c);
        ASSERT_EQ(records.size(), static_cast<size_t>(kPictures));
        int goesOn = 0, cuts = 0;
        for (size_t cut = 1; cut < records.size(); ++cut) {
            const StreamSeam::TEnds before = Probe(c, records, 0, cut);
            goesOn += StreamSeam::GoesOn(before, Probe(c, records, cut, records.size()));
            ++cuts;
            for (size_t left = 2; left <= 3 && cut + left < records.size(); ++left)
                EXPECT_FALSE(StreamSeam::GoesOn(before, Probe(c, records, cut + left, records.size())))
                    << "cut before picture " << cut << ", " << left << " left out";
        }
        std::printf("%s: %d of %d true cuts go on beyond chance\n", c.name.c_str(), goesOn, cuts);
        EXPECT_GE(goesOn, cuts * 7 / 10) << goesOn << " of " << cuts;
    }
}

} // namespace
