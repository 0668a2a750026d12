#pragma once
// What the H.264 decoder tells about its stream beyond the common description: the parameter
// sets in force and the picture buffer they ask for.
#include <cstdint>

#include "umc/core/VideoDecoder.h"

namespace UMC {

class H264VideoDecoderParams : public VideoDecoderParams {
    UMC_DERIVED_CLASS(H264VideoDecoderParams, VideoDecoderParams)
public:
    H264VideoDecoderParams() = default;

    int32_t activeSpsId = -1;          // seq_parameter_set_id in force
    int32_t activePpsId = -1;          // pic_parameter_set_id in force
    int32_t dpbSize = 0;               // frames the level lets the picture buffer hold
    int32_t numberOfFrames = 0;        // frames the decoder keeps: the buffer and its working frames
    int32_t uncroppedWidth = 0;        // coded size in samples, before the cropping window
    int32_t uncroppedHeight = 0;
    int32_t entropyCodingModeFlag = 0; // 1: CABAC
};

} // namespace UMC
