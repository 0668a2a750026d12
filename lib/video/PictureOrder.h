#pragma once
// Settles when each decoded picture is shown. Every record goes into the decoder with its own
// time, and every picture comes out carrying the time of the record that coded it. Pictures
// come in display order and are shown at their records' times in ascending order: a B picture
// shown before the anchor coded ahead of it takes the earlier time, and the anchor later the B
// picture's. So a picture is released only when no picture still to come can take an earlier
// time, i.e. no record fed before it that is still inside the decoder has an earlier time,
// save one whose picture the decoder holds (Kept): its picture will come, so its slot is known,
// and the picture takes it at once, leaving its own for it, rather than wait decoded for it.
//
// A record that never gives a picture (damaged, or dropped by the decoder before a key picture)
// is given up when the decoder refuses it, when the decoder is emptied, or once more pictures of
// records fed after it have come than its stream may show before a picture coded ahead of them
// (`reorder`: the longest run of B pictures behind their anchor: only pictures shown after it
// count, where the stream tells where each stands in display order, for a stream may hold a
// picture behind any number of pictures shown before it; but no more than `RecentRecords`
// pictures, so that a record never gives nothing is not waited for without end), or, where the decoder holds
// one anchor back however many B pictures follow it (MPEG-2, MPEG-4), once a picture came of a
// record fed at or after the first anchor fed after it: every picture shown before that one was
// coded ahead of that anchor. Those pictures are counted, not the records fed: how many records
// a decoder takes in before a picture comes out (its buffer, which a stream without a reorder
// hint fills before anything goes out, and its threads' lag) changes
// when pictures come, never which of them come before another, so a record is given up at the
// same place in the pictures whatever the decoder holds and at every processor count. Its time
// goes with it: in display order the pictures after it take their own times. One exception: the
// first picture of a series (after the decoder was emptied) is a key picture, and a record that
// went in after it and before it came and gives nothing is one of its open GOP's leading B
// pictures, which a decoder starting afresh drops: its picture would have been shown before the
// key picture. Its slot then stays in the order and shows the picture before, and the key
// picture waits until every such record gave its own or was given up: it is never shown in the
// slots of pictures before it that could not be decoded. Elsewhere the window tells little: a
// decoder may give a picture out a few records after it could, so the window also holds pictures
// shown after it, and keeping the picture back for them would hold pictures for no gain. A
// decoder whose output lags by a count of its own (its threads) puts any record into that
// window, a damaged one that gives nothing too: where the decoder names the leading pictures it
// drops (Dropped), those alone keep their slots, and the order does not depend on the lag.
//
// A record that holds no picture of its own never waits: one of headers alone, or the second
// field of a field pair, whose picture comes with the first field's time (the second field's
// time, should the decoder stamp the pair with it, finds the first field's record). A damaged
// record whose data runs over the next records' may give their pictures too, and a damaged pair
// may come out as two pictures: a picture after the first of its record takes no slot of its
// own, nor does one whose record was given up or whose time no record has; it is shown with the
// picture before it in display order, so it moves no other picture, whatever the decoder held
// when it came.
//
// Where the stream reorders no deeper than a known bound (H.264), a picture that would be shown
// further than that many slots from its own record's is out of place (a decoder that lost a key
// picture may give the pictures after it in among those before it): it is not shown, its own slot
// shows the picture before, and every other picture keeps its slot. Only after damage, though:
// the distance alone proves nothing, since a whole stream may hold an anchor behind more
// pictures shown before it than the bound, and a time repeated or set back by a picture shifts
// the count of slots. The damage is the stream's since the decoder was last emptied, before the
// picture, told alike at every processor count: a record given up (not an open GOP's leading
// picture after a start afresh) or a picture its decoder flagged damaged (Damaged), before the
// picture came out, itself included; a record refused, fed before its own; a key picture the
// stream lost (KeyLost), whose series' pictures are out of place wherever they come before a
// picture of an earlier series, however near their slots, where no picture came flagged damaged
// (a decoder that flags damage gives them where it shows them); or any of those at a
// record whose time lies before the slot it would take (each such record has given its picture
// or been given up once the picture is settled). Damage ends at an IDR picture: a picture of a
// later series than every record with damage, where the stream tells them, is in place. A picture whose record was given up before it
// came (`late`) follows damage already: its record gave nothing in time.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "lib/video/PictureKindProbe.h"
#include "lib/video/QelBitmap.h"

// What a record hands on to the picture it codes.
struct TRecordTraits {
    double time = 0.0;
    int32_t rotation = 0;
    bool doubleFields = false;
    bool doubleLines = false;
    int tag = 0;   // the caller's own mark (the conversion: which recording)
    int64_t record = -1;   // the order's count of the record (set by Came)
    int number = -1;       // the caller's number of the record (the conversion: its place in its index)
    int64_t slot = -1;     // the order's count of the records that take a slot on screen (set by Fed)
    // The earliest time of the records to be fed after it (the caller's plan): a record fed later
    // may be shown before a picture that came already, where the times are display order's and
    // the decoder does not hold the picture back (no reordering, or a step back of the clock
    // kept). The picture waits for it, so that which picture takes which time does not depend on
    // how late the decoder gives pictures out.
    double later = std::numeric_limits<double>::infinity();
    // Whether the picture takes its record's slot (set by Came): not where that record's picture
    // came already, nor for a picture no record fed carries.
    bool ownSlot = true;
    // Its record was given up before it came, and pictures of later records came after that
    // (set by Came): its slot has passed, and it is not shown, as a record given up shows
    // nothing. One that comes right as its record is given up (a run of B pictures one longer
    // than the stream is taken to reorder), or in a stream that may reorder deeper than it is
    // taken to (SetReorderBounded), is shown with the picture before it.
    bool late = false;
    // The series (from one IDR picture to the next) of its record's picture, where the stream
    // tells it (set by Came); -1 where not.
    int64_t series = -1;
    // Its slot went to a picture before it in display order while the decoder held it (Kept):
    // its picture takes the slot that picture left.
    bool slotLent = false;
};

class TPictureOrder {
public:
    // reorder: the most pictures of later records a picture may follow on screen.
    explicit TPictureOrder(int reorder) : reorder(reorder) {}

    void SetReorder(int pictures) { reorder = pictures; }
    // Whether the decoder holds one anchor back, however many B pictures follow it: records are
    // then given up by the anchors fed after them (`reorder` only bounds how many pictures a
    // record is waited for).
    void SetAnchorHeld(bool held) { anchorHeld = held; }
    // Whether the stream can reorder no deeper than `reorder` (the H.264 picture buffer's 16
    // frames): then a picture that comes well after its record was given up is late
    // (TRecordTraits), and one that would take a slot more than `reorder` slots from its own
    // record's after damage is out of place (TakeOutOfPlace).
    void SetReorderBounded(bool bounded) { reorderBounded = bounded; }
    // A record went into the decoder; kind: what it holds for the screen; anchor: it begins with
    // an anchor picture; shown: where its picture stands in display order, where the stream
    // tells it (H.264).
    void Fed(const TRecordTraits& record, TPictureKind kind = TPictureKind::Own, bool anchor = false,
             std::optional<TShownOrder> shown = std::nullopt);
    // The record just fed was refused: no picture will come of it.
    void Refused();
    // The decoder took the anchor record just fed in whole and holds its picture: taking it, the
    // decoder gave out a picture of an earlier record (as one that holds one anchor back does as
    // the next comes). Its picture will come, so its slot is known: a picture before it in
    // display order may take it at once, rather than wait decoded until it came.
    void Kept();
    // The record just fed begins a series whose key picture the stream lost (its pictures are
    // coded on it): damage, and a picture of that series that comes before pictures of the
    // series before it is out of place (TakeOutOfPlace).
    void KeyLost();
    // A picture carrying this record time came flagged by its decoder as damaged (told before it
    // is held): from it on, pictures may be out of place.
    void Damaged(double time);
    // Whether the decoder names the pictures it drops before the first picture of a series
    // (Dropped); then only those keep slots before that picture.
    void SetDropsNamed(bool named) { dropsNamed = named; }
    // The decoder dropped the picture of the record with this time, shown before the first
    // picture of the series still to come (an open GOP's leading picture after a start afresh):
    // its slot stays, showing the picture before.
    void Dropped(double time);
    // A picture came out carrying this record time: the record it belongs to, taken off the
    // records waiting; else the latest of the records fed last with that time, whose picture
    // came already (a damaged record that holds more than one picture gives each of them),
    // without a slot of its own, or that was given up (`late`). Where no record fed since the
    // decoder was last emptied, among the last `RecentRecords`, has that time: the record of
    // the picture that came before it (else the oldest waiting), without a slot of its own, so
    // that which record it goes with does not depend on how late the decoder gives it out.
    // Nothing when no record was ever fed.
    std::optional<TRecordTraits> Came(double time);
    // The picture that came, ready to be shown; `traits` is its record's. One without a slot of
    // its own (`ownSlot` false) is shown right after the picture before it in display order, at
    // that picture's time, whether that one went out already or not: it moves no other picture,
    // so the times do not depend on how late the decoder gives pictures out. The first picture
    // since the decoder was emptied takes its record's time all the same.
    void Hold(std::unique_ptr<TQelBitmap> picture, const TRecordTraits& traits);
    // The decoder is being emptied: the pictures that come now were driven out by no record.
    void Draining() { draining = true; }
    // The decoder holds nothing any more: records that gave nothing are given up.
    void Emptied();

    // The next picture whose time is settled: exchanged with `picture` (which the order keeps
    // for reuse), with the time it is shown at and its record's traits, save the tag: that is
    // the tag of the record whose time it is shown at (what else happened at that instant, the
    // analytics, belongs to that record's recording).
    bool Next(std::unique_ptr<TQelBitmap>& picture, double& shownAt, TRecordTraits& traits);
    // The slots right before the picture Next gave out last that show the picture before it:
    // records whose pictures could not be decoded (an open GOP's leading pictures after a start
    // afresh).
    int EmptyBeforeLast() const { return emptyBeforeLast; }
    // Pictures not shown since the last call because they would have been shown further from
    // their records' slots than the stream reorders, after damage: a decoder that lost a stream's key picture
    // may give the pictures after it with the order of the pictures before it, in among them.
    // Shown, each would push every picture after it off its slot.
    int TakeOutOfPlace() { return std::exchange(outOfPlace, 0); }
    // A bitmap to decode into: one handed back through Next, or a new one.
    std::unique_ptr<TQelBitmap> Spare();
    void GiveBack(std::unique_ptr<TQelBitmap> bitmap);

    bool Waiting() const { return !waiting.empty() || !held.empty(); }
    // The most decoded pictures held at once so far, waiting for their slots.
    size_t MostHeld() const { return mostHeld; }
    // Records fed so far, and whether any of the first `fed` still waits for its picture.
    int64_t FedCount() const { return fedCount; }
    bool WaitsBefore(int64_t fed) const { return !waiting.empty() && waiting.front().fedAt < fed; }
    // The smallest tag still waiting or held (for the caller to release what it keeps per tag).
    std::optional<int> OldestTag() const;

private:
    struct Waiting_ {
        TRecordTraits traits;
        int64_t fedAt;
        std::optional<double> secondField;   // the time of its pair's second field
        int overtaken = 0;                   // pictures of records fed after it that came
        int overtakenShownAfter = 0;         // ... that are shown after it, or may be
        std::optional<TShownOrder> shown {};
        int64_t nextAnchor = -1;             // the first record fed after it that began with an anchor
        bool passed = false;                 // a picture of that record or a later one came
        bool givenUp = false;                // (among the recent records) it gave nothing in time
        int passedSince = 0;                 // ... and pictures of later records came after that
        bool kept = false;                   // the decoder holds its picture (Kept)
        bool lent = false;                   // ... and a picture before it took its slot
        bool Carries(double time) const { return traits.time == time || secondField == time; }
    };
    struct Held {
        std::unique_ptr<TQelBitmap> picture;
        TRecordTraits traits;
        // The count of the record whose going in drove the picture out (one past the last
        // record when the decoder was being emptied): that record comes after it on screen.
        int64_t cameAt;
        bool opensSeries;     // the first picture since the decoder was emptied
        int emptyBefore = 0;  // slots right before it whose pictures could not be decoded
        bool sharesSlot = false;   // shown at the time of the picture before it
        bool afterDamage = false;  // the stream showed damage before it came (FrontOutOfPlace)
        // A record that went in after this picture, the first of its series, and before the one
        // that drove it out.
        bool Leads(const Waiting_& w) const
        {
            return opensSeries && traits.record >= 0 && w.fedAt > traits.record && w.fedAt < cameAt;
        }
    };
    bool Settled() const;
    // The record whose slot the held picture first in display order may take before it came: the
    // earliest kept record whose slot is not lent yet, where that comes before every held slot.
    std::deque<Waiting_>::const_iterator Lender() const;
    // A picture of the record fed at `fedAt` came: it overtook the records fed before it.
    void Overtake(int64_t fedAt, std::optional<TShownOrder> shown);
    void GiveUpStale();
    void GiveUp(const Waiting_& record);

    int reorder;
    bool anchorHeld = false;
    bool reorderBounded = false;
    int64_t fedCount = 0;
    int64_t slotCount = 0;   // records fed that take a slot of their own
    int outOfPlace = 0;
    // Whether the held picture first in display order would be shown too far from its slot,
    // after damage.
    bool FrontOutOfPlace() const;
    // The damage the stream showed since the decoder was last emptied; forgotten as the next
    // record goes in after that.
    struct Damage {
        bool cameOut = false;   // a record given up, or a picture flagged damaged, so far
        // A picture flagged damaged so far: the decoder tells the damage itself, and gives
        // pictures coded on a lost key picture out where it shows them.
        int64_t firstRefused = std::numeric_limits<int64_t>::max();    // the count of the first record refused
        double earliest = std::numeric_limits<double>::infinity();    // the earliest time of a record with damage
        // The latest series a record with damage belongs to (the largest where one's is not told):
        // no picture of a later series is coded on it.
        int64_t series = std::numeric_limits<int64_t>::min();
        bool flagged = false;
        void At(double time, std::optional<TShownOrder> shown)
        {
            earliest = std::min(earliest, time);
            series = std::max(series, shown ? shown->series : std::numeric_limits<int64_t>::max());
        }
    };
    Damage damage;
    std::set<int64_t> keyLost;   // the series whose key picture the stream lost, since emptied
    bool damageEnds = false;   // the decoder was emptied: the next record begins a new series
    std::deque<Waiting_> waiting;   // in the order fed
    // The records fed last, whether their pictures came or not, for a record's further pictures.
    static constexpr size_t RecentRecords = 64;
    std::deque<Waiting_> recent;
    std::deque<Held> held;          // in display order
    // A slot on screen: its record's time, tag and count among the records with slots.
    struct Slot {
        double time;
        int tag;
        int64_t index;
        auto operator<=>(const Slot&) const = default;
    };
    // The times the held pictures are shown at, and the slots before them that show the
    // picture before.
    std::multiset<Slot> heldTimes;
    std::vector<std::unique_ptr<TQelBitmap>> spares;
    bool dropsNamed = false;
    // The slots of named dropped pictures, waiting for the first picture of their series.
    std::vector<Slot> droppedSlots;
    TRecordTraits lastFed;
    bool fedAny = false;
    double later = std::numeric_limits<double>::infinity();   // of the record fed last; +inf once emptied
    std::optional<TRecordTraits> lastCame;   // the record of the picture that came last, since emptied
    bool draining = false;
    bool seriesOpened = false;   // a picture came since the decoder was last emptied
    double lastShown = 0.0;
    int64_t lastSlot = -1;   // the slot the picture last released was shown in
    int lastTag = 0;   // the tag of the record whose time the picture last released is shown at
    bool shownAny = false;
    int emptyBeforeLast = 0;
    bool fedAnchor = false;     // the record fed last takes a slot and begins with an anchor
    bool cameEarlier = false;   // since then, a picture of a record fed before it came
    size_t mostHeld = 0;
};
