// The stream header probe on hand-made records: a header that differs from the last one of its
// kind is a change, wherever in the record's headers it stands; headers repeated as they stand,
// parts of the stream that are not sequence-level headers, and anything after the picture
// data are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/video/StreamHeaderProbe.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Codec = TStreamHeaderProbe::Codec;

// Units behind 4-byte start codes.
Bytes AnnexB(const std::vector<Bytes>& units)
{
    Bytes out;
    for (const Bytes& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

void PutLe32(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// An H.264 record as the recorder stores key pictures: the parameter sets as prefix entries
// (int32 count, then int32 length and the NAL unit behind its start code), then the access
// unit. lengthSlack is added to the last entry's length (to make a prefix that runs past).
Bytes Prefixed(const std::vector<Bytes>& sets, const std::vector<Bytes>& accessUnit, int32_t lengthSlack = 0)
{
    Bytes out;
    PutLe32(out, static_cast<int32_t>(sets.size()));
    for (size_t i = 0; i < sets.size(); ++i) {
        const Bytes nal = AnnexB({sets[i]});
        PutLe32(out, static_cast<int32_t>(nal.size()) + (i + 1 == sets.size() ? lengthSlack : 0));
        out.insert(out.end(), nal.begin(), nal.end());
    }
    const Bytes au = AnnexB(accessUnit);
    out.insert(out.end(), au.begin(), au.end());
    return out;
}

Bytes With(Bytes b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
    return b;
}

// H.264 units: sequence parameter sets of a baseline and a high profile stream of the same
// size, picture parameter sets, an IDR and a non-IDR slice, an SEI.
const Bytes kSpsBaseline = {0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x08, 0x31, 0x20};
const Bytes kSpsHigh = {0x67, 0x64, 0x00, 0x0B, 0xAC, 0xDA, 0x08, 0x31, 0x20};
const Bytes kPps = {0x68, 0xCE, 0x0F, 0xC8};
const Bytes kPpsOther = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x21, 0xFF};
const Bytes kSlice = {0x41, 0x9A, 0x21, 0x6C, 0x42};
const Bytes kSei = {0x06, 0x05, 0x02, 0xAA, 0xBB, 0x80};

// MPEG-4 units: a visual object sequence of two profiles, a visual object, a progressive and
// an interlaced video object layer, user data, a group of VOPs, a VOP.
const Bytes kVos = {0xB0, 0xF5};
const Bytes kVosOther = {0xB0, 0x01};
const Bytes kVo = {0xB5, 0x09};
const Bytes kVol = {0x20, 0x00, 0x84, 0x5D, 0x4C, 0x28, 0x2C, 0x20, 0x90, 0xA2, 0x1F};
const Bytes kVolInterlaced = {0x20, 0x00, 0x84, 0x5D, 0x4C, 0x28, 0x2C, 0x20, 0x90, 0xA2, 0x3F};
const Bytes kUserData = {0xB2, 'L', 'a', 'v', 'c', '1'};
const Bytes kUserDataOther = {0xB2, 'X', 'v', 'i', 'D', '2'};
const Bytes kGov = {0xB3, 0x00, 0x10, 0x07};
const Bytes kVop = {0xB6, 0x10, 0x60, 0x51, 0x82};

// MPEG-2 units: sequence headers of two sizes, sequence extensions for 4:2:0 and 4:2:2, a
// sequence display extension, user data, a group of pictures, a picture, two picture coding
// extensions, a slice.
const Bytes kSeq = {0xB3, 0x08, 0x00, 0x60, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const Bytes kSeqOther = {0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const Bytes kSeqExt420 = {0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
const Bytes kSeqExt422 = {0xB5, 0x14, 0x8C, 0x00, 0x01, 0x00, 0x00};
const Bytes kDisplayExt = {0xB5, 0x23, 0x05, 0x05, 0x05, 0x02, 0x00, 0x03, 0x00};
const Bytes kGop = {0xB8, 0x00, 0x08, 0x00, 0x40};
const Bytes kPicture = {0x00, 0x00, 0x0F, 0xFF, 0xF8};
const Bytes kPictureExt = {0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80};
const Bytes kPictureExtOther = {0xB5, 0x8F, 0xFF, 0xF3, 0xC1, 0x80};
const Bytes kMpeg2Slice = {0x01, 0x13, 0xF8, 0x7D, 0x29};

struct Record {
    Bytes payload;
    bool changes;
};

struct ProbeCase {
    std::string name;
    Codec codec;
    std::vector<Record> records;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const ProbeCase kCases[] = {
    // H.264
    {"h264_sps_repeated_at_every_idr", Codec::H264,
     {{Prefixed({kSpsBaseline, kPps}, {kIdr}), false},
      {AnnexB({kSlice}), false},
      {Prefixed({kSpsBaseline, kPps}, {kSei, kIdr}), false}}},
    {"h264_new_profile_at_the_same_size", Codec::H264,
     {{Prefixed({kSpsBaseline, kPps}, {kIdr}), false},
      {AnnexB({kSlice}), false},
      {Prefixed({kSpsHigh, kPps}, {kIdr}), true},
      {AnnexB({kSlice}), false},
      {Prefixed({kSpsHigh, kPps}, {kIdr}), false},
      {Prefixed({kSpsBaseline, kPps}, {kIdr}), true}}},
    {"h264_sps_in_the_access_unit", Codec::H264,
     {{AnnexB({kSpsBaseline, kPps, kIdr}), false},
      {AnnexB({kSpsBaseline, kPps, kIdr}), false},
      {AnnexB({kSei, kSpsHigh, kPps, kIdr}), true}}},
    {"h264_same_sps_in_the_prefix_and_in_the_access_unit", Codec::H264,
     {{Prefixed({kSpsBaseline, kPps}, {kIdr}), false}, {AnnexB({kSpsBaseline, kPps, kIdr}), false}}},
    {"h264_new_pps_only", Codec::H264,
     {{Prefixed({kSpsBaseline, kPps}, {kIdr}), false}, {Prefixed({kSpsBaseline, kPpsOther}, {kIdr}), false}}},
    {"h264_zero_stuffing_after_the_sps", Codec::H264,
     {{AnnexB({kSpsBaseline, kPps, kIdr}), false}, {AnnexB({With(kSpsBaseline, {0, 0}), kPps, kIdr}), false}}},
    {"h264_sps_after_the_slice_is_not_read", Codec::H264,
     {{AnnexB({kSpsBaseline, kIdr}), false}, {AnnexB({kIdr, kSpsHigh}), false}, {AnnexB({kSpsBaseline, kIdr}), false}}},
    {"h264_prefix_running_past_the_record_changes_nothing", Codec::H264,
     {{Prefixed({kSpsBaseline, kPps}, {kIdr}), false},
      {Prefixed({kSpsHigh, kPps}, {kIdr}, 1000), false},
      {Prefixed({kSpsBaseline, kPps}, {kIdr}), false},
      {Prefixed({kSpsHigh, kPps}, {kIdr}), true}}},
    {"h264_first_headers_after_records_without_any", Codec::H264,
     {{AnnexB({kSlice}), false}, {AnnexB({kSlice}), false}, {Prefixed({kSpsHigh, kPps}, {kIdr}), false}}},
    // MPEG-4
    {"mpeg4_headers_repeated_at_every_key_picture", Codec::Mpeg4,
     {{AnnexB({kVos, kVo, kVol, kUserData, kVop}), false},
      {AnnexB({kVop}), false},
      {AnnexB({kVos, kVo, kVol, kUserData, kVop}), false}}},
    // A file's own headers put before a picture that carries them already: the last of each kind
    // is the one in force.
    {"mpeg4_headers_given_twice_in_a_record", Codec::Mpeg4,
     {{AnnexB({kVos, kVo, kVol, kVop}), false},
      {AnnexB({kVos, kVo, kVol, kVos, kVo, kVol, kUserData, kVop}), false},
      {AnnexB({kVol, kVop}), false},
      {AnnexB({kVolInterlaced, kVol, kVop}), false},
      {AnnexB({kVol, kVolInterlaced, kVop}), true}}},
    {"mpeg4_interlaced_layer", Codec::Mpeg4,
     {{AnnexB({kVos, kVo, kVol, kVop}), false}, {AnnexB({kVos, kVo, kVolInterlaced, kVop}), true}}},
    {"mpeg4_new_profile_in_the_sequence_header", Codec::Mpeg4,
     {{AnnexB({kVos, kVo, kVol, kVop}), false}, {AnnexB({kVosOther, kVo, kVol, kVop}), true}}},
    {"mpeg4_layer_repeated_alone", Codec::Mpeg4,
     {{AnnexB({kVos, kVo, kVol, kVop}), false},
      {AnnexB({kVol, kVop}), false},
      {AnnexB({kVolInterlaced, kVop}), true}}},
    {"mpeg4_other_user_data", Codec::Mpeg4,
     {{AnnexB({kVos, kVo, kVol, kUserData, kVop}), false}, {AnnexB({kVos, kVo, kVol, kUserDataOther, kVop}), false}}},
    {"mpeg4_layer_after_the_group_of_vops_is_not_read", Codec::Mpeg4,
     {{AnnexB({kVol, kGov, kVop}), false}, {AnnexB({kGov, kVolInterlaced, kVop}), false}}},
    // MPEG-2
    {"mpeg2_sequence_header_repeated_at_every_group", Codec::Mpeg2,
     {{AnnexB({kSeq, kSeqExt420, kDisplayExt, kGop, kPicture, kPictureExt, kMpeg2Slice}), false},
      {AnnexB({kPicture, kPictureExt, kMpeg2Slice}), false},
      {AnnexB({kSeq, kSeqExt420, kDisplayExt, kGop, kPicture, kPictureExt, kMpeg2Slice}), false}}},
    {"mpeg2_chroma_format_in_the_sequence_extension", Codec::Mpeg2,
     {{AnnexB({kSeq, kSeqExt420, kGop, kPicture, kMpeg2Slice}), false},
      {AnnexB({kSeq, kSeqExt422, kGop, kPicture, kMpeg2Slice}), true},
      {AnnexB({kSeq, kSeqExt422, kGop, kPicture, kMpeg2Slice}), false}}},
    {"mpeg2_display_extension_added", Codec::Mpeg2,
     {{AnnexB({kSeq, kSeqExt420, kGop, kPicture}), false}, {AnnexB({kSeq, kSeqExt420, kDisplayExt, kGop, kPicture}), true}}},
    {"mpeg2_new_size", Codec::Mpeg2,
     {{AnnexB({kSeq, kSeqExt420, kPicture}), false}, {AnnexB({kSeqOther, kSeqExt420, kPicture}), true}}},
    {"mpeg2_picture_extensions_and_user_data_are_not_sequence_headers", Codec::Mpeg2,
     {{AnnexB({kSeq, kUserData, kSeqExt420, kGop, kPicture, kPictureExt}), false},
      {AnnexB({kSeq, kUserDataOther, kSeqExt420, kGop, kPicture, kPictureExtOther}), false}}},
    {"mpeg2_extension_without_a_sequence_header", Codec::Mpeg2,
     {{AnnexB({kSeq, kSeqExt420, kPicture}), false}, {AnnexB({kSeqExt422, kPicture}), false}}},
};

class StreamHeaderProbeCases : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(StreamHeaderProbeCases, ChangesOnlyWhereAHeaderDiffersFromTheLastOfItsKind)
{
    const ProbeCase& c = GetParam();
    TStreamHeaderProbe probe(c.codec);
    for (size_t k = 0; k < c.records.size(); ++k) {
        const Bytes& p = c.records[k].payload;
        EXPECT_EQ(probe.Changes(p.data(), static_cast<int32_t>(p.size())), c.records[k].changes) << "record " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, StreamHeaderProbeCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Payloads cut inside a start code or a header, empty or missing ones, change nothing and are
// read within their bounds.
TEST(StreamHeaderProbe, CutAndEmptyPayloadsChangeNothing)
{
    for (Codec codec : {Codec::H264, Codec::Mpeg4, Codec::Mpeg2}) {
        TStreamHeaderProbe probe(codec);
        const Bytes first = codec == Codec::H264 ? AnnexB({kSpsBaseline, kIdr})
                            : codec == Codec::Mpeg4 ? AnnexB({kVol, kVop})
                                                    : AnnexB({kSeq, kSeqExt420, kPicture});
        EXPECT_FALSE(probe.Changes(first.data(), static_cast<int32_t>(first.size())));
        EXPECT_FALSE(probe.Changes(nullptr, 10));
        EXPECT_FALSE(probe.Changes(first.data(), 0));
        for (const Bytes& cut : {Bytes {0}, Bytes {0, 0}, Bytes {0, 0, 1}, Bytes {0, 0, 0, 1}, Bytes {1, 0, 0, 0},
                                 Bytes {2, 0, 0, 0, 9, 0}}) {
            EXPECT_FALSE(probe.Changes(cut.data(), static_cast<int32_t>(cut.size())));
        }
        // None of them took the place of the first headers.
        EXPECT_FALSE(probe.Changes(first.data(), static_cast<int32_t>(first.size())));
    }
}

} // namespace
