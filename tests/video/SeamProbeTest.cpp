// What the probe reads at a file's ends, on a hand-built interlaced H.264 stream whose picture
// numbers are known by construction (field pairs, frames, reference and non-reference
// pictures), cut into two files at every record: the second file goes on from the first (its
// first picture carries the number after the last reference picture's, or is that picture's
// second field); with a reference picture left out at the cut it does not. The first file's
// sequence header stands at its start alone, so the tail is read back as far as it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/video/SeamProbe.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tools/pack/ElementaryStream.h"

namespace {

using StreamSeam::TVerdict;
using Records = std::vector<std::vector<uint8_t>>;

StreamSeam::TEnds Probe(const Records& records, size_t from, size_t to)
{
    return SeamProbe::Read(StreamSeam::TCodec::H264, static_cast<int>(to - from),
                           [&](int at, const uint8_t*& data, int32_t& size) {
                               const std::vector<uint8_t>& r = records[from + static_cast<size_t>(at)];
                               data = r.data();
                               size = static_cast<int32_t>(r.size());
                               return true;
                           });
}

std::string Name(TVerdict v)
{
    return v == TVerdict::Follows ? "follows" : v == TVerdict::Breaks ? "breaks" : "unknown";
}

// The stream's records, one field or frame each, with each record's frame_num and whether it is
// a reference picture, as built.
struct Built {
    Records records;
    std::vector<int> frameNum;
    std::vector<bool> reference;
    std::vector<bool> idr;
    std::vector<bool> field;
};

Built Build()
{
    using namespace h264_test::fields;
    Built b;
    for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitH264(BuildStream(MixedPictures(), StreamOptions {})))
        b.records.push_back(p.bytes);
    for (const Picture& p : MixedPictures()) {
        for (int f = 0; f < (p.structure == Structure::Frame ? 1 : 2); ++f) {
            b.frameNum.push_back(p.frameNum);
            b.reference.push_back((f == 1 && p.secondRefIdc >= 0 ? p.secondRefIdc : p.refIdc) != 0);
            b.idr.push_back(p.idr && f == 0);
            b.field.push_back(p.structure != Structure::Frame);
        }
    }
    return b;
}

TEST(SeamProbe, H264FileCutAtEveryRecordGoesOn)
{
    const Built b = Build();
    ASSERT_EQ(b.records.size(), b.frameNum.size());
    for (size_t cut = 1; cut < b.records.size(); ++cut) {
        const TVerdict v = StreamSeam::Seam(Probe(b.records, 0, cut), Probe(b.records, cut, b.records.size()));
        EXPECT_EQ(Name(v), Name(b.idr[cut] ? TVerdict::Unknown : TVerdict::Follows)) << "cut before record " << cut;
    }
}

TEST(SeamProbe, H264FileWithAReferencePictureLeftOutAtTheCutBreaks)
{
    const Built b = Build();
    int breaks = 0;
    for (size_t cut = 1; cut + 1 < b.records.size(); ++cut) {
        // Record `cut` left out: the next file's first picture goes on by the rule where it
        // carries the number after the last reference picture's before it, or that number again
        // as a field (the second of a pair), with the numbers as built.
        int last = -1;
        for (size_t k = 0; k < cut; ++k)
            if (b.reference[k])
                last = b.frameNum[k];
        const size_t next = cut + 1;
        const bool follows = b.frameNum[next] == (last + 1) % 16 || (b.field[next] && b.frameNum[next] == last);
        const TVerdict expected = b.idr[next] ? TVerdict::Unknown : follows ? TVerdict::Follows : TVerdict::Breaks;
        const TVerdict v = StreamSeam::Seam(Probe(b.records, 0, cut), Probe(b.records, next, b.records.size()));
        EXPECT_EQ(Name(v), Name(expected)) << "record " << cut << " left out";
        breaks += expected == TVerdict::Breaks ? 1 : 0;
    }
    EXPECT_GE(breaks, 1);
}

} // namespace
