#include "lib/video/Mpeg4DecoderWrapper.h"

#include "umc/mpeg4/Mpeg4VideoDecoder.h"

namespace {
#ifdef LUMO_MPEG4_LIBAVCODEC
constexpr bool kOnLibavcodec = true;
#else
constexpr bool kOnLibavcodec = false;
#endif
}  // namespace

TMpeg4Decoder::TMpeg4Decoder()
    : TSwitchableDecoderWrapper(kOnLibavcodec, TLibavcodecDecoder::Codec::Mpeg4),
      umcDecoder(kOnLibavcodec ? nullptr : std::make_unique<UMC::MPEG4VideoDecoder>())
{
}

TMpeg4Decoder::~TMpeg4Decoder()
{
    // The decoder first: its post-processing may still point at the output.
    umcDecoder.reset();
}

UMC::VideoDecoder& TMpeg4Decoder::Codec() { return *umcDecoder; }

bool TMpeg4Decoder::DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    SetInput(data, size);
    if (!initialised) {
        PrepareParams();
        if (umcDecoder->Init(params.get()) == UMC::UMC_OK) {
            PrepareOutput(params->streamInfo.width, params->streamInfo.height, params->streamInfo.colorFormat);
            initialised = true;
        }
    }
    // A picture left from an earlier call must not pass for a new one.
    // One call per payload. A second call without input would flush the held reference
    // at once, ahead of the B-VOPs that are to be shown before it; the held picture is
    // taken out by Drain instead, and each picture keeps its own record's time.
    output->frameType = 0;
    const UMC::Status status = umcDecoder->GetFrame(input.get(), output.get());
    if (output->frameType == 0)
        return status == UMC::UMC_OK;
    picturesCame = 1;
    pictureTime = output->GetTime();
    return DeliverPicture(*umcDecoder, bitmap);
}
