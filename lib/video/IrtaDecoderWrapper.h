#pragma once
// Frame types 1 and 2: the key/delta JPEG coding. A key picture is a JPEG picture that
// becomes the reference; a delta picture is a JPEG picture of differences d with
// target = reference - 2 (d - 128), worked out in YCbCr on interleaved full-size samples.
#include "codecs/jpeg/JpegInfo.h"
#include "codecs/jpeg/MemoryBuffer.h"

#include <cstdint>
#include <memory>

class CJPEGDecoder;
class TQelBitmap;
class TVideoDataStream;

class TIrtaDecoder {
public:
    TIrtaDecoder();
    ~TIrtaDecoder();
    TIrtaDecoder(const TIrtaDecoder&) = delete;
    TIrtaDecoder& operator=(const TIrtaDecoder&) = delete;

    bool Decode(TVideoDataStream* stream, TQelBitmap* bitmap, bool key);
    // The next picture starts a new stream: the key picture held is another stream's, and no
    // delta is applied to it (deltas fail until the next key picture).
    void StartAfresh() { referenceWidth = referenceHeight = 0; }

    // The time of the record the next Decode takes in.
    void SetRecordTime(double time) { recordTime = time; }
    // The record time of the picture the last Decode gave out: each picture is its own record's.
    double PictureTime() const { return recordTime; }

private:
    bool DecodePicture(const uint8_t* data, int size, bool same, bool key, int64_t bytes, uint8_t* pixels,
                       int stride);

    std::unique_ptr<CJPEGDecoder> headerDecoder;
    std::unique_ptr<CJPEGDecoder> pictureDecoder;
    CMemoryBuffer reference; // last key picture, interleaved YCbCr rows of the line step
    CMemoryBuffer work;      // decoded delta, then the reconstruction
    int32_t capacity = 0;
    TJpegInfo lastFormat;
    // Size of the key picture the reference holds; 0 x 0 when it holds none.
    int32_t referenceWidth = 0;
    int32_t referenceHeight = 0;
    double recordTime = 0.0;
};
