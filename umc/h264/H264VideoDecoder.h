#pragma once
// The media-framework face of the H.264 decoder: one compressed buffer per GetFrame, a null
// input at the end of the stream to drain it; the work is the task supplier's.
#include <memory>

#include "umc/core/VideoDecoder.h"

namespace UMC {

class TaskSupplier;

class H264VideoDecoder : public VideoDecoder {
    UMC_DERIVED_CLASS(H264VideoDecoder, VideoDecoder)
public:
    H264VideoDecoder();
    ~H264VideoDecoder() override;

    Status Init(BaseCodecParams* params) override;
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams* params) override;
    Status Close() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* params) override;
    Status ResetSkipping() override { return UMC_OK; }
    Status SkipFrames(int) override { return UMC_ERR_NOT_IMPLEMENTED; }
    int GetSkippedFrameCount() override { return 0; }
    Status GetUserData(MediaData* data) override;

    // Speed level 0..7: delta is added, the result clamped and written back.
    Status ChangeVideoDecodingSpeed(int32_t& delta);
    struct SkipInfo {
        bool isDecoderInFastMode = false; // level 5 or 7
        int32_t numberOfSkippedFrames = 0;
    };
    SkipInfo GetSkipInfo() const;

private:
    Status AddSource(MediaData* out, MediaData* in);

    std::unique_ptr<TaskSupplier> supplier;
    bool ownsPostProcessing = false;
    bool initialised = false;
};

} // namespace UMC
