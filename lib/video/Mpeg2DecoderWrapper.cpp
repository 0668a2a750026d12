/*
 * Decodes MPEG-2 payloads into a bitmap with a decoder chosen at build time. On the framework path
 * DecodeWithUmc looks for a sequence header, initialises the decoder again when the size changes,
 * feeds the payload and passes a finished picture to Deliver. The size and the initialised state
 * last from call to call, so payloads without a header rely on an earlier one.
 */
#include "lib/video/Mpeg2DecoderWrapper.h"

#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace {
#ifdef LUMO_MPEG2_LIBAVCODEC
constexpr bool kOnLibavcodec = true;
#else
constexpr bool kOnLibavcodec = false;
#endif
}  // namespace

TMpeg2Decoder::TMpeg2Decoder()
    : TSwitchableDecoderWrapper(kOnLibavcodec, TLibavcodecDecoder::Codec::Mpeg2),
      umcDecoder(kOnLibavcodec ? nullptr : std::make_unique<UMC::MPEG2VideoDecoder>())
{
}

TMpeg2Decoder::~TMpeg2Decoder()
{
    output.reset();
    input.reset();
    params.reset();
    umcDecoder.reset();
}

// Valid on the framework path only: the pointer is null when built on libavcodec.
UMC::VideoDecoder& TMpeg2Decoder::Codec() { return *umcDecoder; }

bool TMpeg2Decoder::Deliver(TQelBitmap* bitmap)
{
    lastCorrupted = output->spare != 0;
    return ConvertToBitmap(params->streamInfo.width, params->streamInfo.height, false, bitmap);
}

bool TMpeg2Decoder::CheckSequenceHeader(const uint8_t* data, int32_t size, int32_t& w, int32_t& h)
{
    if (!data || size < 7 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xB3)
        return false;
    // Each size is 12 bits, sharing the middle byte: 2D 02 40 gives 45 * 16 + 0 = 720 and 2 * 256
    // + 64 = 576.
    w = data[4] * 16 + (data[5] >> 4);
    h = (data[5] & 15) * 256 + data[6];
    return true;
}

bool TMpeg2Decoder::DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    int32_t w = 0, h = 0;
    headerSeen = CheckSequenceHeader(data, size, w, h);
    if (headerSeen && (w != width || h != height)) {
        width = w;
        height = h;
        umcDecoder->Close();
        initialised = false;
    }

    SetInput(data, size);
    // If Init fails, the flag stays false and the next payload with a header tries again.
    if (!initialised && headerSeen) {
        PrepareParams();
        if (umcDecoder->Init(params.get()) == UMC::UMC_OK) {
            params->streamInfo.width = width;
            params->streamInfo.height = height;
            params->streamInfo.colorFormat = UMC::YUV420;
            PrepareOutput(width, height, UMC::YUV420);
            initialised = true;
        }
    }

    // A picture left from an earlier call must not pass for a new one.
    output->frameType = 0;
    UMC::Status status = umcDecoder->GetFrame(input.get(), output.get());
    // The decoder takes a picture a call: a record that holds a field pair gives its frame only
    // once its second field went in too.
    for (uint32_t left = static_cast<uint32_t>(size); output->frameType == 0 && status == UMC::UMC_ERR_NOT_ENOUGH_DATA &&
                                                      input->GetDataSize() > 0 && input->GetDataSize() < left;) {
        // Each round must leave less input than the one before, or the loop ends.
        left = static_cast<uint32_t>(input->GetDataSize());
        status = umcDecoder->GetFrame(input.get(), output.get());
    }
    if (output->frameType == 0)
        return status == UMC::UMC_OK;
    picturesCame = 1;
    pictureTime = output->GetTime();
    // A picture is delivered even when the decoder reported an error, though the call then returns
    // false.
    const bool converted = Deliver(bitmap);
    return status == UMC::UMC_OK && converted;
}
