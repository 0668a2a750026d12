#include "umc/core/VideoDecoder.h"

namespace UMC {

VideoDecoder::~VideoDecoder()
{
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

Status VideoDecoder::GetUserData(MediaData*)
{
    return UMC_ERR_NOT_IMPLEMENTED;
}

} // namespace UMC
