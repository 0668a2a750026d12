// The H.264 wrapper's path through the framework's own decoder (the LUMO_H264_UMC switch).
#include <cstring>

#include "lib/video/H264DecoderWrapper.h"
#include "platform/ipp/ColorYuv420.h"
#include "umc/core/MediaData.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

// Access unit delimiter (primary_pic_type 7: any slice types).
constexpr uint8_t kAccessUnitDelimiter[] = {0, 0, 0, 1, 0x09, 0xF0};

} // namespace

void TH264Decoder::ReleaseUmc()
{
    output.reset();
    input.reset();
    params.reset();
    umcDecoder.reset();
    initialised = false;
    outputReady = false;
}

bool TH264Decoder::DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!umcDecoder) {
        umcDecoder = std::make_unique<UMC::H264VideoDecoder>();
        params = std::make_unique<UMC::VideoDecoderParams>();
        input = std::make_unique<UMC::MediaData>();
        output = std::make_unique<UMC::VideoData>();
    }
    // A record holds one whole access unit: the delimiter after it lets the decoder finish the
    // picture in this call instead of waiting for the next record's first slice.
    accessUnit.assign(data, data + size);
    accessUnit.insert(accessUnit.end(), std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter));
    input->SetBuffer(accessUnit.data(), static_cast<uint32_t>(accessUnit.size()));
    input->SetDataSize(static_cast<uint32_t>(accessUnit.size()));
    // The record's time travels with its data; the picture comes back with it in output's time.
    input->SetTime(recordTime, 0.0);
    recordTime = -1.0;

    UMC::Status status = UMC::UMC_OK;
    if (!initialised) {
        *params = UMC::VideoDecoderParams();
        params->numThreads = 1;
        params->allocator = nullptr;
        params->postProcessing = nullptr;
        params->flags = UMC::FLAG_VDEC_REORDER;
        params->initialData = input.get();
        status = umcDecoder->Init(params.get());
        if (status == UMC::UMC_OK)
            status = umcDecoder->GetInfo(params.get());
        initialised = status == UMC::UMC_OK;
    }
    if (initialised && !outputReady) {
        const UMC::VideoStreamInfo& info = params->streamInfo;
        status = output->Init(info.width, info.height, UMC::YUV420, 0);
        if (status == UMC::UMC_OK)
            status = output->Alloc();
        outputReady = status == UMC::UMC_OK;
    }
    if (!initialised || !outputReady)
        return status == UMC::UMC_OK;

    if (umcDecoder->GetFrame(input.get(), output.get()) != UMC::UMC_OK)
        return false;
    if (output->GetDataSize() == 0)
        return true;

    int w = params->streamInfo.width;
    int h = params->streamInfo.height;
    const uint8_t* planes[3] = {output->GetPlanePointer(0), output->GetPlanePointer(1), output->GetPlanePointer(2)};
    const int steps[3] = {static_cast<int>(output->GetPlanePitch(0)), static_cast<int>(output->GetPlanePitch(1)),
                          static_cast<int>(output->GetPlanePitch(2))};
    if (!planes[0] || !planes[1] || !planes[2])
        return false;
    // The recorder's 1080p streams are coded 1920 x 1084: the top 4 rows are not picture.
    if (w == 1920 && h == 1084) {
        h = 1080;
        planes[0] += 4 * steps[0];
        planes[1] += 2 * steps[1];
        planes[2] += 2 * steps[2];
    }
    if (!bitmap->SetSize(w, h, false) || bitmap->eightBit)
        return false;
    return ippiYCbCr420ToBGR_8u_P3C3R(planes, steps, bitmap->pixels, bitmap->stride, {w, h}) == ippStsNoErr;
}
