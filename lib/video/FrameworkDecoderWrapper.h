#pragma once
// What the media-framework codec wrappers share: the decoder's initialisation record, the
// input container pointed at each payload, the output picture, and the last step from a
// planar 4:2:0 picture into the 24-bit BGR bitmap.
#include <cstdint>
#include <memory>

#include "lib/video/QelBitmap.h"
#include "umc/core/VideoDecoder.h"

class TFrameworkDecoderWrapper {
public:
    TFrameworkDecoderWrapper();
    ~TFrameworkDecoderWrapper();
    TFrameworkDecoderWrapper(const TFrameworkDecoderWrapper&) = delete;
    TFrameworkDecoderWrapper& operator=(const TFrameworkDecoderWrapper&) = delete;

protected:
    // Points the input at a payload.
    void SetInput(const uint8_t* data, int32_t size);
    // The record every framework decoder is initialised with: one thread, its own allocator
    // and post-processing, display-order output, the input as initial data.
    void PrepareParams();
    // (Re)describes and allocates the output picture.
    void PrepareOutput(int32_t width, int32_t height, int colorFormat);
    // Converts the output's three 4:2:0 planes into the bitmap; chromaSwapped when the
    // output's planes stand as Y, V, U.
    bool ConvertToBitmap(int32_t width, int32_t height, bool chromaSwapped, TQelBitmap* bitmap);

    std::unique_ptr<UMC::VideoDecoderParams> params;
    std::unique_ptr<UMC::MediaData> input;
    std::unique_ptr<UMC::VideoData> output;
};
