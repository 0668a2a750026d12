/*
 * Caches the H.264 parameter sets and passes each payload to libavcodec or to the framework's
 * decoder, as LUMO_H264_UMC decides at build time. DecodePayload first reads the payload's prefix
 * into the caches and goes no further until both are filled. On the libavcodec path the codec's
 * results are copied into the wrapper's own fields after each call, so the getters read the same
 * fields on either path. StartsAgainOn compares a payload with the caches without changing them,
 * so it must be asked before that payload is decoded.
 */
#include "lib/video/H264DecoderWrapper.h"

#include <climits>
#include <cstring>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/LibavcodecDecoder.h"
#include "lib/video/StartCodeUnits.h"
#include "platform/win32/Win32.h"
#include "umc/core/MediaData.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

// The libavcodec wrapper is made in either build: the framework path uses it too, to convert its
// planes into the bitmap.
TH264Decoder::TH264Decoder(bool restart)
    : restartCodec(restart), codec(std::make_unique<TLibavcodecDecoder>(TLibavcodecDecoder::Codec::H264, true))
{
}

// Defined here, where the framework types are complete, as deleting the unique_ptr members
// requires.
TH264Decoder::~TH264Decoder() { ReleaseUmc(); }

bool TH264Decoder::IsOpen() const { return codec->IsOpen(); }

bool TH264Decoder::NamesDroppedLeading() const
{
#if LUMO_H264_UMC
    return true;
#else
    return false;
#endif
}

bool TH264Decoder::Decode(TVideoDataStream* stream, uint8_t, TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    pictureDamaged = false;
    droppedLeading.clear();
    if (!stream || !bitmap)
        return false;
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > INT32_MAX || !stream->Memory())
        return false;
    return DecodePayload(stream->Memory(), static_cast<int32_t>(size), bitmap);
}

namespace {
// Calls f(isSps, entry) for each parameter set among the prefix's entries. False when the
// prefix runs past the payload.
template <typename F>
bool ForEachPrefixSet(const uint8_t* data, int32_t size, F&& f)
{
    start_code::H264Regions regions;
    if (!start_code::SplitH264Record(data, size, regions))
        return false;
    // Every region but the last is a prefix entry: a start code, then one NAL unit.
    for (int i = 0; i + 1 < regions.count; ++i) {
        const start_code::Region& e = regions.region[i];
        if (e.size < 5)
            continue;   // too short to hold a start code and a NAL header
        // The low five bits of the NAL header give the unit type: 0x67 & 0x1F is 7, a sequence
        // set, and 0x68 & 0x1F is 8, a picture set.
        const int type = e.data[4] & 0x1F;
        if (type == 7 || type == 8)
            f(type == 7, e);
    }
    return true;
}

bool Differs(const std::vector<uint8_t>& cache, const start_code::Region& entry)
{
    // The sizes are compared first, so memcmp never reads past the shorter of the two. An empty
    // cache differs from every entry, which makes the first set seen count as new.
    return cache.size() != static_cast<size_t>(entry.size) ||
           std::memcmp(cache.data(), entry.data, static_cast<size_t>(entry.size)) != 0;
}
}  // namespace

bool TH264Decoder::ParseParameterSets(const uint8_t* data, int32_t size)
{
    // The whole prefix is checked before any cache changes, so a damaged one leaves them intact.
    return ForEachPrefixSet(data, size, [&](bool isSps, const start_code::Region& e) {
        std::vector<uint8_t>& cache = isSps ? sps : pps;
        if (Differs(cache, e)) {
            // The start code is kept with the set, so the framework path can put the cached bytes
            // ahead of an access unit as they are.
            cache.assign(e.data, e.data + e.size);
            // The framework decoder starts again on new parameter sets.
            initialised = false;
            outputReady = false;
        }
    });
}

bool TH264Decoder::StartsAgainOn(const uint8_t* data, int32_t size) const
{
    bool differs = false;
    // A decoder that is not running holds no pictures to lose, so the answer is false. That is
    // also the answer throughout on the libavcodec path, which never sets initialised.
    if (initialised && data && size > 0)
        ForEachPrefixSet(data, size, [&](bool isSps, const start_code::Region& e) {
            differs = differs || Differs(isSps ? sps : pps, e);
        });
    return differs;
}

bool TH264Decoder::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    pictureDamaged = false;
    droppedLeading.clear();
    inputLeft = false;
    if (!data || size <= 0 || !bitmap)
        return false;
    if (!ParseParameterSets(data, size))
        return false;
    // A payload that arrives before both kinds of set is refused, with accepted still false. Once
    // both are cached, later payloads pass without bringing sets of their own.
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
    // Set ahead of Decode because the time travels with the payload; the picture that comes out
    // may belong to an earlier record and carries that record's time.
    codec->SetRecordTime(recordTime);
    // The whole payload goes in, prefix included, in its stream's order.
    accessUnit.clear();
    // The call appends to the buffer, hence the clear before it. On false the payload is fed as it
    // stands, without the copy.
    const bool reordered = start_code::AppendH264InStreamOrder(data, size, accessUnit);
    const bool converted = reordered ? codec->Decode(accessUnit.data(), static_cast<int32_t>(accessUnit.size()), bitmap)
                                     : codec->Decode(data, size, bitmap);
    picturesCame = codec->PicturesCame();
    pictureTime = codec->PictureTime();
    pictureDamaged = codec->PictureDamaged();
    accepted = codec->Accepted();
    if (!accepted)
        OutputDebugTrace("Error in avcodec_decode_video2");
    // Only a payload that was taken in without giving a picture reopens the context; a refused one
    // leaves it as it is.
    if (picturesCame == 0 && accepted && restartCodec) {
        OutputDebugTrace("Decoding went ok, but we did not receive a picture, so restart codec context");
        codec->CloseCodec();
        codec->OpenCodec();
    }
    // False with picturesCame above 0 means that a picture came but its conversion failed.
    return picturesCame > 0 && converted;
}

// Nothing is put in here, so accepted stays false whatever comes out. Each call gives at most one
// picture on the framework path, and picturesCame tells a failed conversion from an empty decoder.
bool TH264Decoder::Drain(TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    pictureDamaged = false;
    droppedLeading.clear();
    inputLeft = false;
    if (!bitmap)
        return false;
#if LUMO_H264_UMC
    return DrainUmc(bitmap);
#else
    const bool converted = codec->Drain(bitmap);
    picturesCame = codec->PicturesCame();
    pictureTime = codec->PictureTime();
    pictureDamaged = codec->PictureDamaged();
    return converted;
#endif
}
