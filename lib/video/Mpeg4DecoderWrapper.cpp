#include "lib/video/Mpeg4DecoderWrapper.h"

#include <climits>

#include "lib/recording/VideoDataStream.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

TMpeg4Decoder::TMpeg4Decoder() : umcDecoder(std::make_unique<UMC::MPEG4VideoDecoder>()) {}

TMpeg4Decoder::~TMpeg4Decoder()
{
    // The decoder first: its post-processing may still point at the output.
    umcDecoder.reset();
}

bool TMpeg4Decoder::Decode(TVideoDataStream* stream, TQelBitmap* bitmap)
{
    if (!stream || !bitmap)
        return false;
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > INT32_MAX || !stream->Memory())
        return false;
    return DecodePayload(stream->Memory(), static_cast<int32_t>(size), bitmap);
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

    // A layer of another size: the picture comes in its own size.
    UMC::VideoDecoderParams info;
    if (umcDecoder->GetInfo(&info) == UMC::UMC_OK && info.streamInfo.width > 0 && info.streamInfo.height > 0 &&
        (info.streamInfo.width != output->GetWidth() || info.streamInfo.height != output->GetHeight())) {
        params->streamInfo.width = info.streamInfo.width;
        params->streamInfo.height = info.streamInfo.height;
        PrepareOutput(info.streamInfo.width, info.streamInfo.height, params->streamInfo.colorFormat);
        if (umcDecoder->GetLastFrame(output.get()) != UMC::UMC_OK)
            return false;
    }
    // The output keeps the colour format of the parameters (0): planes Y, V, U.
    const bool swapped = output->GetColorFormat() == UMC::YV12;
    return ConvertToBitmap(params->streamInfo.width, params->streamInfo.height, swapped, bitmap);
}
