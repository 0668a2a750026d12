#pragma once
// One libavcodec video decoder behind a codec wrapper (H.264 always; MPEG-4 and MPEG-2 when
// built to use libavcodec): the context opened and closed under the shared libavcodec lock,
// one payload in, the pictures it releases out in display order, draining when the records
// end, and the conversion of a decoded picture into the 24-bit BGR bitmap.
#include <array>
#include <cstdint>

#include "lib/video/QelBitmap.h"
#include "platform/ipp/ColorMatrix.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class TLibavcodecDecoder {
public:
    enum class Codec { H264, Mpeg4, Mpeg2 };

    // Finds the decoder and opens a context ("Could not open codec" when that fails).
    // cropTo1080: a 1920 x 1084 picture is given as its lower 1920 x 1080 rows (the recorder's
    // H.264 streams carry 4 rows that are not picture on top).
    TLibavcodecDecoder(Codec codec, bool cropTo1080);
    ~TLibavcodecDecoder();
    TLibavcodecDecoder(const TLibavcodecDecoder&) = delete;
    TLibavcodecDecoder& operator=(const TLibavcodecDecoder&) = delete;

    bool OpenCodec();
    void CloseCodec();
    bool IsOpen() const { return context != nullptr; }

    // One payload into the decoder. True when a picture came out and is in the bitmap; should
    // one payload release several, the latest is in the bitmap. Without an open context the
    // call fails and nothing is touched.
    bool Decode(const uint8_t* data, int32_t size, TQelBitmap* bitmap);
    // The records have ended: takes out the next picture the decoder still holds. False when
    // it holds none; the decoder is then ready for a new series of records.
    bool Drain(TQelBitmap* bitmap);

    // Pictures the last Decode or Drain got out of the decoder (also those that could not be
    // converted), and whether the decoder took the last payload in.
    int PicturesCame() const { return picturesCame; }
    bool Accepted() const { return accepted; }
    // Whether a picture the last Decode or Drain got out is one the decoder had to conceal part
    // of (it flags such pictures as having decode errors or as corrupt); slices that merely came
    // out of order are no damage.
    bool PictureDamaged() const { return pictureDamaged; }

    // The time of the record the next Decode takes in.
    void SetRecordTime(double time) { recordTime = time; }
    // The record time of the picture the last Decode or Drain gave out (the latest when several
    // came). Each packet carries a serial number as its time stamp, which libavcodec hands on
    // to the picture it codes through any reordering; a picture that comes without one (none
    // seen from this decoder) takes the time of the record that went in last.
    double PictureTime() const { return pictureTime; }

    // Planar pictures of another decoder, given as a libav pixel format (an AVPixelFormat value)
    // with their planes and the matrix and range their stream declares, into the bitmap exactly
    // as this decoder's own pictures are converted (a full-range "J" format is full range whatever
    // the signal says).
    bool ConvertPlanes(int format, const uint8_t* const planes[4], const int steps[4], int width, int height,
                       IppYCbCrSignal signal, TQelBitmap* bitmap);

private:
    bool ConvertFrame(TQelBitmap* bitmap);

    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;   // only for pixel formats other than 8-bit 4:2:0
    bool cropTo1080;
    int picturesCame = 0;
    bool accepted = false;
    bool pictureDamaged = false;
    bool draining = false;   // the end of input was signalled; a flush ends it

    // Record times by packet serial. Serials, not the times themselves, go into the packets:
    // records may share a time, and a time's bits may read as "no time stamp".
    struct SentRecord {
        int64_t serial = -1;
        double time = 0.0;
    };
    // Far more than any decoder holds back (H.264 at most 16 pictures).
    std::array<SentRecord, 64> sent {};
    int64_t nextSerial = 0;
    double recordTime = 0.0;
    double pictureTime = 0.0;
    // The record time of the picture in `frame`.
    double TimeOfFrame() const;
    // A picture came out in `frame`: counted, its time and damage noted, converted.
    bool TakeFrame(TQelBitmap* bitmap);
};
