// The H.264 wrapper's path through the framework's own decoder (the LUMO_H264_UMC switch).
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "lib/video/H264DecoderWrapper.h"
#include "lib/video/H264SliceStart.h"
#include "lib/video/LibavcodecDecoder.h"
#include "lib/video/StartCodeUnits.h"
#include "umc/core/MediaData.h"
#include "umc/core/OsLayer.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

// Whether a non-IDR slice is an intra slice.
bool IntraSlice(const uint8_t* unit, int32_t length)
{
    constexpr int32_t kHeaderBytes = 16;
    TH264SliceStart start;
    // A damaged header is taken for a slice that refers to others.
    return start.Read(unit, length, kHeaderBytes) && start.header.slice_type == UMC::INTRASLICE;
}

// What the first slice of an access unit opens.
enum class FirstSlice { None, Idr, Intra, Inter };

FirstSlice FirstSliceOf(const uint8_t* data, size_t size)
{
    FirstSlice kind = FirstSlice::None;
    start_code::ForEachUnit(data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)),
                            [&](const uint8_t* unit, int32_t length) {
                                const int type = unit[0] & 0x1F;
                                if (type == 5)
                                    kind = FirstSlice::Idr;
                                else if (type == 1)
                                    kind = IntraSlice(unit, length) ? FirstSlice::Intra : FirstSlice::Inter;
                                return kind == FirstSlice::None;
                            });
    return kind;
}

// Threads of the framework decoder: four take most of what a picture pipeline gives.
constexpr int32_t kDecodingThreads = 4;

// Access unit delimiter (primary_pic_type 7: any slice types).
constexpr uint8_t kAccessUnitDelimiter[] = {0, 0, 0, 1, 0x09, 0xF0};

// Where the access unit starts behind the payload's parameter-set prefix (0: no prefix). The
// prefix's counts and lengths are not stream bytes: left in, they would trail the parameter
// sets' NAL units. Its entries are the sets the wrapper has cached.
int64_t AccessUnitStart(const uint8_t* data, int32_t size)
{
    start_code::H264Regions regions;
    if (!start_code::SplitH264Record(data, size, regions))
        return 0;
    return regions.region[regions.count - 1].data - data;
}

// The decoder's post-processing on this path: the output picture takes the decoded frame's own
// planes (no copy); the colour conversion reads them before the next call lets the decoder reuse
// the frame.
class PictureView : public UMC::BaseCodec {
    UMC_DERIVED_CLASS(PictureView, BaseCodec)
public:
    UMC::Status Init(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status GetFrame(UMC::MediaData* in, UMC::MediaData* out) override
    {
        auto* source = UMC::DynamicCast<UMC::VideoData>(in);
        auto* target = UMC::DynamicCast<UMC::VideoData>(out);
        if (!source || !target)
            return UMC::UMC_ERR_NULL_PTR;
        // The decoder marks a damaged picture on the output before handing it here: kept.
        const int damaged = target->spare;
        *target = *source;
        target->spare = damaged;
        return target->lastAssignStatus;
    }
    UMC::Status GetInfo(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status Close() override { return UMC::UMC_OK; }
    UMC::Status Reset() override { return UMC::UMC_OK; }
};

} // namespace

void TH264Decoder::ReleaseUmc()
{
    output.reset();
    pictureView.reset();
    input.reset();
    params.reset();
    umcDecoder.reset();
    initialised = false;
    outputReady = false;
    inputLeft = false;
}

bool TH264Decoder::DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!umcDecoder) {
        umcDecoder = std::make_unique<UMC::H264VideoDecoder>();
        params = std::make_unique<UMC::VideoDecoderParams>();
        input = std::make_unique<UMC::MediaData>();
        output = std::make_unique<UMC::VideoData>();
        pictureView = std::make_unique<PictureView>();
    }
    // A decoder that starts (again) gets the cached parameter sets ahead of the access unit, so
    // a payload without them (a delta frame after a drain) still finds them; new sets in a
    // payload make it start again.
    accessUnit.clear();
    if (!initialised) {
        accessUnit.insert(accessUnit.end(), sps.begin(), sps.end());
        accessUnit.insert(accessUnit.end(), pps.begin(), pps.end());
    }
    // A payload holds one whole access unit (the front-end parts a record of more): the
    // delimiter after it lets the decoder finish the picture in this call instead of waiting
    // for the next record's first slice. The prefix's
    // entries go in again where the access unit carries earlier sets of its own.
    if (!start_code::AppendH264InStreamOrder(data, size, accessUnit))
        accessUnit.insert(accessUnit.end(), data + AccessUnitStart(data, size), data + size);
    accessUnit.insert(accessUnit.end(), std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter));
    input->SetBuffer(accessUnit.data(), static_cast<uint32_t>(accessUnit.size()));
    input->SetDataSize(static_cast<uint32_t>(accessUnit.size()));
    // The decoder stamps the picture of this access unit with the record's time.
    input->SetTime(recordTime, 0.0);

    UMC::Status status = UMC::UMC_OK;
    if (!initialised) {
        *params = UMC::VideoDecoderParams();
        // Pictures come out one per record once under way, whatever the threads hold back.
        params->numThreads = std::min(kDecodingThreads, std::max(OsGetCpuCount(), 1));
        params->allocator = nullptr;
        params->postProcessing = pictureView.get();
        params->flags = UMC::FLAG_VDEC_REORDER;
        params->initialData = input.get();
        status = umcDecoder->Init(params.get());
        if (status == UMC::UMC_OK)
            status = umcDecoder->GetInfo(params.get());
        initialised = status == UMC::UMC_OK;
        // Nothing after an IDR picture in the stream is shown before it: a decoder started there
        // has no leading pictures to drop.
        leading = initialised && FirstSliceOf(accessUnit.data(), accessUnit.size()) != FirstSlice::Idr;
        startTime = recordTime;
        keyTime.reset();
        leadingDropped = 0;
    } else if (leading && !keyTime) {
        // A start at a delta picture never gives its own picture: the next key picture ends the
        // wait, and what the decoder gives out after it is built on it.
        const FirstSlice first = FirstSliceOf(accessUnit.data(), accessUnit.size());
        if (first == FirstSlice::Idr || first == FirstSlice::Intra)
            keyTime = recordTime;
    }
    if (initialised && !outputReady) {
        // 4:2:2 and 4:4:4 pictures come out in their own layout (monochrome ones as 4:2:0 with
        // grey chroma) and deep ones at their own depth, to be converted as libavcodec's are.
        const UMC::VideoStreamInfo& info = params->streamInfo;
        const UMC::ColorFormat format =
            info.colorFormat == UMC::YUV422 || info.colorFormat == UMC::YUV444 ? static_cast<UMC::ColorFormat>(info.colorFormat)
                                                                               : UMC::YUV420;
        status = output->Init(info.width, info.height, format, info.bitDepth > 8 ? info.bitDepth : 0);
        outputReady = status == UMC::UMC_OK;
    }
    if (!initialised || !outputReady)
        return false;

    return GetUmcFrame(bitmap);
}

bool TH264Decoder::GetUmcFrame(TQelBitmap* bitmap)
{
    const uint32_t before = input->GetDataSize();
    // "Not enough data" is the decoder holding the picture back: the payload went in.
    const UMC::Status decoded = umcDecoder->GetFrame(input.get(), output.get());
    accepted = decoded == UMC::UMC_OK || decoded == UMC::UMC_ERR_NOT_ENOUGH_DATA;
    const bool came = decoded == UMC::UMC_OK && output->GetDataSize() != 0;
    // Fewer bytes than a start code and a unit's header byte hold no unit; a call that neither
    // read nor gave anything would do no more the next time.
    constexpr uint32_t kLeastUnit = 4;
    inputLeft = input->GetDataSize() > kLeastUnit && (input->GetDataSize() < before || came);
    return came && TakeUmcPicture(bitmap);
}

bool TH264Decoder::DecodeLeft(TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    pictureDamaged = false;
    droppedLeading.clear();
    if (!inputLeft || !bitmap || !umcDecoder || !initialised || !outputReady) {
        inputLeft = false;
        return false;
    }
    return GetUmcFrame(bitmap);
}

bool TH264Decoder::DrainUmc(TQelBitmap* bitmap)
{
    if (!umcDecoder || !initialised || !outputReady)
        return false;
    for (;;) {
        if (umcDecoder->GetFrame(nullptr, output.get()) != UMC::UMC_OK || output->GetDataSize() == 0) {
            // Nothing held back any more: the next records start the decoder afresh.
            initialised = false;
            outputReady = false;
            return false;
        }
        const bool converted = TakeUmcPicture(bitmap);
        if (picturesCame > 0)
            return converted;
    }
}

bool TH264Decoder::TakeUmcPicture(TQelBitmap* bitmap)
{
    // Pictures shown before the key picture the decoder started at (the leading B pictures of
    // an open GOP) refer to pictures it never had: the framework decoder gives them out built
    // on nothing, libavcodec drops them. A stream reorders no more than 16 pictures: a key
    // picture whose time never comes back ends the wait there, and so does the next key
    // picture's.
    constexpr int kMostLeading = 16;
    const double time = output->GetTime();
    if (leading && time != startTime && time != keyTime && leadingDropped < kMostLeading) {
        ++leadingDropped;
        // Named, so that the picture order keeps slots for these alone: the threads give the
        // key picture out some records late, whatever went in meanwhile.
        droppedLeading.push_back(time);
        return false;
    }
    leading = false;
    picturesCame = 1;
    pictureTime = time;
    // The decoder marks a picture it concealed part of (or that predicts from one) in `spare`.
    pictureDamaged = output->spare != 0;
    return ConvertUmcPicture(bitmap);
}

bool TH264Decoder::ConvertUmcPicture(TQelBitmap* bitmap)
{
    // The picture as the decoder gave it: its own size, layout and depth.
    int w = output->GetWidth();
    int h = output->GetHeight();
    const uint8_t* planes[3] = {output->GetPlanePointer(0), output->GetPlanePointer(1), output->GetPlanePointer(2)};
    const int steps[3] = {static_cast<int>(output->GetPlanePitch(0)), static_cast<int>(output->GetPlanePitch(1)),
                          static_cast<int>(output->GetPlanePitch(2))};
    if (!planes[0] || !planes[1] || !planes[2])
        return false;
    const UMC::ColorFormat format = output->GetColorFormat();
    const int depth = output->Plane(0)->bitDepth;
    std::string name = format == UMC::YUV444 ? "yuv444p" : format == UMC::YUV422 ? "yuv422p" : "yuv420p";
    if (depth > 8)
        name += std::to_string(depth) + "le";
    const int pixelFormat = av_get_pix_fmt(name.c_str());
    // The recorder's 1080p streams are coded 1920 x 1084: the top 4 rows are not picture.
    if (w == 1920 && h == 1084) {
        h = 1080;
        const int chromaRows = format == UMC::YUV420 ? 2 : 4;
        planes[0] += 4 * steps[0];
        planes[1] += chromaRows * steps[1];
        planes[2] += chromaRows * steps[2];
    }
    const uint8_t* const all[4] = {planes[0], planes[1], planes[2], nullptr};
    const int allSteps[4] = {steps[0], steps[1], steps[2], 0};
    return codec->ConvertPlanes(pixelFormat, all, allSteps, w, h, output->colourSignal, bitmap);
}
