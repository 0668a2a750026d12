#pragma once
// The media-framework face of the MPEG-4 Part 2 decoder (including its short-header
// mode): header search, frame buffers, output order, time stamps, frame skipping and the
// hand-over of each picture to the post-processing chain.
#include <memory>

#include "umc/core/VideoDecoder.h"
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

class MPEG4VideoDecoder : public VideoDecoder {
    UMC_DERIVED_CLASS(MPEG4VideoDecoder, VideoDecoder)
public:
    MPEG4VideoDecoder();
    ~MPEG4VideoDecoder() override;

    Status Init(BaseCodecParams* params) override;
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams* params) override;
    Status Close() override;
    Status Reset() override;
    Status ResetSkipping() override;
    Status SkipFrames(int count) override;
    int GetSkippedFrameCount() override { return skippedFrames; }

    // GetFrame result when the VOP header or data had an error and no picture was delivered.
    static constexpr Status kVopError = 1;

private:
    Status ParseHeaders();
    Status AllocateFrames();
    Status AllocateFrame(Mpeg4Frame& f, int columns, int rows);
    Status FreeFrames();
    void LockFrame(Mpeg4Frame& f);
    void LockFrames();
    void UnlockFrames();
    bool ValidGeometry() const;

    bool headerParsed = false;
    bool waitForIntra = false;
    bool initialised = false;
    bool framesLocked = false;
    double runningTime = 0.0;
    double firstTime = -1.0;
    double frameDuration = 0.0;
    int flushPending = 0;
    int pendingSkips = 0;
    int skippedFrames = 0;
    int skippedLastB = 0;
    int64_t intraTimeOrigin = 0; // ticks; kept whole so long recordings do not wrap
    VideoDecoderParams params;
    std::unique_ptr<Mpeg4DecoderState> state;
};

} // namespace UMC
