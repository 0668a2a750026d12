#include "lib/video/H263DecoderWrapper.h"

#include <climits>

#include "lib/recording/VideoDataStream.h"
#include "umc/h263/H263VideoDecoder.h"

TH263Decoder::TH263Decoder() : umcDecoder(std::make_unique<UMC::H263VideoDecoder>()) {}

TH263Decoder::~TH263Decoder()
{
    // The decoder first: its post-processing may still point at the output.
    umcDecoder.reset();
}

bool TH263Decoder::Decode(TVideoDataStream* stream, TQelBitmap* bitmap)
{
    if (!stream || !bitmap)
        return false;
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > INT32_MAX || !stream->Memory())
        return false;
    return DecodePayload(stream->Memory(), static_cast<int32_t>(size), bitmap);
}

bool TH263Decoder::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!data || size <= 0 || !bitmap)
        return false;
    SetInput(data, size);
    if (!initialised) {
        PrepareParams();
        initialised = umcDecoder->Init(params.get()) == UMC::UMC_OK;
    }
    if (initialised && !outputReady) {
        UMC::VideoDecoderParams info;
        if (umcDecoder->GetInfo(&info) == UMC::UMC_OK) {
            params->streamInfo = info.streamInfo;
            output->Close();
            outputReady =
                output->Init(info.streamInfo.width, info.streamInfo.height,
                             static_cast<UMC::ColorFormat>(info.streamInfo.colorFormat), 0) == UMC::UMC_OK;
            output->Alloc();
        }
    }
    // A picture left from an earlier call must not pass for a new one.
    output->frameType = 0;
    const UMC::Status status = umcDecoder->GetFrame(input.get(), output.get());
    if (output->frameType == 0)
        return status == UMC::UMC_OK;
    // A picture of another size than the first: it comes in its own size.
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
    const bool converted = ConvertToBitmap(params->streamInfo.width, params->streamInfo.height, swapped, bitmap);
    return status == UMC::UMC_OK && converted;
}
