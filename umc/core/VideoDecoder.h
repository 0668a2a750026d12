#pragma once
// What every video decoder has: a stream description, frame skipping, a kept last frame
// and a post-processing object that writes decoded pictures into the caller's picture.
#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace UMC {

struct VideoStreamInfo {
    int width = 0;
    int height = 0;
    int colorFormat = 0;
    int bitDepth = 8;            // luma sample depth
    int bitrate = 0;             // bits per second; -1 when too large for 32 bits
    int aspectX = 0;
    int aspectY = 0;
    double frameRate = 0.0;
    int interlaceType = 0;       // 0 progressive, 2 top field first, 3 bottom field first
    int streamType = 0;
    int streamSubtype = 0;
    int reserved[4] = {};
};

enum VideoDecoderFlags : int {
    FLAG_VDEC_REORDER = 4,       // deliver pictures in display order
};

class VideoDecoderParams : public BaseCodecParams {
    UMC_DERIVED_CLASS(VideoDecoderParams, BaseCodecParams)
public:
    VideoDecoderParams() = default;

    VideoStreamInfo streamInfo;
    int flags = 0;
    int selector = 0;
    double rate = 1.0;
    BaseCodec* postProcessing = nullptr; // NULL: the decoder makes its own processing chain
    int reserved3 = 0;
};

class VideoDecoder : public BaseCodec {
    UMC_DERIVED_CLASS(VideoDecoder, BaseCodec)
public:
    VideoDecoder() = default;
    ~VideoDecoder() override;

    Status GetInfo(BaseCodecParams* params) override;
    Status SetParams(BaseCodecParams* params) override;
    virtual Status ResetSkipping() = 0;
    virtual Status SkipFrames(int count) = 0;
    virtual int GetSkippedFrameCount() = 0;
    virtual Status GetLastFrame(VideoData* out, BaseCodec* postProcessing = nullptr);
    virtual Status GetUserData(MediaData* data);

protected:
    // The post-processing in use: the caller's, else the decoder's own, made once on first
    // use; NULL when it cannot be made.
    BaseCodec* PostProcessingInUse();
    // Points lastFrame (already described) at the three planes of a decoded picture, stamps
    // it and hands it to the post-processing, which writes the caller's picture.
    Status DeliverLastFrame(uint8_t* const planes[3], const size_t pitches[3], int frameType, double time,
                            MediaData* out);
    // Time stamps of pictures at a fixed period: an input moves the running time on by the
    // period, or to the input's own time when it has one (timed). The picture delivered now
    // has the running time before the input when pictures are reordered, after it when not.
    static double StepRunningTime(double& running, double period, bool reorder, bool input, bool timed,
                                  double inputTime);

    VideoStreamInfo streamInfo;
    VideoData lastFrame;
    BaseCodec* postProcessing = nullptr;      // borrowed, or equal to ownedPostProcessing
    BaseCodec* ownedPostProcessing = nullptr; // made by the decoder, deleted with it
};

} // namespace UMC
