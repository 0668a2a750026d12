#pragma once
// The media-framework face of the H.263 decoder: first-header handling, frame buffers,
// output order, time stamps, B-picture skipping and the hand-over of each picture to the
// post-processing chain.
#include <memory>
#include <vector>

#include "umc/core/VideoDecoder.h"
#include "umc/h263/H263State.h"

namespace UMC {

class H263VideoDecoder : public VideoDecoder {
    UMC_DERIVED_CLASS(H263VideoDecoder, VideoDecoder)
public:
    H263VideoDecoder();
    ~H263VideoDecoder() override;

    Status Init(BaseCodecParams* params) override;
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams* params) override;
    Status Close() override;
    Status Reset() override;
    Status ResetSkipping() override;
    Status SkipFrames(int count) override;
    int GetSkippedFrameCount() override { return skippedCount; }

    // GetFrame result for a picture that could not be decoded (header, preparation or
    // data failure) when no picture is shown. When one is (the concealed picture, or with
    // reordering the one held back before it) the result is the hand-over's.
    static constexpr Status kPictureError = 1;

    // Whether the picture of the last GetFrame's input could not be decoded whole: what
    // the result no longer tells once a picture is shown.
    bool InputDamaged() const { return inputDamaged; }

    // The core's state, for tests.
    const H263DecoderState* State() const { return state.get(); }

private:
    Status ReadFirstHeader(VideoDecoderParams& into);
    Status AllocateFrame(H263Frame& f);
    void FreeFrame(H263Frame& f);
    // Every frame descriptor: the base layer's and those of the enhancement layers.
    std::vector<H263Frame*> Frames();
    void LockFrames();
    void UnlockFrames();

    bool headerDone = false;
    bool initialised = false;
    bool locked = false;
    double runningTime = 0.0;
    double firstTime = -1.0;
    double framePeriod = 0.0;
    int flushPending = 0;
    int pendingSkips = 0;
    int skippedCount = 0;
    int skipFlag = 0;
    bool pbPending = false; // the P half of a PB picture waits (no reordering)
    bool inputDamaged = false;
    VideoDecoderParams params;
    std::unique_ptr<H263DecoderState> state;
};

} // namespace UMC
