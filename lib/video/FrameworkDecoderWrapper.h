#pragma once
// What the media-framework codec wrappers share: the decoder's initialisation record, the
// input container pointed at each payload, the output picture, and the last step from a
// planar 4:2:0 picture into the 24-bit BGR bitmap.
#include <cstdint>
#include <memory>

#include "lib/video/QelBitmap.h"
#include "umc/core/VideoDecoder.h"

class TVideoDataStream;

class TFrameworkDecoderWrapper {
public:
    TFrameworkDecoderWrapper();
    virtual ~TFrameworkDecoderWrapper();
    TFrameworkDecoderWrapper(const TFrameworkDecoderWrapper&) = delete;
    TFrameworkDecoderWrapper& operator=(const TFrameworkDecoderWrapper&) = delete;

    // Decodes the stream's whole payload (DecodePayload); false for an empty or oversized one.
    bool Decode(TVideoDataStream* stream, TQelBitmap* bitmap);
    virtual bool DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap) = 0;

    bool Initialised() const { return initialised; }

    // Pictures the last Decode or Drain got out of the decoder (also when they could not be
    // converted; the bitmap holds the latest), and whether the decoder took the payload in.
    int PicturesCame() const { return picturesCame; }
    bool PictureCame() const { return picturesCame > 0; }
    bool Accepted() const { return accepted; }
    // Whether the decoder found the last Decode's payload damaged: its picture could not be
    // decoded whole (what is lost is concealed) or not at all. A picture that came with it may
    // still be whole: one held back from an earlier payload.
    bool Damaged() const { return damaged; }

    // The time of the record the next Decode takes in; it goes in as the payload's time stamp
    // and comes out on the picture that payload coded.
    void SetRecordTime(double time) { recordTime = time; }
    // The record time of the picture the last Decode or Drain gave out (the latest when several came).
    double PictureTime() const { return pictureTime; }

    // The records have ended: takes out the next picture the decoder still holds. False when
    // it holds none; the decoder is then ready for a new series of records.
    virtual bool Drain(TQelBitmap* bitmap);
    // Once drained: the next record starts a new series, which begins at a key picture; B
    // pictures that refer to pictures before it (an open GOP) are not given out.
    virtual void StartAfresh()
    {
        if (initialised)
            Codec().Reset();
    }

protected:
    // Points the input at a payload, stamped with the record's time.
    void SetInput(const uint8_t* data, int32_t size);
    // The record every framework decoder is initialised with: one thread, its own allocator
    // and post-processing, display-order output, the input as initial data.
    void PrepareParams();
    // (Re)describes and allocates the output picture.
    void PrepareOutput(int32_t width, int32_t height, int colorFormat);
    // Converts the output's three 4:2:0 planes into the bitmap by the matrix and range the
    // picture declares; chromaSwapped when the output's planes stand as Y, V, U.
    bool ConvertToBitmap(int32_t width, int32_t height, bool chromaSwapped, TQelBitmap* bitmap);
    // Once the decoder delivered a picture: a picture of another size than the output is
    // taken again in its own size, then the output goes into the bitmap in the size of the
    // parameters. The output keeps the colour format of the parameters (0: planes Y, V, U).
    bool DeliverPicture(UMC::VideoDecoder& decoder, TQelBitmap* bitmap);

    virtual UMC::VideoDecoder& Codec() = 0;
    // Puts the picture just taken from the decoder into the bitmap.
    virtual bool Deliver(TQelBitmap* bitmap) { return DeliverPicture(Codec(), bitmap); }
    // After the last held picture: the next series starts afresh at a key picture, so that
    // no picture of this one is given out again.
    virtual void Emptied() { Codec().Reset(); }

    std::unique_ptr<UMC::VideoDecoderParams> params;
    std::unique_ptr<UMC::MediaData> input;
    std::unique_ptr<UMC::VideoData> output;
    bool initialised = false;
    int picturesCame = 0;
    bool accepted = true;   // a framework decoder keeps what it is given
    bool damaged = false;
    double recordTime = 0.0;
    double pictureTime = 0.0;
};
