#pragma once
// The MPEG-1/MPEG-2 video decoder callers create: makes its working decoder in Init and
// forwards every operation to it.
#include "umc/core/VideoDecoder.h"

namespace UMC {

class MPEG2VideoDecoderBase;

class MPEG2VideoDecoder : public VideoDecoder {
    UMC_DERIVED_CLASS(MPEG2VideoDecoder, VideoDecoder)
public:
    MPEG2VideoDecoder() = default;
    ~MPEG2VideoDecoder() override;

    Status Init(BaseCodecParams* params) override;
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams* params) override;
    Status Close() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* params) override;
    Status ResetSkipping() override;
    Status SkipFrames(int count) override;
    int GetSkippedFrameCount() override;
    Status GetLastFrame(VideoData* out, BaseCodec* postProcessing = nullptr) override;
    Status GetUserData(MediaData* out) override;
    virtual Status ReservedOperation(int value);

    MPEG2VideoDecoderBase* Inner() const { return decoder; }

private:
    MPEG2VideoDecoderBase* decoder = nullptr;
};

} // namespace UMC
