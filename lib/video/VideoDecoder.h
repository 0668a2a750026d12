#pragma once
// The decoder front-end: turns one recorded frame into a 24-bit BGR picture. The frame type
// picks the codec wrapper (created on first use, kept for the front-end's life), and the
// picture is then field- or line-doubled and rotated as the frame header asks.
//
// Frame types: 0 JPEG, 1/2 key/delta JPEG, 3/4 MPEG-4, 5/6 H.263, 7/8 H.264, 9..11 MPEG-2;
// 12 and above fail. 4 and 8 are delta frames that cannot start a run.
#include <cstdint>
#include <memory>

#include "lib/video/QelBitmap.h"

class TVideoDataStream;
class TJpegInfo;

class TVideoDecoder {
public:
    TVideoDecoder();
    ~TVideoDecoder();
    TVideoDecoder(const TVideoDecoder&) = delete;
    TVideoDecoder& operator=(const TVideoDecoder&) = delete;

    // Creates the wrapper for the frame type if it does not exist yet. False for frame types
    // 12 and above, which have none.
    bool EnsureDecoder(uint8_t frameType);

    // rotation 0/90/180/270; jpegScale 1 = full size; jpegInfo a header already read, or NULL.
    // On failure `out` keeps its picture when a rotation was asked for; without rotation the
    // wrapper may have resized or partly written it.
    bool Decode(TVideoDataStream* stream, uint8_t frameType, TQelBitmap* out, int32_t rotation, int32_t jpegScale,
                bool doubleFields, bool doubleLines, TJpegInfo* jpegInfo);

    // Whether a wrapper of the type's family exists now (for tests and diagnostics).
    bool HasDecoder(uint8_t frameType) const;

    // Handed to the H.264 wrapper when it is made; false in this system.
    bool restartCodec = false;

    // Codec families by frame type; Count for types without a codec.
    enum class Family { Jpeg, Irta, Mpeg4, H263, H264, Mpeg2, Count };
    static Family FamilyOf(uint8_t frameType);

    // The doubling and rotation that follow a successful decode (exposed for tests).
    static bool PostProcess(TQelBitmap* decoded, TQelBitmap* out, int32_t rotation, bool doubleFields,
                            bool doubleLines);

private:
    struct Wrappers;   // one slot per codec family
    std::unique_ptr<TQelBitmap> scratch;
    std::unique_ptr<Wrappers> wrappers;
};
