#pragma once
// The H.263 wrapper: decodes frame types 5 and 6 through the media framework's H.263
// decoder into a 24-bit BGR picture. The decoder holds each picture back until the next
// one is decoded, so the picture delivered with a payload is the one before it; the last
// one is taken out by Drain. A new
// picture size (at an intra picture) is followed: the bitmap takes the picture's size.
#include <cstdint>
#include <memory>

#include "lib/video/FrameworkDecoderWrapper.h"

namespace UMC {
class H263VideoDecoder;
}

class TH263Decoder : public TFrameworkDecoderWrapper {
public:
    TH263Decoder();
    ~TH263Decoder();

    // True when a picture came and went into the bitmap. A damaged payload (Damaged) may
    // still give one: the picture held back before it.
    bool DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap) override;

private:
    UMC::VideoDecoder& Codec() override;

    std::unique_ptr<UMC::H263VideoDecoder> umcDecoder;
    bool outputReady = false;
};
