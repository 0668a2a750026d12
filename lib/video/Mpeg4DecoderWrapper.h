#pragma once
// The MPEG-4 wrapper: decodes frame types 3 and 4 into a 24-bit BGR picture, through the media
// framework's MPEG-4 Part 2 decoder, or through libavcodec when built with
// LUMO_MPEG4_LIBAVCODEC. Pictures come in display order, one behind the payloads: a reference
// picture is held until the next reference shows whether B-VOPs come before it. The last one
// is taken out by Drain when the records end.
#include <cstdint>
#include <memory>

#include "lib/video/SwitchableDecoderWrapper.h"

namespace UMC {
class MPEG4VideoDecoder;
}

class TMpeg4Decoder : public TSwitchableDecoderWrapper {
public:
    TMpeg4Decoder();
    ~TMpeg4Decoder();

private:
    // True when a picture came and is in the bitmap, or, when none came, the decoder's success.
    bool DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap) override;
    UMC::VideoDecoder& Codec() override;

    std::unique_ptr<UMC::MPEG4VideoDecoder> umcDecoder;   // the framework path only
};
