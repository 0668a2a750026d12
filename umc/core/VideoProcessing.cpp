/*
 * Passes a picture through a chain of stages, by default deinterlacing, colour conversion and
 * resizing, into the caller's picture. For each picture, VideoProcessing::GetFrame compares source
 * and destination to choose the built-in stages, lets intermediate results go through workFrames,
 * and has the last enabled stage write the destination. The index fields record where the built-in
 * stages sit and must move whenever the slots do. Cropping and chroma swaps work on copied
 * descriptions that share the pixels, so the caller's plane layout stays untouched.
 */
#include "umc/core/VideoProcessing.h"

#include <new>
#include <utility>

#include "platform/ipp/ImageResize.h"
#include "umc/core/ColorSpaceConversion.h"
#include "umc/core/Deinterlacing.h"

namespace UMC {

namespace {

Status PrepareWorkFrame(VideoData& frame, int width, int height, int format)
{
    // A frame that already matches is kept, which spares an allocation per picture while size and
    // format stay the same.
    if (frame.planes && frame.width == width && frame.height == height && frame.colorFormat == format &&
        frame.GetPlanePointer(0))
        return UMC_OK;
    Status st = frame.Init(width, height, static_cast<ColorFormat>(format), 0);
    if (st != UMC_OK)
        return st;
    return frame.Alloc();
}

// Exchanges the plane descriptions and relabels the picture; no samples move.
void SwapChromaPlanes(VideoData& v)
{
    if (v.colorFormat == YV12 && v.planeCount >= 3) {
        std::swap(v.planes[1], v.planes[2]);
        v.colorFormat = YUV420;
    }
}

} // namespace

Status CropVideoData(VideoData& v, int left, int top, int right, int bottom)
{
    // right and bottom are edge positions, not margins, and 0 stands for the picture's own edge.
    // On a 1920x1088 picture a bottom of 1080 with the rest 0 leaves 1920x1080.
    if (right == 0)
        right = v.width;
    if (bottom == 0)
        bottom = v.height;
    const int w = right - left, h = bottom - top;
    // Checked before anything is changed, so a refused crop leaves the picture whole.
    if (w <= 0 || h <= 0 || left < 0 || top < 0 || right > v.width || bottom > v.height)
        return UMC_ERR_INVALID_PARAMS;
    for (int i = 0; i < v.planeCount; ++i) {
        PlaneInfo& p = v.planes[i];
        // The plane's own subsampling, so that odd picture sizes crop chroma at the right place.
        const int hf = p.widthDiv > 0 ? p.widthDiv : 1;
        const int vf = p.heightDiv > 0 ? p.heightDiv : 1;
        if (p.pointer)
            p.pointer += static_cast<size_t>(top / vf) * p.pitch + static_cast<size_t>(left / hf) * p.samples * p.sampleSize;
        // The size rounds up while the start rounds down: left 3 and width 5 at a divisor of 2
        // skip one group and keep three.
        p.width = (w + hf - 1) / hf;
        p.height = (h + vf - 1) / vf;
    }
    v.width = w;
    v.height = h;
    return UMC_OK;
}

// Picks the format to go through when the conversion stage has no direct path from f. Codes not
// listed go through 5, and 5 itself goes through 0.
int GetIntermediateColorFormat(int f)
{
    switch (f) {
    case 4: case 18: return 6;
    case 5: return 0;
    case 6: return 2;
    case 7: case 11: case 13: case 14: case 15: return 12;
    case 9: case 10: return 4;
    case 12: return 11;
    case 19: return 7;
    default: return 5;
    }
}

Status VideoResizing::GetFrame(MediaData* in, MediaData* out)
{
    auto* src = DynamicCast<VideoData>(in);
    auto* dst = DynamicCast<VideoData>(out);
    if (!src || !dst)
        return UMC_ERR_NULL_PTR;
    if (src->colorFormat != dst->colorFormat)
        return UMC_ERR_INVALID_PARAMS;
    for (int i = 0; i < src->planeCount && i < dst->planeCount; ++i) {
        const PlaneInfo& s = src->planes[i];
        const PlaneInfo& d = dst->planes[i];
        if (s.sampleSize != d.sampleSize || s.samples != d.samples)
            return UMC_ERR_INVALID_PARAMS;
        IppResizeLayout layout;
        IppiSize ss{s.width, s.height}, ds{d.width, d.height};
        // Plane widths count pixel groups, and a YUY2 group holds two pixels, so 360 groups are
        // passed as 720 pixels. The picture has a single packed plane, hence the return from
        // inside the loop.
        if (src->colorFormat == YUY2) {
            ss.width *= 2;
            ds.width *= 2;
            ippiResizePlane(IppResizeLayout::YUY2, s.pointer, ss, static_cast<int>(s.pitch), d.pointer,
                            static_cast<int>(d.pitch), ds, interpolation);
            return UMC_OK;
        }
        if (s.sampleSize == 1 && s.samples == 1) layout = IppResizeLayout::U8C1;
        else if (s.sampleSize == 1 && s.samples == 3) layout = IppResizeLayout::U8C3;
        else if (s.sampleSize == 1 && s.samples == 4) layout = IppResizeLayout::U8C4;
        else if (s.sampleSize == 2 && s.samples == 1) layout = IppResizeLayout::U16C1;
        else if (s.sampleSize == 2 && s.samples == 3) layout = IppResizeLayout::U16C3;
        else if (s.sampleSize == 2 && s.samples == 4) layout = IppResizeLayout::U16C4;
        else return UMC_ERR_UNSUPPORTED;
        ippiResizePlane(layout, s.pointer, ss, static_cast<int>(s.pitch), d.pointer, static_cast<int>(d.pitch), ds,
                        interpolation);
    }
    return UMC_OK;
}

VideoProcessing::VideoProcessing()
{
    // One conversion object fills two slots, so that it can run twice on a picture: once into an
    // intermediate format, once into the final one.
    auto* conversion = new (std::nothrow) ColorSpaceConversion();
    stages[0] = new (std::nothrow) Deinterlacing();
    stages[1] = conversion;
    stages[2] = conversion;
    stages[3] = new (std::nothrow) VideoResizing();
}

VideoProcessing::~VideoProcessing()
{
    VideoProcessing::Close();
}

Status VideoProcessing::Close()
{
    delete stages[deinterlaceIndex];
    stages[deinterlaceIndex] = nullptr;
    // The conversion object is deleted through this slot; the pre-conversion slot holds the same
    // pointer and is merely cleared, since deleting it too would free the object twice. Stages
    // given to AddFilter are not deleted here.
    delete stages[convertIndex];
    stages[convertIndex] = nullptr;
    delete stages[resizeIndex];
    stages[resizeIndex] = nullptr;
    stages[preConvertIndex] = nullptr;
    return UMC_OK;
}

Status VideoProcessing::Init(BaseCodecParams* p)
{
    return SetParams(p);
}

Status VideoProcessing::SetParams(BaseCodecParams* p)
{
    auto* vp = DynamicCast<VideoProcessingParams>(p);
    // Parameters of another type are accepted and change nothing, so Init succeeds without
    // processing parameters.
    if (!vp)
        return UMC_OK;
    static_cast<BaseCodecParams&>(params) = static_cast<const BaseCodecParams&>(*vp);
    params.interpolation = vp->interpolation;
    params.deinterlacing = vp->deinterlacing;
    params.crop = vp->crop;
    if (auto* d = DynamicCast<Deinterlacing>(stages[deinterlaceIndex]))
        d->SetMethod(params.deinterlacing);
    if (auto* r = DynamicCast<VideoResizing>(stages[resizeIndex]))
        r->SetMethod(params.interpolation);
    cropFlag = params.crop.left || params.crop.top || params.crop.right || params.crop.bottom;
    return UMC_OK;
}

Status VideoProcessing::GetInfo(BaseCodecParams* p)
{
    auto* vp = DynamicCast<VideoProcessingParams>(p);
    if (!vp)
        return UMC_ERR_NULL_PTR;
    static_cast<BaseCodecParams&>(*vp) = static_cast<const BaseCodecParams&>(params);
    vp->interpolation = params.interpolation;
    vp->deinterlacing = params.deinterlacing;
    vp->crop = params.crop;
    return UMC_OK;
}

Status VideoProcessing::AddFilter(BaseCodec* filter, bool atEnd)
{
    if (stageCount >= kMaxStages)
        return UMC_ERR_INVALID_PARAMS;
    if (atEnd) {
        stages[stageCount] = filter;
        enabled[stageCount] = true;
        ++stageCount;
        return UMC_OK;
    }
    // Runs from the end down so that no slot is overwritten before it has been moved.
    for (int j = stageCount; j > 0; --j) {
        stages[j] = stages[j - 1];
        enabled[j] = enabled[j - 1];
    }
    stages[0] = filter;
    enabled[0] = true;
    // The built-in stages have moved up one slot, so their indices must follow, or GetFrame would
    // switch the wrong stages on and off.
    ++deinterlaceIndex;
    ++convertIndex;
    ++preConvertIndex;
    ++resizeIndex;
    ++stageCount;
    return UMC_OK;
}

Status VideoProcessing::GetFrame(MediaData* in, MediaData* out)
{
    VideoData* src = DynamicCast<VideoData>(in);
    VideoData* dst = DynamicCast<VideoData>(out);
    if (!src || !dst)
        return UMC_ERR_NULL_PTR;
    if (src->planeCount == 0 || !src->planes || !src->planes[0].pointer)
        return UMC_ERR_NOT_ENOUGH_DATA;
    if (src->frameType >= 0 && src->frameType <= 4)
        dst->frameType = src->frameType;
    dst->startTime = src->startTime;
    dst->endTime = src->endTime;
    dst->colourSignal = src->colourSignal;
    // src and dst may be redirected to cropFrame and swapFrame below, but the data sizes set at
    // the end belong to the caller's pictures.
    VideoData* const input = src;
    VideoData* const output = dst;

    if (cropFlag) {
        // The crop moves plane pointers and shrinks sizes, so it is done on a copy of the
        // description.
        cropFrame = *src;
        if (cropFrame.lastAssignStatus == UMC_OK) {
            src = &cropFrame;
            CropVideoData(cropFrame, params.crop.left, params.crop.top, params.crop.right, params.crop.bottom);
        }
    }

    if (deinterlaceIndex < kMaxStages)
        enabled[deinterlaceIndex] = params.deinterlacing != 0 && src->pictureStructure != PS_FRAME;
    // A retry during an earlier picture may have left this on; each picture first tries the direct
    // conversion.
    enabled[preConvertIndex] = false;
    enabled[convertIndex] = src->colorFormat != dst->colorFormat;
    enabled[resizeIndex] = src->width != dst->width || src->height != dst->height;

    // The size to report is taken here, before dst can be redirected; an undescribed destination
    // falls back to the source's size, then to 1.
    long long n = static_cast<long long>(dst->GetImageSize());
    if (n <= 0)
        n = static_cast<long long>(src->GetImageSize());
    if (n <= 0)
        n = 1;

    if (enabled[deinterlaceIndex])
        dst->pictureStructure = PS_FRAME;
    else if (src->pictureStructure == 1 || src->pictureStructure == 2 || src->pictureStructure == 3 ||
             src->pictureStructure == 7 || src->pictureStructure == 11)
        dst->pictureStructure = src->pictureStructure;

    int targetFormat = dst->colorFormat;
    bool otherStage = false;
    for (int j = 0; j < stageCount; ++j)
        if (j != convertIndex && enabled[j])
            otherStage = true;
    // YUV420 and YV12 differ just in the order of their chroma planes. If another stage is going
    // to write the samples anyway, relabelling the planes replaces a whole conversion pass;
    // without such a stage the conversion stays on, because something has to write the
    // destination.
    if (otherStage) {
        if (src->colorFormat == YUV420 && dst->colorFormat == YV12) {
            swapFrame = *dst;
            if (swapFrame.lastAssignStatus == UMC_OK) {
                dst = &swapFrame;
                SwapChromaPlanes(swapFrame);
                targetFormat = YUV420;
                enabled[convertIndex] = false;
            }
        } else if (src->colorFormat == YV12 && dst->colorFormat == YUV420) {
            // A cropped source is already a private copy and can be relabelled directly; otherwise
            // cropFrame serves as that copy.
            if (src != &cropFrame) {
                cropFrame = *src;
                if (cropFrame.lastAssignStatus == UMC_OK)
                    src = &cropFrame;
            }
            if (src == &cropFrame) {
                SwapChromaPlanes(cropFrame);
                enabled[convertIndex] = false;
            }
        }
    }

    int last = -1;
    for (int j = 0; j < stageCount; ++j)
        if (enabled[j])
            last = j;
    // Size and format match and no filter was added, yet the picture still has to reach the
    // destination, so the conversion stage is run.
    if (last < 0) {
        enabled[convertIndex] = true;
        last = convertIndex;
    }

    VideoData* cur = src;
    int curWidth = src->width, curHeight = src->height, curFormat = src->colorFormat;
    for (int j = 0; j <= last; ++j) {
        if (!enabled[j] || !stages[j])
            continue;
        VideoData* target;
        if (j == last) {
            target = dst;
        } else {
            // curFormat, curWidth and curHeight describe what stage j puts out. Deinterlacing,
            // converting and resizing 720x576 to 1280x720 makes two 720x576 work frames, the first
            // in the source format and the second in the target format, and the resize writes the
            // destination.
            if (j == convertIndex)
                curFormat = targetFormat;
            if (j == resizeIndex) {
                curWidth = dst->width;
                curHeight = dst->height;
            }
            target = &workFrames[j];
            // A stage without a work frame cannot run; report it instead of writing nowhere.
            Status st = PrepareWorkFrame(*target, curWidth, curHeight, curFormat);
            if (st != UMC_OK)
                return st;
        }
        Status rc = stages[j]->GetFrame(cur, target);
        if (rc == UMC_OK) {
            cur = target;
            continue;
        }
        // cur still holds the unconverted picture, so the walk can step back and convert it in two
        // passes. The test of enabled[preConvertIndex] allows this once per picture: a second
        // refusal is returned to the caller instead of looping.
        if (j == convertIndex && rc == UMC_ERR_NOT_IMPLEMENTED && !enabled[preConvertIndex] &&
            preConvertIndex < convertIndex) {
            enabled[preConvertIndex] = true;
            curFormat = GetIntermediateColorFormat(cur->colorFormat);
            j = preConvertIndex - 1; // the loop's increment lands on the pre-conversion
            continue;
        }
        return rc;
    }
    // Marks the input as consumed; the error returns above leave its size alone.
    input->dataSize = 0;
    if (output->buffer) {
        // The reported size is capped at what lies between data and the buffer's end: a 1000-byte
        // buffer whose data starts at 16 reports at most 984.
        const size_t room = output->bufferSize - static_cast<size_t>(output->data - output->buffer);
        output->dataSize = static_cast<uint32_t>(static_cast<size_t>(n) < room ? n : room);
    } else {
        output->dataSize = static_cast<uint32_t>(n);
    }
    return UMC_OK;
}

VideoProcessing* CreateVideoProcessing()
{
    return new (std::nothrow) VideoProcessing();
}

} // namespace UMC
