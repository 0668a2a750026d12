/*
 * Moves one payload at a time into a media-framework decoder and its pictures out into a BGR
 * bitmap. A derived class supplies the decoder through Codec and the decoding step; it points
 * input at the payload, initialises the decoder from params and passes a finished picture to
 * DeliverPicture, which converts the planes held in output. The record time set before a call goes
 * in with the payload and is read back from output as the picture's time.
 */
#include "lib/video/FrameworkDecoderWrapper.h"

#include <climits>

#include "lib/recording/VideoDataStream.h"
#include "platform/ipp/ColorYuv420.h"

TFrameworkDecoderWrapper::TFrameworkDecoderWrapper()
    : params(std::make_unique<UMC::VideoDecoderParams>()),
      input(std::make_unique<UMC::MediaData>()),
      output(std::make_unique<UMC::VideoData>())
{
}

TFrameworkDecoderWrapper::~TFrameworkDecoderWrapper() = default;

// A false result has two meanings that picturesCame tells apart: 0 is nothing to give out, 1 is a
// picture that could not be converted. A loop that drains the decoder should therefore stop on the
// count.
bool TFrameworkDecoderWrapper::Drain(TQelBitmap* bitmap)
{
    picturesCame = 0;
    if (!initialised || !bitmap)
        return false;
    // The output object is reused, so its type is cleared first; a nonzero type after the call is
    // what shows that a picture came, as the status is not looked at.
    output->frameType = 0;
    Codec().GetFrame(nullptr, output.get());
    if (output->frameType == 0) {
        Emptied();
        return false;
    }
    picturesCame = 1;
    pictureTime = output->GetTime();
    return Deliver(bitmap);
}

bool TFrameworkDecoderWrapper::Decode(TVideoDataStream* stream, TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = true;
    damaged = false;
    if (!stream || !bitmap)
        return false;
    // The size is checked as 64 bits before it is narrowed to the int32 that DecodePayload takes.
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > INT32_MAX || !stream->Memory())
        return false;
    return DecodePayload(stream->Memory(), static_cast<int32_t>(size), bitmap);
}

void TFrameworkDecoderWrapper::SetInput(const uint8_t* data, int32_t size)
{
    // The decoders only read the payload.
    input->SetBuffer(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    input->SetDataSize(static_cast<uint32_t>(size));
    input->SetTime(recordTime, 0.0);
}

void TFrameworkDecoderWrapper::PrepareParams()
{
    params->numThreads = 1;
    params->allocator = nullptr;
    params->postProcessing = nullptr;
    params->flags = UMC::FLAG_VDEC_REORDER;
    // Init reads its first data from here, so SetInput has to run before the decoder is
    // initialised.
    params->initialData = input.get();
}

void TFrameworkDecoderWrapper::PrepareOutput(int32_t width, int32_t height, int colorFormat)
{
    output->Close();
    output->Init(width, height, static_cast<UMC::ColorFormat>(colorFormat), 0);
    output->Alloc();
}

bool TFrameworkDecoderWrapper::ConvertToBitmap(int32_t width, int32_t height, bool chromaSwapped, TQelBitmap* bitmap)
{
    const Ipp8u* p0 = output->GetPlanePointer(0);
    const Ipp8u* p1 = output->GetPlanePointer(1);
    const Ipp8u* p2 = output->GetPlanePointer(2);
    // A size below the output's crops at the right and bottom; a larger one would read past the
    // planes and is refused.
    if (!p0 || !p1 || !p2 || width <= 0 || height <= 0 || width > output->GetWidth() ||
        height > output->GetHeight())
        return false;
    const int s1 = static_cast<int>(output->GetPlanePitch(1)), s2 = static_cast<int>(output->GetPlanePitch(2));
    // The conversion expects Y, Cb, Cr. Planes and pitches are exchanged together, so each plane
    // keeps its own row step.
    const Ipp8u* planes[3] = {p0, chromaSwapped ? p2 : p1, chromaSwapped ? p1 : p2};
    const int steps[3] = {static_cast<int>(output->GetPlanePitch(0)), chromaSwapped ? s2 : s1, chromaSwapped ? s1 : s2};
    // The conversion writes three bytes per pixel, which an eight-bit bitmap has no room for.
    if (!bitmap->SetSize(width, height, false) || bitmap->eightBit)
        return false;
    return ippiYCbCr420ToBGR_8u_P3C3R(planes, steps, bitmap->pixels, bitmap->stride, {width, height},
                                      ippYCbCrToBgrTable(output->colourSignal)) == ippStsNoErr;
}

bool TFrameworkDecoderWrapper::DeliverPicture(UMC::VideoDecoder& decoder, TQelBitmap* bitmap)
{
    UMC::VideoDecoderParams info;
    if (decoder.GetInfo(&info) == UMC::UMC_OK && info.streamInfo.width > 0 && info.streamInfo.height > 0 &&
        (info.streamInfo.width != output->GetWidth() || info.streamInfo.height != output->GetHeight())) {
        // Say the output is 352 x 288 and the decoder now reports 176 x 144: params takes the new
        // size, the output is allocated again and the picture is fetched once more, since the new
        // planes do not hold it yet.
        params->streamInfo.width = info.streamInfo.width;
        params->streamInfo.height = info.streamInfo.height;
        PrepareOutput(info.streamInfo.width, info.streamInfo.height, params->streamInfo.colorFormat);
        if (decoder.GetLastFrame(output.get()) != UMC::UMC_OK)
            return false;
    }
    // YV12 stores V ahead of U.
    const bool swapped = output->GetColorFormat() == UMC::YV12;
    return ConvertToBitmap(params->streamInfo.width, params->streamInfo.height, swapped, bitmap);
}
