#pragma once
// The chain from a decoder's picture to the caller's picture: deinterlacing, an optional
// pre-conversion, colour conversion and resizing, running only the stages needed.
#include <cstdint>

#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace UMC {

class VideoProcessingParams : public BaseCodecParams {
    UMC_DERIVED_CLASS(VideoProcessingParams, BaseCodecParams)
public:
    int interpolation = 0;
    int deinterlacing = 0; // 0 off, else the deinterlacing method
    struct {
        int16_t left = 0, top = 0, right = 0, bottom = 0;
    } crop;                // right/bottom 0: the picture's edge; all 0: no cropping
};

class VideoResizing : public BaseCodec {
    UMC_DERIVED_CLASS(VideoResizing, BaseCodec)
public:
    Status Init(BaseCodecParams*) override { return UMC_OK; }
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams*) override { return UMC_OK; }
    Status Close() override { return UMC_OK; }
    Status Reset() override { return UMC_OK; }
    virtual Status SetMethod(int m)
    {
        interpolation = m;
        return UMC_OK;
    }

private:
    int interpolation = 1;
};

class VideoDataExt : public VideoData {
    UMC_DERIVED_CLASS(VideoDataExt, VideoData)
public:
    using VideoData::operator=;
};

class VideoProcessing : public BaseCodec {
    UMC_DERIVED_CLASS(VideoProcessing, BaseCodec)
public:
    static constexpr int kMaxStages = 8;

    VideoProcessing();
    ~VideoProcessing() override;

    Status Init(BaseCodecParams* params) override;
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams* params) override;
    Status Close() override;
    Status Reset() override { return UMC_OK; }
    Status SetParams(BaseCodecParams* params) override;
    // Adds a stage the chain does not own; a ninth stage is refused with -876.
    virtual Status AddFilter(BaseCodec* filter, bool atEnd);

    int StageCount() const { return stageCount; }

private:
    VideoProcessingParams params;
    int stageCount = 4;
    int deinterlaceIndex = 0;
    int convertIndex = 2;
    int preConvertIndex = 1;
    int resizeIndex = 3;
    bool cropFlag = false;
    BaseCodec* stages[kMaxStages] = {};
    bool enabled[kMaxStages] = {};
    VideoData workFrames[kMaxStages];
    VideoDataExt cropFrame;
    VideoDataExt swapFrame;
};

VideoProcessing* CreateVideoProcessing();

// Narrows a picture to a rectangle (right/bottom 0 = the picture's edge).
Status CropVideoData(VideoData& picture, int left, int top, int right, int bottom);
// The format the pre-conversion produces when a direct conversion is not available.
int GetIntermediateColorFormat(int format);

} // namespace UMC
