#include "lib/video/Mpeg4DecoderWrapper.h"

#include "umc/mpeg4/Mpeg4VideoDecoder.h"

TMpeg4Decoder::TMpeg4Decoder() : umcDecoder(std::make_unique<UMC::MPEG4VideoDecoder>()) {}

TMpeg4Decoder::~TMpeg4Decoder()
{
    // The decoder first: its post-processing may still point at the output.
    umcDecoder.reset();
}

bool TMpeg4Decoder::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!data || size <= 0 || !bitmap)
        return false;
    SetInput(data, size);
    if (!initialised) {
        PrepareParams();
        if (umcDecoder->Init(params.get()) == UMC::UMC_OK) {
            PrepareOutput(params->streamInfo.width, params->streamInfo.height, params->streamInfo.colorFormat);
            initialised = true;
        }
    }
    // A picture left from an earlier call must not pass for a new one.
    output->frameType = 0;
    umcDecoder->GetFrame(input.get(), output.get());
    UMC::Status status = umcDecoder->GetFrame(nullptr, output.get());
    if (output->frameType == 0)
        return status == UMC::UMC_OK;

    return DeliverPicture(*umcDecoder, bitmap);
}
