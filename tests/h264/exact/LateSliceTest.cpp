// A slice sent late: in every picture of tiny slices (which the threads take while the picture's
// slices still arrive) one slice comes after later slices of its picture, once the threads hold
// those. Progressive frames, MBAFF frames, and frames whose order counts are of type 2; the
// slices whole, and the slice before the late one cut short (its data ending early, or failing
// where the late slice starts). Every decode, fed as lumo-h264dec feeds it, gives one thread's
// pictures and damage marks: at 2, 3, 4 and 8 threads, and on several runs at 4, where the late
// slice's rows were once deblocked before it was decoded now and then. With every slice whole the pictures are ffmpeg's decode of
// the stream in order and no picture is marked (a slice ending where a late slice starts lost
// nothing); with a slice cut short in each picture every picture is marked. Also a slice cut
// short alone, in MBAFF frames of CAVLC, whose data then ends inside a pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264DecoderRun.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPictures = 8;

struct LateStream {
    const char* name;
    const char* options;
    int pocType;
};

// Slices of two macroblocks (pairs, in MBAFF): about fifty a picture.
const LateStream kProgressive{"late_tiny_slices", "-profile:v high -bf 2 -x264-params slice-max-mbs=2:keyint=6:qp=26", 0};
const LateStream kMbaff{"late_tiny_slices_mbaff",
                        "-profile:v high -bf 2 -x264-params interlaced=1:tff=1:slice-max-mbs=2:keyint=6:qp=26", 0};
const LateStream kPocType2{"late_tiny_slices_poc2", "-profile:v high -bf 0 -x264-params slice-max-mbs=2:keyint=6:qp=26", 2};
const LateStream kMbaffCavlc{"late_tiny_slices_mbaff_cavlc",
                             "-profile:v high -bf 2 -x264-params interlaced=1:tff=1:slice-max-mbs=2:keyint=6:qp=26:cabac=0", 0};

// Slice `late` of every picture sent after slice `after`, and the slice before it kept to `keep`
// of its bytes after the NAL header (1: whole; cut short, its data ends early, or fails where
// the late slice starts). Slice 1 after slice 31: the picture's top rows are deblockable as soon
// as the picture is whole, beside the late slice's decoding. Slice 20 after 40: many rows late.
// Slice 16 after itself: none moved, slice 15 cut (in MBAFF frames of CAVLC its data then ends
// after the top macroblock of a pair, which one thread once deblocked and several did not).
struct LateCase {
    const char* name;
    const LateStream& stream;
    int late, after;
    double keep;
};

const LateCase kCases[] = {
    {"top", kProgressive, 1, 31, 1.0},       {"top_cut_half", kProgressive, 1, 31, 0.5},
    {"top_cut_end", kProgressive, 1, 31, 0.95}, {"far", kProgressive, 20, 40, 1.0},
    {"top", kMbaff, 1, 31, 1.0},             {"top_cut_end", kMbaff, 1, 31, 0.95},
    {"top", kPocType2, 1, 31, 1.0},          {"top_cut_end", kPocType2, 1, 31, 0.95},
    {"cut_end", kMbaffCavlc, 16, 16, 0.95},
};

// The stream so changed, and how many pictures were.
Bytes SentLate(const Bytes& stream, int late, int after, double keep, int& moved)
{
    const auto units = h264_test::UnitsWithSliceIndex(stream);
    const int span = after - late;
    Bytes out;
    size_t previous = 0; // where the last unit put out begins
    moved = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const bool move = units[i].second == late && i + static_cast<size_t>(span) < units.size() &&
                          units[i + static_cast<size_t>(span)].second == after;
        if (!move) {
            previous = out.size();
            out.insert(out.end(), units[i].first.begin(), units[i].first.end());
            continue;
        }
        // The unit before starts with 00 00 01 and its NAL header.
        const size_t kept = previous + 4 + static_cast<size_t>(static_cast<double>(out.size() - previous - 4) * keep);
        out.resize(std::max(kept, previous + 5));
        for (size_t k = i + 1; k <= i + static_cast<size_t>(span); ++k)
            out.insert(out.end(), units[k].first.begin(), units[k].first.end());
        out.insert(out.end(), units[i].first.begin(), units[i].first.end());
        i += static_cast<size_t>(span);
        ++moved;
    }
    return out;
}

int PocType(const Bytes& stream)
{
    int type = -1;
    h264_test::RewriteUnits(stream, [&](const Bytes&, h264_test::ParameterSets& p) {
        type = p.pocType;
        return Bytes{};
    });
    return type;
}

// The pictures and damage marks of a decode as lumo-h264dec drives the decoder.
struct Decoded {
    Bytes planes;
    std::vector<int> damaged;
};

Decoded Decode(const Bytes& stream, int threads)
{
    h264_test::DecoderRun run(threads);
    run.Feed(stream, 0, SIZE_MAX);
    run.Drain();
    return {run.Output(), run.Damaged()};
}

TEST(H264LateSlice, OneThreadsPicturesAndMarksAtEveryThreadCountAndOnEveryRun)
{
    constexpr size_t kPictureBytes = 176 * 144 * 3 / 2;
    for (const LateCase& c : kCases) {
        SCOPED_TRACE(std::string(c.stream.name) + " " + c.name);
        const std::string stream = h264_test::MakeX264Stream(c.stream.name, 176, 144, kPictures, c.stream.options);
        ASSERT_FALSE(stream.empty());
        const Bytes inOrder = lumo_test::ReadFile(stream);
        ASSERT_EQ(PocType(inOrder), c.stream.pocType);
        int moved = 0;
        const Bytes bytes = SentLate(inOrder, c.late, c.after, c.keep, moved);
        ASSERT_EQ(moved, kPictures);
        const Decoded one = Decode(bytes, 1);
        EXPECT_EQ(one.planes.size(), kPictures * kPictureBytes);
        if (c.keep == 1.0) {
            EXPECT_TRUE(one.planes == h264_test::FfmpegRaw(stream)) << "not ffmpeg's pictures";
            EXPECT_EQ(one.damaged, std::vector<int>{});
        } else {
            EXPECT_EQ(one.damaged, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7}));
        }
        // Before, the top rows' deblocking went before the late slice in most runs at four
        // threads.
        int run = 0;
        for (const int threads : {2, 3, 4, 8, 4, 4, 4, 4}) {
            const Decoded d = Decode(bytes, threads);
            ++run;
            EXPECT_EQ(d.damaged, one.damaged) << threads << " threads, run " << run;
            EXPECT_TRUE(d.planes == one.planes) << threads << " threads, run " << run << ": other pictures";
        }
    }
}

} // namespace
