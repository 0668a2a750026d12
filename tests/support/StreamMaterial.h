#pragma once
// Test material shared by the decoder tests: ffmpeg's decode of a stream, picture units of
// short-header streams, and our decoder's pictures of a run of units.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "umc/core/VideoData.h"
#include "umc/core/VideoDecoder.h"

namespace lumo_test {

// ffmpeg's decode of `stream` into planar 4:2:0, cached beside it; `input` is put before
// "-i" (e.g. "-f h263").
inline std::vector<uint8_t> FfmpegYuv420(const std::string& stream, const std::string& input = "")
{
    const std::string out = stream + ".ref.yuv";
    const bool made = MakeOnce(out, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -threads 1 " + (input.empty() ? "" : input + " ") + "-i " + stream +
               " -f rawvideo -pix_fmt yuv420p " + tmp;
    });
    return made ? ReadFile(out) : std::vector<uint8_t>{};
}

// Short-header (H.263) streams: one unit per picture start code.
inline std::vector<std::vector<uint8_t>> SplitAtPictureStartCodes(const std::vector<uint8_t>& es)
{
    std::vector<std::vector<uint8_t>> units;
    size_t start = 0;
    for (size_t i = 1; i + 2 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && (es[i + 2] & 0xFC) == 0x80) {
            units.emplace_back(es.begin() + static_cast<long>(start), es.begin() + static_cast<long>(i));
            start = i;
        }
    }
    if (start < es.size())
        units.emplace_back(es.begin() + static_cast<long>(start), es.end());
    return units;
}

// Points the media buffer at the bytes (not owned), all of them to be read.
inline void SetBytes(UMC::MediaData& media, std::vector<uint8_t>& bytes)
{
    media.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    media.SetDataSize(static_cast<uint32_t>(bytes.size()));
}

// The visible rows of every plane, one after the other.
inline std::vector<uint8_t> PackedPlanes(const UMC::VideoData& picture)
{
    std::vector<uint8_t> f;
    for (int p = 0; p < 3; ++p) {
        const UMC::PlaneInfo* pl = picture.Plane(p);
        for (int y = 0; y < pl->height; ++y)
            f.insert(f.end(), pl->pointer + y * pl->pitch, pl->pointer + y * pl->pitch + pl->width);
    }
    return f;
}

// What a decoder delivered for a run of units.
struct DecodedPictures {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames; // packed planar 4:2:0
    int errors = 0;                           // calls with a status other than 0 / -996

    // Keeps the picture of a call that delivered one, counts a call that failed.
    void Collect(UMC::Status st, const UMC::VideoData& picture)
    {
        if (st == UMC::UMC_OK)
            frames.push_back(PackedPlanes(picture));
        else if (st != UMC::UMC_ERR_NOT_ENOUGH_DATA)
            ++errors;
    }
};

// Initialises a Decoder on the first unit the way the codec wrappers do (one thread,
// reordering as asked) and hands it, with what it reports of the stream, to
// feed(decoder, info, decoded). Nothing is decoded when there are no units or Init fails.
template <class Decoder, class Feed>
DecodedPictures DecodeUnitsWith(std::vector<std::vector<uint8_t>>& units, bool reorder, Feed feed)
{
    DecodedPictures d;
    if (units.empty())
        return d;
    Decoder dec;
    UMC::VideoDecoderParams params;
    UMC::MediaData first;
    SetBytes(first, units[0]);
    params.initialData = &first;
    params.numThreads = 1;
    params.flags = reorder ? UMC::FLAG_VDEC_REORDER : 0;
    if (dec.Init(&params) != UMC::UMC_OK)
        return d;
    UMC::VideoDecoderParams info;
    dec.GetInfo(&info);
    feed(dec, info, d);
    return d;
}

} // namespace lumo_test
