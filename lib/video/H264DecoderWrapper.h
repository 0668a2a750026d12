#pragma once
// The H.264 wrapper: decodes frame types 7 and 8 through libavcodec into a 24-bit BGR picture.
//
// Payload (little-endian): int32 n; when 1 <= n <= 2, n entries of int32 length L and L bytes
// (one NAL unit behind its 4-byte start code); then the access unit's NAL units. Sequence (7)
// and picture (8) parameter sets met in the entries are cached; nothing is decoded until one
// of each has been seen. The whole payload, prefix included, goes to the decoder, which finds
// the NAL units by their start codes, in its stream's order: the entries are the access unit's
// last parameter sets, taken out of it, so where it still carries earlier ones ahead of its
// first slice the entries go in after those, right before that slice.
//
// Built with LUMO_H264_UMC set, the wrapper decodes through the framework's own decoder
// (UMC::H264VideoDecoder, H264DecoderWrapperUmc.cpp) instead of libavcodec.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lib/video/QelBitmap.h"

class TVideoDataStream;
class TLibavcodecDecoder;
namespace UMC {
class H264VideoDecoder;
class VideoDecoderParams;
class MediaData;
class VideoData;
class BaseCodec;
}

class TH264Decoder {
public:
    // restartCodec: reopen the context when a call consumed data but gave no picture.
    explicit TH264Decoder(bool restartCodec);
    ~TH264Decoder();
    TH264Decoder(const TH264Decoder&) = delete;
    TH264Decoder& operator=(const TH264Decoder&) = delete;

    // The frame type is not used. True when a picture came and is in the bitmap.
    bool Decode(TVideoDataStream* stream, uint8_t frameType, TQelBitmap* bitmap);
    bool DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap);

    // Pictures the last Decode or Drain got out of the decoder (also when one could not be
    // converted; the bitmap holds the latest), and whether the decoder took the payload in.
    int PicturesCame() const { return picturesCame; }
    bool Accepted() const { return accepted; }
    // Whether a picture the last Decode or Drain got out was flagged by the decoder as damaged:
    // part of it could not be decoded and is concealed (the framework decoder also flags a
    // picture predicted from such a picture).
    bool PictureDamaged() const { return pictureDamaged; }

    // Whether the wrapper drops pictures shown before the key picture a start afresh begins at
    // and names them (DroppedLeading): the framework decoder gives them out, libavcodec drops
    // them unnamed.
    bool NamesDroppedLeading() const;
    // The record times of the pictures the last Decode or Drain dropped so, in display order.
    const std::vector<double>& DroppedLeading() const { return droppedLeading; }

    // The time of the record the next Decode takes in.
    void SetRecordTime(double time) { recordTime = time; }
    // The record time of the picture the last Decode or Drain gave out (the latest when several
    // came): on either path the record's time travels with its payload through the decoder.
    double PictureTime() const { return pictureTime; }

    // Whether the framework decoder left part of what the last Decode or DecodeLeft put in
    // unread: a call that gives a picture out may return before the rest of the access unit
    // (the slices of another picture a damaged record runs on into, the delimiter), the earlier
    // the more threads it runs. DecodeLeft puts the rest in, a picture a call, until none is
    // left, so that the decoder reads the same bytes at every thread count.
    bool InputLeft() const { return inputLeft; }
    bool DecodeLeft(TQelBitmap* bitmap);

    // The records have ended: takes out the next picture the decoder still holds. False when
    // it holds none; the decoder is then ready for a new series of records.
    bool Drain(TQelBitmap* bitmap);

    bool IsOpen() const;
    const std::vector<uint8_t>& Sps() const { return sps; }
    const std::vector<uint8_t>& Pps() const { return pps; }

    // Whether the payload's parameter-set prefix makes the framework decoder start again (sets
    // other than those it runs on): what it holds must be drained first, or it is lost, the
    // more of it the more threads hold pictures back.
    bool StartsAgainOn(const uint8_t* data, int32_t size) const;

    // Reads the parameter-set prefix into the caches. False when the prefix runs past the
    // payload (the caches are then left as they were).
    bool ParseParameterSets(const uint8_t* data, int32_t size);

private:
    bool DecodeWithCodec(const uint8_t* data, int32_t size, TQelBitmap* bitmap);
    // The framework decoder's path (H264DecoderWrapperUmc.cpp).
    bool DecodeWithUmc(const uint8_t* data, int32_t size, TQelBitmap* bitmap);
    bool DrainUmc(TQelBitmap* bitmap);
    // One call of the framework decoder on what is left of the input; sets inputLeft.
    bool GetUmcFrame(TQelBitmap* bitmap);
    // A picture the framework decoder gave out: into the bitmap, unless it leads the key
    // picture the decoder started at. False when it gave none or the conversion failed.
    bool TakeUmcPicture(TQelBitmap* bitmap);
    bool ConvertUmcPicture(TQelBitmap* bitmap);
    void ReleaseUmc();

    bool restartCodec;
    std::unique_ptr<TLibavcodecDecoder> codec;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    int picturesCame = 0;
    bool accepted = false;
    bool pictureDamaged = false;
    double recordTime = 0.0;
    double pictureTime = 0.0;

    // Framework decoder, made on first use when the switch is set.
    std::unique_ptr<UMC::H264VideoDecoder> umcDecoder;
    std::unique_ptr<UMC::VideoDecoderParams> params;
    std::unique_ptr<UMC::MediaData> input;
    std::unique_ptr<UMC::VideoData> output;   // the decoded frame's planes, shared (no copy)
    std::unique_ptr<UMC::BaseCodec> pictureView;
    // The access unit as it goes into the decoder (the framework's: with an access unit
    // delimiter after it; libavcodec's: only where the payload does not stand in stream order).
    std::vector<uint8_t> accessUnit;
    bool initialised = false;
    bool outputReady = false;
    bool inputLeft = false;
    // From a start until the picture of the record it started at (its time) comes out, or the
    // picture of the first key picture fed since (a start at a delta picture gives none).
    bool leading = false;
    double startTime = 0.0;
    std::optional<double> keyTime;
    int leadingDropped = 0;
    std::vector<double> droppedLeading;   // by the last Decode or Drain
};
