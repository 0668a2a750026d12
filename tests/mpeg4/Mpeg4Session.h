#pragma once
// Test support: one MPEG-4 decoder driven by hand-made pieces in decoding order (no
// reordering: each VOP's picture comes from its own call), and the picture it delivered.
#include <cstdint>
#include <vector>

#include "umc/core/VideoData.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

namespace mpeg4test {

struct Session {
    UMC::MPEG4VideoDecoder decoder;
    UMC::VideoData out;
    std::vector<uint8_t> initial;
    UMC::MediaData initialData;

    // Init on the layer headers (and what follows them in `bytes`) with a picture of
    // width x height for the output.
    UMC::Status Start(const std::vector<uint8_t>& bytes, int width, int height)
    {
        initial = bytes;
        initialData.SetBuffer(initial.data(), static_cast<uint32_t>(initial.size()));
        initialData.SetDataSize(static_cast<uint32_t>(initial.size()));
        UMC::VideoDecoderParams params;
        params.initialData = &initialData;
        const UMC::Status st = decoder.Init(&params);
        out.Init(width, height, UMC::YUV420, 0);
        out.Alloc();
        return st;
    }
    // Decodes what Init left of the initial bytes (the VOP after the headers).
    UMC::Status DecodeInitial() { return decoder.GetFrame(&initialData, &out); }
    UMC::Status Decode(std::vector<uint8_t> bytes)
    {
        UMC::MediaData in;
        in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        in.SetDataSize(static_cast<uint32_t>(bytes.size()));
        return decoder.GetFrame(&in, &out);
    }
    int At(int plane, int x, int y) const { return out.planes[plane].pointer[y * out.planes[plane].pitch + x]; }
};

// The bytes before and from `at`.
inline std::vector<uint8_t> Before(const std::vector<uint8_t>& bytes, size_t at)
{
    return {bytes.begin(), bytes.begin() + static_cast<long>(at)};
}
inline std::vector<uint8_t> From(const std::vector<uint8_t>& bytes, size_t at)
{
    return {bytes.begin() + static_cast<long>(at), bytes.end()};
}

} // namespace mpeg4test
