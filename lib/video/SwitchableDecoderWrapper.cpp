/*
 * Sends each payload to libavcodec or to the subclass's framework path, as fixed at construction
 * by whether codec exists. After each libavcodec call the picture count and time are copied into
 * the inherited fields, so callers read both paths alike.
 */
#include "lib/video/SwitchableDecoderWrapper.h"

#include "lib/video/CodecLock.h"
#include "platform/win32/Win32.h"

TSwitchableDecoderWrapper::TSwitchableDecoderWrapper(bool onLibavcodec, TLibavcodecDecoder::Codec coding)
{
    // The lock is there from the first wrapper that may use libavcodec on, whichever its path.
    LibavcodecLock();
    if (onLibavcodec)
        codec = std::make_unique<TLibavcodecDecoder>(coding, false);
}

TSwitchableDecoderWrapper::~TSwitchableDecoderWrapper() = default;

bool TSwitchableDecoderWrapper::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    // Reset before the argument check, so that an empty payload reports no picture and no refusal
    // instead of the last call's results.
    picturesCame = 0;
    accepted = true;
    if (!data || size <= 0 || !bitmap)
        return false;
    return codec ? DecodeWithCodec(data, size, bitmap) : DecodeWithUmc(data, size, bitmap);
}

bool TSwitchableDecoderWrapper::DecodeWithCodec(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    // Without an open context nothing is decoded (the decoder refuses at once).
    codec->SetRecordTime(recordTime);
    const bool converted = codec->Decode(data, size, bitmap);
    picturesCame = codec->PicturesCame();
    pictureTime = codec->PictureTime();
    accepted = codec->Accepted();
    if (picturesCame == 0 && accepted)
        OutputDebugTrace("Decoding went ok, but we did not receive a picture");
    // A picture that came but failed to convert returns false with picturesCame still above 0,
    // unlike a payload that gave none.
    return picturesCame > 0 && converted;
}

bool TSwitchableDecoderWrapper::Drain(TQelBitmap* bitmap)
{
    if (!codec)
        return TFrameworkDecoderWrapper::Drain(bitmap);
    // accepted is left as the last payload set it.
    picturesCame = 0;
    if (!bitmap)
        return false;
    const bool converted = codec->Drain(bitmap);
    picturesCame = codec->PicturesCame();
    pictureTime = codec->PictureTime();
    return converted;
}
