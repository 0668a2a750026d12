// What the probe reads at a file's ends, on streams of ffmpeg's encoders (x264 with a B pyramid,
// MPEG-4 and MPEG-2 with B pictures, H.263) cut into two files at every picture: where the
// second file truly goes on from the first its first picture's number never says otherwise, and
// it says so wherever the second file does not start afresh at a key picture; with three
// pictures left out at the cut the numbers say otherwise at most cuts. The kept MPEG-4 and
// MPEG-2 streams with runs of up to 16 B pictures, cut at every picture into files of any
// length, go on at every cut, and a picture left out or sent again shows wherever it can.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/video/SeamProbe.h"
#include "tests/h264/support/H264WideNumbers.h"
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

// The records of `c`'s stream with its numbers rewritten 16 bits wide, as cameras write them
// (the stream made CAVLC for the rewriting).
std::vector<std::vector<uint8_t>> WideRecords(const Coding& c)
{
    const std::string narrow = video_test::DataDir() + "/seam-" + c.name + ".es";
    if (Records(c).empty())
        return {};
    const std::vector<uint8_t> wide = h264_test::WithWideNumbers(video_test::ReadFile(narrow));
    // The rewritten stream is x264's: ffmpeg decodes both to the same pictures.
    const std::string widePath = narrow + ".wide";
    std::ofstream(widePath, std::ios::binary).write(reinterpret_cast<const char*>(wide.data()),
                                                    static_cast<std::streamsize>(wide.size()));
    const auto md5 = [](const std::string& path) {
        return "ffmpeg -nostdin -v error -flags unaligned -f h264 -i " + path + " -fps_mode passthrough -f md5 -";
    };
    EXPECT_TRUE(video_test::Run("test \"$(" + md5(narrow) + ")\" = \"$(" + md5(widePath) + ")\""));
    std::vector<std::vector<uint8_t>> records;
    for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitStream(c.pack, wide))
        records.push_back(p.bytes);
    return records;
}

const Coding kOpenGop {"h264_open_gop_cavlc",
                       "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=2:open-gop=1:scenecut=0:cabac=0 -f h264",
                       Lumo::Pack::TCodec::H264, StreamSeam::TCodec::H264};
// A group of pictures opened by an IDR picture every 25: the numbers count afresh in each.
const Coding kIdrGroups {"h264_idr_groups_cavlc",
                         "-c:v libx264 -pix_fmt yuv420p -x264-params "
                         "keyint=25:min-keyint=25:bframes=2:b-adapt=0:scenecut=0:cabac=0 -f h264",
                         Lumo::Pack::TCodec::H264, StreamSeam::TCodec::H264};

struct Counts {
    int numbered = 0, proven = 0;
};

// A camera's stream cut into two files at every picture, and with `left` pictures left out at
// the cut: how often the numbers go on, and how often they prove it.
Counts Cuts(const Coding& c, const std::vector<std::vector<uint8_t>>& records, size_t left)
{
    Counts counts;
    for (size_t cut = 1; cut + left < records.size(); ++cut) {
        const StreamSeam::TContinuation goesOn =
            StreamSeam::GoesOn(Probe(c, records, 0, cut), Probe(c, records, cut + left, records.size()));
        counts.numbered += goesOn != StreamSeam::TContinuation::None;
        counts.proven += goesOn == StreamSeam::TContinuation::Proven;
    }
    return counts;
}

// x264's numbers (frame_num in 4 bits, pic_order_cnt_lsb in 6) go on at most true cuts and at
// none with two or three pictures left out, but come round every 32 to 96 pictures (with two B
// pictures, the first a reference: every 96), so a file left out can give them too: they never
// prove a continuation. Written 16 bits wide they do, at every true cut whose ends hold no IDR
// picture, and at no cut with pictures left out; in a stream of IDR groups, never.
TEST(SeamProbeStreams, X264NumbersGoOnAndOnlyWideCountedNumbersProveIt)
{
    for (const Coding& c : {kOpenGop, kCodings[0]}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<uint8_t>> records = Records(c);
        ASSERT_EQ(records.size(), static_cast<size_t>(kPictures));
        const Counts true_ = Cuts(c, records, 0);
        EXPECT_GE(true_.numbered, (kPictures - 1) * 7 / 10);
        EXPECT_EQ(true_.proven, 0);
        for (const size_t left : {2, 3})
            EXPECT_EQ(Cuts(c, records, left).numbered, 0) << left << " left out";
    }
    // Wide numbers: the first file holds the stream's IDR picture; files from its second key
    // picture on hold none.
    const std::vector<std::vector<uint8_t>> wide = WideRecords(kOpenGop);
    ASSERT_EQ(wide.size(), static_cast<size_t>(kPictures));
    const std::string types = [&] {
        std::string t;
        for (const Lumo::Pack::TPicture& p :
             Lumo::Pack::SplitStream(kOpenGop.pack, video_test::ReadFile(video_test::DataDir() + "/seam-" + kOpenGop.name + ".es")))
            t += p.key ? 'K' : '.';
        return t;
    }();
    const size_t second = types.find('K', 1);
    ASSERT_NE(second, std::string::npos) << types;
    int proven = 0, counted = 0;
    for (size_t cut = second + 1; cut < wide.size(); ++cut) {
        const StreamSeam::TEnds before = Probe(kOpenGop, wide, second, cut);
        const StreamSeam::TEnds after = Probe(kOpenGop, wide, cut, wide.size());
        EXPECT_TRUE(before.head.keyRead && before.tail.keyRead && !before.head.restart && !before.tail.restart) << cut;
        EXPECT_TRUE(after.head.keyRead == (types.find('K', cut) != std::string::npos)) << cut;
        EXPECT_FALSE(after.head.restart || after.tail.restart) << cut;
        EXPECT_TRUE(Probe(kOpenGop, wide, 0, cut).head.restart) << "the stream's IDR picture";
        const StreamSeam::TContinuation goesOn = StreamSeam::GoesOn(before, after);
        EXPECT_NE(StreamSeam::GoesOn(Probe(kOpenGop, wide, 0, cut), after), StreamSeam::TContinuation::Proven) << cut;
        proven += goesOn == StreamSeam::TContinuation::Proven;
        counted += after.head.keyRead;
        for (const size_t left : {2, 3, 24, 25, 50}) {
            if (cut + left < wide.size()) {
                EXPECT_NE(StreamSeam::GoesOn(before, Probe(kOpenGop, wide, cut + left, wide.size())),
                          StreamSeam::TContinuation::Proven)
                    << "cut before " << cut << ", " << left << " left out";
            }
        }
    }
    EXPECT_GE(proven, counted * 7 / 10) << proven << " of " << counted;
    EXPECT_GT(proven, 0);

    const std::vector<std::vector<uint8_t>> idrGroups = WideRecords(kIdrGroups);
    ASSERT_EQ(idrGroups.size(), static_cast<size_t>(kPictures));
    for (const size_t left : {0, 25, 50})
        EXPECT_EQ(Cuts(kIdrGroups, idrGroups, left).proven, 0) << left << " left out";
    EXPECT_GT(Cuts(kIdrGroups, idrGroups, 25).numbered, 0) << "a whole group left out gives the same numbers";
}

// The kept streams of ffmpeg's MPEG-4 and MPEG-2 encoders with runs of 0 to 16 B pictures
// (groups of 50, and the corpus's shorter groups of 80 pictures), open and closed groups.
std::vector<std::string> LongRunStreams()
{
    std::vector<std::string> names;
    for (const char* bf : {"0", "2", "8", "16"}) {
        names.push_back(std::string("sweep_mpeg4_bf") + bf + ".m4v");
        names.push_back(std::string("sweep_mpeg2_open_bf") + bf + ".m2v");
        if (std::string(bf) != "0")
            names.push_back(std::string("sweep_mpeg2_closed_bf") + bf + ".m2v");
    }
    names.push_back("sweep_mpeg4_closed_bf16.m4v");
    for (const char* bf : {"1", "3", "7", "12", "16"}) {
        names.push_back(std::string("mpeg4_bf") + bf + ".m4v");
        names.push_back(std::string("mpeg2_open_bf") + bf + ".m2v");
        names.push_back(std::string("mpeg2_closed_bf") + bf + ".m2v");
    }
    return names;
}

Coding KeptCoding(const std::string& name)
{
    return name.find("mpeg4") == 0 || name.find("sweep_mpeg4") == 0
               ? Coding {name, "", Lumo::Pack::TCodec::Mpeg4, StreamSeam::TCodec::Mpeg4}
               : Coding {name, "", Lumo::Pack::TCodec::Mpeg2, StreamSeam::TCodec::Mpeg2};
}

std::vector<std::vector<uint8_t>> KeptRecords(const Coding& c)
{
    std::vector<std::vector<uint8_t>> records;
    for (const Lumo::Pack::TPicture& p :
         Lumo::Pack::SplitStream(c.pack, video_test::ReadFile(lumo_test::SourceFile("tests/references/streams/", c.name.c_str()))))
        records.push_back(p.bytes);
    return records;
}

// An I, P or S picture (MPEG-2 picture_coding_type 1, 2; MPEG-4 vop_coding_type 0, 1, 3).
bool IsAnchor(StreamSeam::TCodec codec, const StreamSeam::TPicture& p)
{
    return codec == StreamSeam::TCodec::Mpeg2 ? p.type == 1 || p.type == 2 : p.type != 2;
}

// Each record's picture as the probe reads it, and its place in display order: B pictures
// come after the anchor they are shown before (no pyramid in these codings).
struct KeptPictures {
    std::vector<StreamSeam::TPicture> pictures;
    std::vector<int> shown;
};

KeptPictures Read(const Coding& c, const std::vector<std::vector<uint8_t>>& records)
{
    KeptPictures k;
    for (size_t r = 0; r < records.size(); ++r)
        k.pictures.push_back(Probe(c, records, r, r + 1).head.pictures.front());
    int before = -1;   // the anchor shown before the run being read
    for (size_t r = 0; r < records.size(); ++r) {
        if (!IsAnchor(c.seam, k.pictures[r])) {
            k.shown.push_back(++before);
            continue;
        }
        int run = 0;
        while (r + 1 + run < records.size() && !IsAnchor(c.seam, k.pictures[r + 1 + run]))
            ++run;
        k.shown.push_back(before + run + 1);
        const int anchor = k.shown.back();
        for (int b = 0; b < run; ++b)
            k.shown.push_back(before + 1 + b);
        r += run;
        before = anchor;
    }
    return k;
}

// Where MPEG-4 times cannot tell the next place: a file of a stream's first two anchors shows no
// interval, and one that ends at a group of VOPs' key picture shows nothing shown before it
// (the group's time code starts the count afresh, and it is not read).
bool Mpeg4Blind(const Coding& c, const KeptPictures& k, size_t from, size_t cut)
{
    if (c.seam != StreamSeam::TCodec::Mpeg4)
        return false;
    if (k.pictures[cut - 1].group)
        return true;
    for (size_t i = from; i < cut; ++i)
        for (size_t j = from; j < cut; ++j)
            if (k.shown[j] == k.shown[i] + 1)
                return false;
    return true;
}

// Files [from, cut) and [next, end) of the stream: the verdict.
StreamSeam::TVerdict Verdict(const Coding& c, const std::vector<std::vector<uint8_t>>& records, size_t from, size_t cut,
                             size_t next, size_t end)
{
    // Files shorter than a group carry no sequence header of their own: the stream's is in force.
    const StreamSeam::TSequence inForce = Probe(c, records, 0, records.size()).head.sequence;
    return StreamSeam::Seam(Probe(c, records, from, cut), Probe(c, records, next, end), inForce);
}

// Cut at every picture, as two files or as files of 10 and 20 pictures on either side: the
// second file goes on from the first wherever it does not open a new group (which numbers
// afresh) and the first shows an anchor (MPEG-4: and a picture after it), however long the runs
// of B pictures. With one to three pictures left out at the cut, or the last one or two sent
// again at the head of the next file, the numbers never say it goes on, but where they cannot
// tell: the next file's lone picture an anchor (its place is bound by the reach of B pictures
// alone), or MPEG-4 times blind at the cut (Mpeg4Blind).
TEST(SeamProbeStreams, FilesCutInsideLongRunsGoOnAndFilesLeftOutBreak)
{
    for (const std::string& name : LongRunStreams()) {
        SCOPED_TRACE(name);
        const Coding c = KeptCoding(name);
        const std::vector<std::vector<uint8_t>> records = KeptRecords(c);
        ASSERT_GE(records.size(), 80u);
        const KeptPictures k = Read(c, records);
        for (size_t cut = 1; cut < records.size(); ++cut) {
            const bool group = k.pictures[cut].group;
            for (const size_t length : {records.size(), size_t {10}, size_t {20}}) {
                const size_t from = length >= cut ? 0 : cut - length;
                bool anchor = false, placed = false;
                for (size_t i = from; i < cut; ++i) {
                    placed = placed || anchor;
                    anchor = anchor || IsAnchor(c.seam, k.pictures[i]);
                }
                if (c.seam == StreamSeam::TCodec::Mpeg4)
                    anchor = placed;
                EXPECT_EQ(Verdict(c, records, from, cut, cut, std::min(records.size(), cut + length)),
                          group || !anchor ? StreamSeam::TVerdict::Unknown : StreamSeam::TVerdict::Follows)
                    << "cut before " << cut << ", files of " << length;
            }
            for (const int left : {-2, -1, 1, 2, 3}) {
                const size_t next = cut + static_cast<size_t>(left);
                if (next >= records.size() || next == 0)
                    continue;
                const bool lone = next + 1 == records.size() && IsAnchor(c.seam, k.pictures[next]);
                if (lone || Mpeg4Blind(c, k, 0, cut))
                    continue;
                EXPECT_NE(Verdict(c, records, 0, cut, next, records.size()), StreamSeam::TVerdict::Follows)
                    << "cut before " << cut << ", " << (left > 0 ? "left out: " : "sent again: ") << std::abs(left);
            }
        }
    }
}

} // namespace
