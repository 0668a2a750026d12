#pragma once
// The decoder front-end: turns one recorded frame into a 24-bit BGR picture. The frame type
// picks the codec wrapper (created on first use, kept for the front-end's life), and the
// picture is then field- or line-doubled and rotated as the frame header asks.
//
// Frame types: 0 JPEG, 1/2 key/delta JPEG, 3/4 MPEG-4, 5/6 H.263, 7/8 H.264, 9..11 MPEG-2
// (I, P, B); 12 and above fail. 2, 4, 6, 8, 10 and 11 are delta frames that cannot start a
// stream (StandsAlone).
#include <cstdint>
#include <limits>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/video/QelBitmap.h"

class TVideoDataStream;
class TPictureOrder;
class TJpegInfo;
class TFrameworkDecoderWrapper;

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

    // One record into its decoder, with its time and a mark of the caller's (the conversion:
    // its recording). Each picture that comes out carries the time of the record that coded it
    // and waits until its time to be shown is settled (see TPictureOrder); Next gives it out.
    // False when the record could not go in: no decoder takes its frame type (the decoder of
    // the stream keeps its state).
    // number: the caller's number of the record, by which DamagedRecords names it.
    // later: the earliest time of the records still to be fed (TRecordTraits::later).
    bool Feed(TVideoDataStream* stream, double time, int tag = 0, int number = -1,
              double later = std::numeric_limits<double>::infinity());
    // Whether the decoder found the record last fed damaged: its picture could not be decoded
    // whole (what is lost is concealed) or not at all. The pictures of other records it
    // gives out are not touched by it.
    bool Damaged() const { return damaged; }
    // A record whose picture is damaged, by its tag and number as fed; or (`mark`) a mark of
    // the caller's (Mark).
    struct TDamagedRecord {
        int tag;
        int number;
        bool mark = false;
        bool operator==(const TDamagedRecord&) const = default;
    };
    // The records the last Feed or Finish found damaged, handed over once: the record fed when
    // its payload could not be decoded whole (H.263, Damaged), and the record of each picture
    // that came out flagged by its decoder as concealed in part (H.264, whose decoders flag the
    // picture, which may come out records later). Among them, in their place, the caller's
    // marks that came due. Each is handed over in the order the records were fed, once every
    // record fed before it gave its picture or was given up: whether a decoder finds the damage
    // as the record goes in or as its picture comes out (its threads), the records are named in
    // the same order.
    std::vector<TDamagedRecord> TakeDamagedRecords() { return std::exchange(damagedRecords, {}); }
    // A mark of the caller's (a record it skipped) among the damaged records: handed over once
    // every record fed before it gave its picture or was given up, so that it stands after the
    // damaged records fed before it and before those fed after it, as many records as the
    // decoder holds back (its threads) however late. At once (in TakeDamagedRecords) where none waits.
    void Mark();
    // The next picture in display order, exchanged with `picture`, doubled and rotated as its
    // own record's header asks, with the time it is shown at and the tag of the record that
    // time is (in reordered streams another record's than the one that coded the picture).
    bool Next(std::unique_ptr<TQelBitmap>& picture, double& shownAt, int& tag);
    // Records fed that gave no picture and whose slots, right before the picture Next gave out
    // last, show the one before it: an open GOP's leading pictures after a start afresh.
    int UnshownBeforeLast() const;
    // Pictures that came since the last call and are not shown because their slots had passed
    // or were far off: ones given out after their records were given up, or further from their
    // records' slots than the stream reorders after damage (TPictureOrder::TakeOutOfPlace). The
    // frames show the picture before.
    int TakeOutOfPlace();
    // The records have ended, or the stream is about to start afresh: every picture the decoder
    // last used holds comes out, and records that gave none are given up. The decoder is then
    // ready for a new series of records, beginning at a key picture.
    void Finish();
    // The smallest tag of a record or picture still inside (nothing when none is).
    std::optional<int> OldestTag() const;

    // Feed and Next for callers that take one picture at a time into their own bitmap: true
    // when a picture is ready, copied into out with the time it is shown at. The run does not
    // use them; the decoder fuzzer and the wrapper tests do, and they stay here so that those
    // drive the front-end exactly as its own Feed, Next and Finish do.
    bool DecodeAt(TVideoDataStream* stream, double time, TQelBitmap* out, double& pictureTime);
    // Next, and Finish once none is ready: false when nothing is left.
    bool Drain(TQelBitmap* out, double& pictureTime);

    // Whether the decoder last used holds pictures back and is not the frame type's own: it
    // is to be drained before a frame of another codec goes in. A frame type without a codec
    // has none to drain for.
    bool HoldsOtherThan(uint8_t frameType) const;
    // Whether the pictures the decoder last used holds back are to be drained before this
    // record goes in: it is of another codec, or it carries stream headers (H.264 sequence
    // parameter sets, MPEG-4 sequence/object/layer headers, MPEG-2 sequence headers with their
    // extensions) other than the ones its codec's stream had. After such headers the record's
    // decoder starts afresh (a new wrapper) when the record goes in. Reads the record's
    // headers, so it is asked once for every record, before Feed.
    bool MustDrainBefore(TVideoDataStream* stream);

    // Whether a wrapper of the type's family exists now (for tests and diagnostics).
    bool HasDecoder(uint8_t frameType) const;

    // Handed to the H.264 wrapper when it is made; false in this system.
    bool restartCodec = false;

    // Codec families by frame type; Count for types without a codec.
    enum class Family { Jpeg, Irta, Mpeg4, H263, H264, Mpeg2, Count };
    static Family FamilyOf(uint8_t frameType);
    // Whether a frame of this type can start a stream (a run, or a recording that does not
    // continue the one before): a key picture of its codec, or a JPEG picture. The frame type
    // alone tells: not every recorder sets the header's key-frame bit. False for types without
    // a codec.
    static bool StandsAlone(uint8_t frameType);

    // The doubling and rotation that follow a successful decode (exposed for tests).
    static bool PostProcess(TQelBitmap* decoded, TQelBitmap* out, int32_t rotation, bool doubleFields,
                            bool doubleLines);

private:
    struct Outcome {
        int pictures = 0;       // pictures the decoder gave out (the target holds the latest)
        bool converted = false; // the latest is in the target
        bool accepted = true;   // the decoder took the payload in
        double time = 0.0;      // the record time the latest carries
        bool damaged = false;   // the decoder found the payload damaged
        bool pictureDamaged = false;   // the decoder flagged a picture that came as concealed in part
        std::vector<double> droppedLeading;   // the times of the leading pictures the wrapper dropped
    };
    Outcome DecodeInto(TVideoDataStream* stream, uint8_t frameType, TQelBitmap* target, int32_t jpegScale,
                       TJpegInfo* jpegInfo, double time);
    Outcome DrainInto(TQelBitmap* target);
    // What the H.264 wrapper's last call gave.
    Outcome H264Outcome(bool converted) const;
    // What a framework wrapper's last call gave.
    static Outcome FrameworkOutcome(const TFrameworkDecoderWrapper& wrapper, bool decoded);
    // One picture of a record that holds several into its decoder (H.264: an access unit, the
    // first with the record's parameter-set prefix; MPEG-2, MPEG-4: a picture with its headers).
    Outcome FeedUnit(Family family, const uint8_t* data, int32_t size, TQelBitmap* target, double time);
    // What the H.264 decoder left unread of the unit of `size` bytes just fed: put in, the
    // pictures it gives collected, so that the rest of the unit goes in before the next unit
    // whatever the decoder's threads. True when the decoder took any of it in.
    bool FeedLeft(Family family, int64_t size);
    // A picture came out of the decoder into target: it waits, post-processed, in the order.
    void Collect(const Outcome& outcome, std::unique_ptr<TQelBitmap> target);

    struct Wrappers;   // one slot per codec family
    Family active = Family::Count;   // the family of the last record fed
    std::unique_ptr<TQelBitmap> scratch;
    std::unique_ptr<Wrappers> wrappers;
    std::unique_ptr<TPictureOrder> order;
    std::unique_ptr<TQelBitmap> handOut;   // DecodeAt's and Drain's picture before its copy
    bool finished = false;                 // drained, and no record went in since
    bool damaged = false;                  // the record last fed was found damaged
    int late = 0;                          // pictures not shown: their records were given up
    std::vector<TDamagedRecord> damagedRecords;   // since the last Feed or Finish began
    // `fedAt`: the order's count of the record (of a mark: of the records fed before it).
    void NoteDamaged(const TDamagedRecord& record, int64_t fedAt);
    // Damaged records and the caller's marks not yet due, in the order fed (a mark before the
    // record fed right after it).
    struct Pending {
        int64_t fedAt;
        TDamagedRecord record;
    };
    std::deque<Pending> pending;
    // Moves the pending damaged records and marks that came due into damagedRecords.
    void HandOverDue();
    struct Probes;     // per codec family: its stream headers, and what its records hold
    std::unique_ptr<Probes> probes;
    // A family whose stream headers changed: its wrapper is made anew before its next record.
    Family renewing = Family::Count;
    void Renew();
};
