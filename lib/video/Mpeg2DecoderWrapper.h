#pragma once
// The MPEG-2 wrapper: decodes frame types 9 to 11 into a 24-bit BGR picture, through the
// media framework's MPEG-2 decoder, or through libavcodec when built with LUMO_MPEG2_LIBAVCODEC.
//
// The framework decoder is initialised from the first payload that starts with a sequence header and
// initialised again whenever a sequence header announces another picture size; until then
// every frame fails. Pictures come out in display order, one behind: a reference picture
// is held until the next one arrives.
#include <cstdint>
#include <memory>

#include "lib/video/SwitchableDecoderWrapper.h"

namespace UMC {
class MPEG2VideoDecoder;
}

class TMpeg2Decoder : public TSwitchableDecoderWrapper {
public:
    TMpeg2Decoder();
    ~TMpeg2Decoder();

    // The 12-bit sizes of a payload that starts with a sequence header (00 00 01 B3).
    static bool CheckSequenceHeader(const uint8_t* data, int32_t size, int32_t& width, int32_t& height);

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    // Whether the last decoded picture had damaged slices.
    bool LastPictureCorrupted() const { return lastCorrupted; }

private:
    // True when a picture came and is in the bitmap and the decoder reported success; when
    // none came, the decoder's success.
    bool DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap) override;
    UMC::VideoDecoder& Codec() override;
    bool Deliver(TQelBitmap* bitmap) override;
    // The decoder gives out its held picture without being reset.
    void Emptied() override {}

    std::unique_ptr<UMC::MPEG2VideoDecoder> umcDecoder;   // the framework path only
    int32_t width = 0;
    int32_t height = 0;
    bool headerSeen = false;
    bool lastCorrupted = false;
};
