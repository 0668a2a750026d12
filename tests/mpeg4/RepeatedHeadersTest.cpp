// MPEG-4 records whose headers (VOS, VO, VOL) come again before their VOPs, as a file's own
// headers put before its chunks and cameras that repeat them give them: through the decoder
// front-end as the conversion feeds it, a layer that changes nothing keeps the pictures decoded
// so far (references, and the picture held for display), before an I, a P or a B-VOP alike, and
// every picture is ffmpeg's; so where a record carries the headers twice. A layer that changes
// the pictures' size starts afresh: the decoder predicts nothing from the pictures before it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/VideoDecoder.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"
#include "tests/support/BitmapCompare.h"

namespace {

using namespace mpeg4test;
using Bytes = std::vector<uint8_t>;
using lumo_test::BitmapPsnr;
using lumo_test::ReferenceBgr;

// The stream's headers: everything before its first VOP.
Bytes HeadersOf(const Bytes& es)
{
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB6)
            return Bytes(es.begin(), es.begin() + static_cast<long>(i));
    return {};
}

// The VOP's coding type: 0 I, 1 P, 2 B.
int CodingOf(const Bytes& unit)
{
    for (size_t i = 0; i + 4 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && unit[i + 3] == 0xB6)
            return unit[i + 4] >> 6;
    return -1;
}

// The records through the front-end as the conversion feeds them (a record whose headers are
// new drains the decoder first), one every 40 ms: the pictures in the order shown.
std::vector<std::unique_ptr<TQelBitmap>> Convert(const std::vector<Bytes>& records)
{
    TVideoDecoder front;
    std::vector<std::unique_ptr<TQelBitmap>> shown;
    const auto take = [&] {
        std::unique_ptr<TQelBitmap> picture;
        double at = 0;
        int tag = 0;
        while (front.Next(picture, at, tag))
            shown.push_back(std::move(picture));
    };
    for (size_t k = 0; k < records.size(); ++k) {
        TVideoDataStream stream;
        stream.Write(records[k].data(), static_cast<int>(records[k].size()));
        stream.frameType = CodingOf(records[k]) == 0 ? 3 : 4;
        if (front.MustDrainBefore(&stream)) {
            front.Finish();
            take();
        }
        front.Feed(&stream, 45292.0 + static_cast<double>(k) * 40 / 86400000, static_cast<int>(k));
        take();
    }
    front.Finish();
    take();
    return shown;
}

struct RepeatCase {
    std::string name;
    std::string encode;
    int before;        // the coding type of the VOPs the headers are put before; -1 every one
    bool twiceFirst;   // the first record carries them twice
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

const RepeatCase kRepeats[] = {
    {"before_every_vop", "-c:v mpeg4 -g 12 -bf 2 -q:v 4", -1, false},
    {"before_p_vops", "-c:v mpeg4 -g 12 -bf 2 -q:v 4", 1, false},
    {"before_b_vops", "-c:v mpeg4 -g 12 -bf 2 -q:v 4", 2, false},
    // The first record carries them twice: the file's put before its own.
    {"twice_first_then_before_every_vop", "-c:v libxvid -g 12 -bf 2 -q:v 4 -bsf:v mpeg4_unpack_bframes", -1, true},
    {"twice_first_then_before_b_vops", "-c:v mpeg4 -g 12 -bf 1 -q:v 4", 2, true},
};

class RepeatedHeaders : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedHeaders, KeepThePicturesDecodedSoFar)
{
    const RepeatCase& c = GetParam();
    const int w = 176, h = 144;
    const std::string path = MakeStream("repeated_headers_" + c.name, "176x144", 30, c.encode);
    ASSERT_FALSE(path.empty());
    const Bytes es = ReadFile(path);
    const Bytes headers = HeadersOf(es);
    ASSERT_FALSE(headers.empty());
    std::vector<Bytes> records = SplitVops(es);
    if (c.twiceFirst)
        records[0].insert(records[0].begin(), headers.begin(), headers.end());
    int repeated = 0;
    for (size_t k = 1; k < records.size(); ++k) {
        if (c.before >= 0 && CodingOf(records[k]) != c.before)
            continue;
        records[k].insert(records[k].begin(), headers.begin(), headers.end());
        ++repeated;
    }
    ASSERT_GT(repeated, 5);
    const std::vector<uint8_t> ref = ReferenceDecode(path);
    const size_t count = ref.size() / (static_cast<size_t>(w) * h * 3 / 2);
    ASSERT_EQ(count, records.size());
    const auto shown = Convert(records);
    ASSERT_EQ(shown.size(), count);
    for (size_t k = 0; k < count; ++k)
        EXPECT_GE(BitmapPsnr(*shown[k], ReferenceBgr(ref, w, h, k)), 40.0) << "picture " << k;
}

INSTANTIATE_TEST_SUITE_P(Streams, RepeatedHeaders, ::testing::ValuesIn(kRepeats),
                         [](const auto& info) { return info.param.name; });

// The decoder itself, on a layer of another size before a P-VOP: the pictures before it are no
// references for what follows; it waits for the next I-VOP and shows the new stream's pictures
// from it.
TEST(ChangedHeaders, DecoderStartsAfreshAtALayerOfAnotherSize)
{
    const std::string first = MakeStream("changed_layer_first", "176x144", 12, "-c:v mpeg4 -g 12 -bf 2 -q:v 4");
    const std::string second = MakeStream("changed_layer_second", "128x96", 12, "-c:v mpeg4 -g 6 -bf 0 -q:v 4");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const Bytes secondEs = ReadFile(second);
    std::vector<Bytes> units = SplitVops(ReadFile(first));
    std::vector<Bytes> after = SplitVops(secondEs);
    ASSERT_EQ(CodingOf(after[0]), 0);
    // The second stream from its second VOP (a P-VOP) on, behind its headers: nothing to predict
    // from until its I-VOP at picture 6.
    ASSERT_EQ(CodingOf(after[1]), 1);
    const Bytes secondHeaders = HeadersOf(secondEs);
    after[1].insert(after[1].begin(), secondHeaders.begin(), secondHeaders.end());
    const size_t firstUnits = units.size();
    units.insert(units.end(), after.begin() + 1, after.end());
    const Decoded d = DecodeUnits(units);
    const std::vector<uint8_t> ref = ReferenceDecode(second);
    const size_t small = 128 * 96 * 3 / 2;
    ASSERT_EQ(ref.size() / small, 12u);
    // The last six pictures are the second stream's from its I-VOP, and before them none of
    // its pictures 1 to 5.
    ASSERT_GE(d.frames.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        const std::vector<uint8_t>& frame = d.frames[d.frames.size() - 6 + k];
        ASSERT_EQ(frame.size(), small) << k;
        EXPECT_GE(Psnr(frame.data(), ref.data() + (6 + k) * small, small), 45.0) << "picture " << 6 + k;
    }
    size_t smallBefore = 0;
    for (size_t k = 0; k + 6 < d.frames.size(); ++k)
        smallBefore += d.frames[k].size() == small;
    EXPECT_EQ(smallBefore, 0u) << "of " << firstUnits << " units before";
}

}  // namespace
