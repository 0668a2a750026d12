#pragma once
// Splitting elementary streams into pictures, the unit a recording stores per record.
//
//   JPEG    one picture per file, or a concatenation of JPEG pictures (MJPEG) cut at EOI
//   H.264   Annex B byte stream, one access unit per picture; an access unit with an IDR
//           slice, or with I slices and a recovery point SEI (an open GOP's key picture), is a
//           key picture
//   MPEG-4  Part 2, one VOP per picture; the headers before a VOP (VOS, VO, VOL, GOV, user
//           data) go with it; an I-VOP is a key picture
//   H.263   cut at picture start codes; an INTRA (or EI) picture is a key picture
//   MPEG-2  one picture per unit, a field picture too; sequence and GOP headers before a
//           picture go with it; the picture coding type (I, P, B) is kept, and a field that
//           completes the pair the field before began is marked
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Lumo::Pack {

enum class TCodec { Jpeg, H264, Mpeg4, H263, Mpeg2, Raw };

// I, P or B as coded; other codecs give Intra for key pictures and Predicted otherwise.
enum class TCodingType { Intra, Predicted, Bidirectional };

struct TPicture {
    std::vector<uint8_t> bytes;
    bool key = false;
    TCodingType coding = TCodingType::Predicted;
    // The second field of a pair whose first field is the picture before (MPEG-2 field
    // pictures): one picture with it, so packed at its time.
    bool secondField = false;
};

// "jpeg", "mjpeg", "h264", "mpeg4", "h263", "mpeg2", "raw"; nullopt for anything else.
std::optional<TCodec> CodecFromName(const std::string& name);
// From a file extension (.jpg, .mjpeg, .h264/.264, .m4v, .h263/.263, .m2v/.mpv); nullopt if unknown.
std::optional<TCodec> CodecFromFileName(const std::string& fileName);
// The extensions that tell the codec, as a list for people: ".h264 .264".
std::string ExtensionsOf(TCodec codec);

std::vector<TPicture> SplitJpegStream(const std::vector<uint8_t>& data);
std::vector<TPicture> SplitH264(const std::vector<uint8_t>& data);
std::vector<TPicture> SplitMpeg4(const std::vector<uint8_t>& data);
std::vector<TPicture> SplitH263(const std::vector<uint8_t>& data);
std::vector<TPicture> SplitMpeg2(const std::vector<uint8_t>& data);
// By codec; Raw gives the whole input as one key picture.
std::vector<TPicture> SplitStream(TCodec codec, const std::vector<uint8_t>& data);

// The frame type the decoder front-end dispatches on: JPEG 0, MPEG-4 3 key / 4 delta,
// H.263 5 / 6, H.264 7 / 8, MPEG-2 9 I / 10 P / 11 B; Raw 0.
uint8_t DefaultFrameType(TCodec codec, const TPicture& picture);

// One H.264 access unit split into its NAL units (start codes removed).
std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& data);

}  // namespace Lumo::Pack
