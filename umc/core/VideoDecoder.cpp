/*
 * Holds the stream description and sends decoded pictures through post-processing into the
 * caller's picture. DeliverLastFrame leaves lastFrame pointing at the decoder's own planes, and
 * GetLastFrame processes that description again, so the planes must still hold the picture by
 * then. lastFrame needs its three planes described beforehand, because the results of setting
 * pointers and pitches are not checked.
 */
#include "umc/core/VideoDecoder.h"

#include "umc/core/VideoProcessing.h"

namespace UMC {

VideoDecoder::~VideoDecoder()
{
    // postProcessing is not deleted: it is either the caller's or this same object.
    delete ownedPostProcessing;
    ownedPostProcessing = nullptr;
}

Status VideoDecoder::GetInfo(BaseCodecParams* params)
{
    auto* p = DynamicCast<VideoDecoderParams>(params);
    if (!p)
        return UMC_ERR_NULL_PTR;
    p->streamInfo = streamInfo;
    return UMC_OK;
}

Status VideoDecoder::SetParams(BaseCodecParams* params)
{
    auto* p = DynamicCast<VideoDecoderParams>(params);
    if (!p)
        return UMC_ERR_NULL_PTR;
    streamInfo = p->streamInfo;
    return UMC_OK;
}

Status VideoDecoder::GetLastFrame(VideoData* out, BaseCodec* post)
{
    BaseCodec* pp = post ? post : postProcessing;
    if (!pp)
        return UMC_ERR_NOT_INITIALIZED;
    return pp->GetFrame(&lastFrame, out);
}

BaseCodec* VideoDecoder::PostProcessingInUse()
{
    if (!postProcessing) {
        // Kept across Init: a second one would only replace (and lose) the first.
        if (!ownedPostProcessing)
            ownedPostProcessing = CreateVideoProcessing();
        postProcessing = ownedPostProcessing;
    }
    return postProcessing;
}

Status VideoDecoder::DeliverLastFrame(uint8_t* const planes[3], const size_t pitches[3], int frameType, double time,
                                      MediaData* out)
{
    lastFrame.frameType = frameType;
    lastFrame.SetTime(time, 0.0);
    for (int i = 0; i < 3; ++i) {
        lastFrame.SetPlanePointer(planes[i], i);
        lastFrame.SetPlanePitch(pitches[i], i);
    }
    BaseCodec* pp = PostProcessingInUse();
    return pp ? pp->GetFrame(&lastFrame, out) : UMC_ERR_ALLOC;
}

double VideoDecoder::StepRunningTime(double& running, double period, bool reorder, bool input, bool timed,
                                     double inputTime)
{
    // With running at 1.0 and a period of 0.04, an untimed input returns 1.0 when reordering and
    // 1.04 otherwise; without input both give 1.0.
    const double before = running;
    if (input)
        running = timed ? inputTime : running + period;
    return reorder ? before : running;
}

Status VideoDecoder::GetUserData(MediaData*)
{
    return UMC_ERR_NOT_IMPLEMENTED;
}

} // namespace UMC
