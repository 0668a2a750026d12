#pragma once
// Frame type 0: one JPEG picture into a 24-bit BGR bitmap, at full size or reduced by 2, 4
// or 8. The header decoder reads each picture's format first; the picture decoders are kept
// while the format stays the same and made anew when it changes.
#include "codecs/jpeg/JpegInfo.h"
#include "codecs/jpeg/MemoryBuffer.h"

#include <cstdint>
#include <memory>

class CJPEGDecoder;
class CJPEGDecoderScaled;
class TQelBitmap;
class TVideoDataStream;

class TJpegDecoder {
public:
    TJpegDecoder();
    virtual ~TJpegDecoder();
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    // scale 1, 2, 4 or 8; `given` is a header description already read, or null.
    bool Decode(TVideoDataStream* stream, TQelBitmap* bitmap, int32_t scale, TJpegInfo* given);

    // The time of the record the next Decode takes in.
    void SetRecordTime(double time) { recordTime = time; }
    // The record time of the picture the last Decode gave out: each picture is its own record's.
    double PictureTime() const { return recordTime; }

private:
    bool DecodeFull(const uint8_t* data, int size, bool same, int64_t bytes, uint8_t* pixels, int stride);
    bool DecodeScaled(const uint8_t* data, int size, bool same, int64_t bytes, uint8_t* pixels, int stride,
                      int scale);

    TJpegInfo info;
    std::unique_ptr<CJPEGDecoder> headerDecoder;
    std::unique_ptr<CJPEGDecoder> pictureDecoder;
    std::unique_ptr<CJPEGDecoderScaled> scaledDecoder;
    CMemoryBuffer planes[3];
    int32_t planeCapacity = 0;
    TJpegInfo lastFull;
    TJpegInfo lastScaled;
    double recordTime = 0.0;
};

// Reads the header of the picture on `decoder` into a description (not valid on failure).
TJpegInfo ReadJpegInfo(CJPEGDecoder& decoder, const uint8_t* data, int64_t size);
// Output size of a picture reduced by `scale`: integer division, rounded up to even in the
// subsampled directions (width for H2V1, both for H2V2).
void ScaledJpegSize(const TJpegInfo& info, int scale, int& width, int& height);
