#pragma once
// The MPEG-4 wrapper: decodes frame types 3 and 4 through the media framework's MPEG-4
// Part 2 decoder into a 24-bit BGR picture. Pictures come in display order, one behind
// the payloads: a reference picture is held until the next reference shows whether B-VOPs
// come before it. The last one is taken out by Drain when the records end.
#include <cstdint>
#include <memory>

#include "lib/video/FrameworkDecoderWrapper.h"

namespace UMC {
class MPEG4VideoDecoder;
}

class TMpeg4Decoder : public TFrameworkDecoderWrapper {
public:
    TMpeg4Decoder();
    ~TMpeg4Decoder();

    // True when a picture came and is in the bitmap.
    bool DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap) override;

private:
    UMC::VideoDecoder& Codec() override;

    std::unique_ptr<UMC::MPEG4VideoDecoder> umcDecoder;
};
