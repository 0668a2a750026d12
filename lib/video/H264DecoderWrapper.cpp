#include "lib/video/H264DecoderWrapper.h"

#include <climits>
#include <cstring>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/LibavcodecDecoder.h"
#include "platform/win32/Win32.h"
#include "umc/core/MediaData.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

int32_t ReadLe32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

TH264Decoder::TH264Decoder(bool restart)
    : restartCodec(restart), codec(std::make_unique<TLibavcodecDecoder>(TLibavcodecDecoder::Codec::H264, true))
{
}

TH264Decoder::~TH264Decoder() { ReleaseUmc(); }

bool TH264Decoder::IsOpen() const { return codec->IsOpen(); }

bool TH264Decoder::Decode(TVideoDataStream* stream, uint8_t, TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    if (!stream || !bitmap)
        return false;
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > INT32_MAX || !stream->Memory())
        return false;
    return DecodePayload(stream->Memory(), static_cast<int32_t>(size), bitmap);
}

bool TH264Decoder::ParseParameterSets(const uint8_t* data, int32_t size)
{
    if (size < 4)
        return true;   // no prefix: the payload is the access unit alone
    const int32_t n = ReadLe32(data);
    if (n < 1 || n > 2)
        return true;
    // Check the whole prefix before any cache changes, so a damaged one leaves them intact.
    struct Entry {
        const uint8_t* bytes;
        int32_t length;
    };
    Entry entries[2] {};
    int64_t position = 4;
    for (int32_t i = 0; i < n; ++i) {
        if (position + 4 > size)
            return false;
        const int32_t length = ReadLe32(data + position);
        position += 4;
        if (length < 0 || position + length > size)
            return false;
        entries[i] = {data + position, length};
        position += length;
    }
    for (int32_t i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        if (e.length < 5)
            continue;   // too short to hold a start code and a NAL header
        const int type = e.bytes[4] & 0x1F;
        std::vector<uint8_t>* cache = type == 7 ? &sps : (type == 8 ? &pps : nullptr);
        if (!cache)
            continue;
        if (cache->size() != static_cast<size_t>(e.length) ||
            std::memcmp(cache->data(), e.bytes, static_cast<size_t>(e.length)) != 0) {
            cache->assign(e.bytes, e.bytes + e.length);
            // The framework decoder starts again on new parameter sets.
            initialised = false;
            outputReady = false;
        }
    }
    return true;
}

bool TH264Decoder::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    if (!data || size <= 0 || !bitmap)
        return false;
    if (!ParseParameterSets(data, size))
        return false;
    if (sps.empty() || pps.empty())
        return false;
#if LUMO_H264_UMC
    return DecodeWithUmc(data, size, bitmap);
#else
    return DecodeWithCodec(data, size, bitmap);
#endif
}

bool TH264Decoder::DecodeWithCodec(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!codec->IsOpen())
        return false;
    codec->SetRecordTime(recordTime);
    const bool converted = codec->Decode(data, size, bitmap);
    picturesCame = codec->PicturesCame();
    pictureTime = codec->PictureTime();
    accepted = codec->Accepted();
    if (!accepted)
        OutputDebugTrace("Error in avcodec_decode_video2");
    if (picturesCame == 0 && accepted && restartCodec) {
        OutputDebugTrace("Decoding went ok, but we did not receive a picture, so restart codec context");
        codec->CloseCodec();
        codec->OpenCodec();
    }
    return picturesCame > 0 && converted;
}

bool TH264Decoder::Drain(TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    if (!bitmap)
        return false;
#if LUMO_H264_UMC
    return DrainUmc(bitmap);
#else
    const bool converted = codec->Drain(bitmap);
    picturesCame = codec->PicturesCame();
    pictureTime = codec->PictureTime();
    return converted;
#endif
}
