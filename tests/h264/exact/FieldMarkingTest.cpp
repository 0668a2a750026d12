// Reference marking around fields that form no pair: a non-reference field followed by a
// reference field of the other parity with the same frame_num. The reference field is a field of
// its own: it slides the window, and its frame's missing field is no reference for the fields
// after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using namespace h264_test::fields;
using Bytes = std::vector<uint8_t>;

// The stream without its non-reference slices (nal_ref_idc 0).
Bytes WithoutNonReferenceSlices(const Bytes& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1)
            starts.push_back(i);
    starts.push_back(stream.size());
    Bytes kept;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const uint8_t header = stream[starts[k] + 4];
        if ((header & 0x1F) == 1 && (header >> 5) == 0)
            continue;
        kept.insert(kept.end(), stream.begin() + static_cast<long>(starts[k]),
                    stream.begin() + static_cast<long>(starts[k + 1]));
    }
    return kept;
}

// ffmpeg refuses a reference field after a non-reference field of the same frame_num (it takes
// them for one frame), so the reference is its decode of the same bytes without the
// non-reference field: that field changes no mark and no count, so every later picture is the
// same. ffmpeg leaves the lone reference field's picture out; our decoder shows each lone field as
// a picture, the missing field grey.
TEST(H264FieldMarking, ReferenceFieldAfterANonReferenceFieldIsAFieldOfItsOwn)
{
    std::vector<Picture> pictures = {
        {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "IiIIiIIi", true},
        {Structure::TopFirst, 5, 1, 2, 8, {2, 3}, {0, 0}, "0I8Si0hv"},
        {Structure::TopFirst, 5, 2, 0, 16, {4, 4}, {0, 0}, "8v0iSh0I"},
        // Top field: the previous pair's top field, the lone bottom field, the previous pair's
        // bottom field (the first pair has left the window). Bottom field: the lone bottom field
        // and its own top field.
        {Structure::TopFirst, 5, 3, 2, 24, {3, 2}, {0, 0}, "0h8vS0I"},
        {Structure::TopFirst, 5, 4, 2, 32, {2, 3}, {0, 0}, "v0h8S0I"},
    };
    pictures[2].secondRefIdc = 2;
    StreamOptions options;
    options.numRefFrames = 2;
    const Bytes whole = BuildStream(pictures, options);
    const std::string path = h264_test::Dir() + "/field_marking_lone_reference.264";
    const std::string referencePath = h264_test::Dir() + "/field_marking_lone_reference_only.264";
    ASSERT_TRUE(h264_test::WriteFile(path, whole));
    ASSERT_TRUE(h264_test::WriteFile(referencePath, WithoutNonReferenceSlices(whole)));
    std::remove((referencePath + ".ref.yuv420p.yuv").c_str());
    const Bytes reference = h264_test::FfmpegRaw(referencePath);
    const size_t pictureBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(reference.size(), 4 * pictureBytes);

    // Ours (the same at 1, 2, 4 and 8 threads): the first two pairs, the lone non-reference
    // field, the lone reference field, the last two pairs.
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), 6 * pictureBytes);
    for (const auto& [ours, theirs] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{4, 2}, std::pair{5, 3}}) {
        const auto at = run.output.begin() + static_cast<long>(ours * pictureBytes);
        EXPECT_TRUE(std::equal(at, at + static_cast<long>(pictureBytes),
                               reference.begin() + static_cast<long>(theirs * pictureBytes)))
            << "picture " << ours;
    }
}

} // namespace
