#pragma once
// A media-framework codec wrapper that a build-time switch puts on libavcodec instead (the
// MPEG-4 and MPEG-2 wrappers). On libavcodec the framework decoder is not used at all: each
// payload goes to libavcodec's decoder of the same coding, whose pictures come out in display
// order and are drained the same way when the records end.
#include <cstdint>
#include <memory>

#include "lib/video/FrameworkDecoderWrapper.h"
#include "lib/video/LibavcodecDecoder.h"

class TSwitchableDecoderWrapper : public TFrameworkDecoderWrapper {
public:
    ~TSwitchableDecoderWrapper() override;

    bool DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap) final;
    bool Drain(TQelBitmap* bitmap) final;
    // libavcodec's context is flushed when it is drained.
    void StartAfresh() final
    {
        if (!codec)
            TFrameworkDecoderWrapper::StartAfresh();
    }

    // Whether the wrapper was built to decode through libavcodec, and whether its context opened.
    bool OnLibavcodec() const { return codec != nullptr; }
    bool CodecOpen() const { return codec && codec->IsOpen(); }

protected:
    // onLibavcodec: the wrapper's build-time switch.
    TSwitchableDecoderWrapper(bool onLibavcodec, TLibavcodecDecoder::Codec coding);

    // The framework path, for a payload that is not empty.
    virtual bool DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap) = 0;

private:
    bool DecodeWithCodec(const uint8_t* data, int32_t size, TQelBitmap* bitmap);

    std::unique_ptr<TLibavcodecDecoder> codec;
};
