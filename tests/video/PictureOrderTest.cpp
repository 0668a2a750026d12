// When each decoded picture is shown: every picture carries its own record's time, and the
// pictures in display order are shown at those times in ascending order, whatever records
// gave nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/video/PictureOrder.h"

namespace {

// 'f' a record fed (time), 's' a record of a field pair's second field fed, 'h' a record of
// headers alone fed, 'r' that record refused, 'c' a picture came carrying a record time,
// 'd' the decoder is being emptied (what comes now was driven out by no record), 'e' it is empty,
// 'x' the decoder dropped the picture of a record time as one leading its series' first picture,
// 'k' a picture came with more to come before the front-end asks for pictures (as while it
// empties the decoder), 'u' a picture came carrying a time no record fed has (it goes with the
// record of the picture before it, with no slot of its own), 'z' a picture came that its decoder
// flagged damaged.
struct Step {
    char what;
    double time;
};

struct Case {
    std::string name;
    int reorder;   // the most pictures of later records a picture may follow
    std::vector<Step> steps;
    std::vector<double> shown;   // the times the pictures are shown at, in the order released
    std::vector<int> tags;       // and the tag of the record whose time each is shown at
    bool dropsNamed = false;     // the decoder names the leading pictures it drops
    // For each picture released, the slots right before it that show the picture before (where
    // given): records fed before the first picture of a series and dropped are not among them.
    std::vector<int> emptyBefore = {};
    int outOfPlace = 0;   // pictures not shown, given further from their slots than the stream reorders
};

// Records at 1 (a key picture), 2 (an anchor) and 3 to 18 (16 B pictures shown before it), each
// picture coming as its record goes in, then the next anchor's record at 17.5 (the clock set back
// by a little more than a picture), as it goes in driving the first anchor out; the decoder
// emptied. `lost`: a record fed first gives nothing.
std::vector<Step> AnchorSeventeenLate(bool lost)
{
    std::vector<Step> steps;
    if (lost)
        steps.push_back({'f', 0.5});
    steps.insert(steps.end(), {{'f', 1}, {'c', 1}, {'f', 2}});
    for (double t = 3; t <= 18; ++t)
        steps.insert(steps.end(), {{'f', t}, {'c', t}});
    steps.insert(steps.end(), {{'f', 17.5}, {'c', 2}, {'d', 0}, {'c', 17.5}, {'e', 0}});
    return steps;
}

TEST(PictureOrder, PicturesAreShownAtTheirRecordsTimesInAscendingOrder)
{
    // Decode order I P B B P B B with records at 1..7: the pictures come in display order
    // carrying their records' times 1 3 4 2 6 7 5, and are shown at 1..7.
    const std::vector<Step> reordered = {{'f', 1}, {'f', 2}, {'c', 1}, {'f', 3}, {'c', 3}, {'f', 4}, {'c', 4},
                                         {'f', 5}, {'c', 2}, {'f', 6}, {'c', 6}, {'f', 7}, {'c', 7}, {'c', 5},
                                         {'e', 0}};
    const Case cases[] = {
        {"no delay", 1, {{'f', 1}, {'c', 1}, {'f', 2}, {'c', 2}, {'f', 3}, {'c', 3}}, {1, 2, 3}, {1, 2, 3}},
        {"a record without picture shifts nothing", 1,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'f', 3}, {'c', 3}, {'f', 4}, {'c', 4}}, {1, 3, 4}, {1, 3, 4}},
        {"B pictures reordered", 8, reordered, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
        // The B picture at 3 is damaged and gives nothing: the anchor it preceded keeps its own
        // slot once the record is given up, and every later picture keeps its own.
        {"a lost B picture moves no later picture", 2,
         {{'f', 1}, {'f', 2}, {'c', 1}, {'f', 3}, {'f', 4}, {'c', 4}, {'f', 5}, {'c', 2}, {'f', 6}, {'c', 6},
          {'f', 7}, {'c', 7}, {'c', 5}, {'e', 0}},
         {1, 2, 4, 5, 6, 7}, {1, 2, 4, 5, 6, 7}},
        {"a refused record is given up at once", 8,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'r', 0}, {'f', 3}, {'c', 3}}, {1, 3}, {1, 3}},
        {"records dropped before the first key picture", 4,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'c', 3}, {'f', 4}, {'c', 4}, {'f', 5}, {'c', 5}, {'f', 6}, {'c', 6},
          {'f', 7}, {'c', 7}},
         {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}, false, {0, 0, 0, 0, 0}},
        {"emptied: what waits is released", 8, {{'f', 1}, {'f', 2}, {'c', 2}, {'e', 0}}, {2}, {2}},
        // A stream started afresh at the key picture of an open GOP, stored I B B P B B P with
        // records at 1..7: the two B pictures before the key picture on screen cannot be
        // decoded. Display order B B I B B P P takes 1..7; the slots 1 and 2 show the picture
        // before, the key picture its own slot 3.
        {"an open GOP's undecodable leading B pictures keep their slots", 8,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'c', 1}, {'f', 5}, {'c', 5}, {'f', 6}, {'c', 6}, {'f', 7},
          {'c', 4}, {'d', 0}, {'c', 7}, {'e', 0}},
         {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}, false, {2, 0, 0, 0, 0}},
        // The same with records stamped in display order (I 3, B 1, B 2, P 6, B 4, B 5, P 7).
        {"an open GOP stamped in display order", 8,
         {{'f', 3}, {'f', 1}, {'f', 2}, {'f', 6}, {'c', 3}, {'f', 4}, {'c', 4}, {'f', 5}, {'c', 5}, {'f', 7},
          {'c', 6}, {'d', 0}, {'c', 7}, {'e', 0}},
         {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}},
        // A decoder that gives the key picture out a record later still (H.264's output delay):
        // stored I B B P B B P B at 1..8, display B B I B B P B P.
        {"an open GOP through a decoder with a longer delay", 18,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'c', 1}, {'f', 6}, {'c', 5}, {'f', 7}, {'c', 6},
          {'f', 8}, {'c', 4}, {'d', 0}, {'c', 8}, {'c', 7}, {'e', 0}},
         {3, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 7, 8}},
        // The B pictures given up once more pictures of later records came than the stream
        // reorders, while later pictures still come.
        {"leading B pictures given up while the stream goes on", 3,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'c', 1}, {'f', 5}, {'c', 5}, {'f', 6}, {'c', 6}, {'f', 7},
          {'c', 4}, {'f', 8}, {'c', 8}, {'f', 9}, {'c', 9}, {'f', 10}, {'c', 7}, {'d', 0}, {'c', 10}, {'e', 0}},
         {3, 4, 5, 6, 7, 8, 9, 10}, {3, 4, 5, 6, 7, 8, 9, 10}},
        // An anchor behind a run of three B pictures (stored I P B B B P B B B at 1..9), through a
        // decoder that gives each picture out five records late (a full buffer): the anchor's
        // picture comes eight records after its own, once the three B pictures came, and keeps
        // its place; so does the second anchor's, which comes as the decoder is emptied.
        {"an anchor waits for its run of B pictures however late the decoder gives it", 3,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'f', 6}, {'c', 1}, {'f', 7}, {'c', 3}, {'f', 8},
          {'c', 4}, {'f', 9}, {'c', 5}, {'d', 0}, {'c', 2}, {'c', 7}, {'c', 8}, {'c', 9}, {'c', 6}, {'e', 0}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // A damaged record (3) whose picture the decoder gives out after those of records 4 and 5
        // keeps its place whether the decoder gives pictures out at once or three records late
        // (its threads): what it may still give is told by the pictures that came, not by the
        // records that went in.
        {"a late picture keeps its place through a decoder without lag", 2,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'c', 2}, {'f', 3}, {'f', 4}, {'c', 4}, {'f', 5}, {'c', 5}, {'f', 6},
          {'c', 3}, {'c', 6}, {'f', 7}, {'c', 7}},
         {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
        {"a late picture keeps its place through a decoder that lags", 2,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'c', 1}, {'f', 5}, {'c', 2}, {'f', 6}, {'c', 4}, {'f', 7},
          {'c', 5}, {'d', 0}, {'c', 3}, {'c', 6}, {'c', 7}, {'e', 0}},
         {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
        // One record per field: a pair is one picture at its first field's time, whichever
        // field's time the decoder stamps it with, and the second field keeps no slot.
        {"field pairs stamped with the first field's time", 8,
         {{'f', 1}, {'s', 2}, {'f', 3}, {'c', 1}, {'s', 4}, {'f', 5}, {'c', 3}, {'s', 6}, {'d', 0}, {'c', 5},
          {'e', 0}},
         {1, 3, 5}, {1, 3, 5}},
        {"field pairs stamped with the second field's time", 8,
         {{'f', 1}, {'s', 2}, {'f', 3}, {'c', 2}, {'s', 4}, {'f', 5}, {'c', 4}, {'s', 6}, {'d', 0}, {'c', 6},
          {'e', 0}},
         {1, 3, 5}, {1, 3, 5}},
        // Field pairs reordered: stored I I P P B B (field records 1..6), display I B P.
        {"reordered field pairs", 8,
         {{'f', 1}, {'s', 2}, {'f', 3}, {'s', 4}, {'c', 1}, {'f', 5}, {'s', 6}, {'c', 5}, {'d', 0}, {'c', 3},
          {'e', 0}},
         {1, 3, 5}, {1, 3, 5}},
        // A damaged record that holds the next record's picture too gives both pictures, each
        // its own (the second takes the first's place); the next record's own comes at its time.
        {"a record that gives two pictures", 8,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'c', 1}, {'c', 2}, {'f', 3}, {'c', 3}}, {1, 1, 2, 3}, {1, 1, 2, 3}},
        {"a record of headers alone keeps no slot", 8,
         {{'f', 1}, {'f', 2}, {'h', 3}, {'c', 1}, {'f', 4}, {'c', 4}, {'d', 0}, {'c', 2}, {'e', 0}},
         {1, 2, 4}, {1, 2, 4}},
        // A decoder that names the leading pictures it drops, with an output lag of its own
        // (threads): a record after the first picture that gives nothing (a damaged one) keeps no
        // slot before it, however late the picture comes; the picture stays up over its slot.
        {"a record that gives nothing, through a lagging decoder that names its drops", 18,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'c', 1}, {'f', 4}, {'c', 3}, {'f', 5}, {'c', 4}, {'d', 0}, {'c', 5},
          {'e', 0}},
         {1, 3, 4, 5}, {1, 3, 4, 5}, true},
        // The open GOP started afresh through it: stored I B B P B B P at 1..7, the B pictures
        // at 2 and 3 lead the key picture and are dropped, named; display B B I B B P P.
        {"named leading B pictures keep their slots", 18,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'x', 2}, {'x', 3}, {'c', 1}, {'f', 6}, {'c', 5},
          {'f', 7}, {'c', 6}, {'d', 0}, {'c', 4}, {'c', 7}, {'e', 0}},
         {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}, true, {2, 0, 0, 0, 0}},
        // A record whose picture came already gives another (a broken field pair), after the
        // pictures of two later records: it takes no slot, and is shown at the time of the
        // picture before it, however late the decoder gives the pictures out. Records 1 to 4;
        // display order 1 3 4 2, then record 3's again.
        {"a record's second picture through a decoder without lag", 8,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'f', 3}, {'c', 3}, {'f', 4}, {'c', 4}, {'c', 2}, {'c', 3}, {'e', 0}},
         {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4}},
        {"a record's second picture through a decoder that lags", 8,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'c', 1}, {'c', 3}, {'c', 4}, {'d', 0}, {'k', 2}, {'k', 3},
          {'e', 0}},
         {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4}},
        // A picture whose time no record has, after the pictures of later records: it too takes
        // no slot, whichever record went in last when it came.
        {"a picture of no record's time through a decoder without lag", 8,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'f', 3}, {'c', 3}, {'c', 2}, {'u', 9}, {'f', 4}, {'c', 4}, {'e', 0}},
         {1, 2, 3, 3, 4}, {1, 2, 3, 3, 4}},
        {"a picture of no record's time through a decoder that lags", 8,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'c', 1}, {'c', 3}, {'k', 2}, {'u', 9}, {'c', 4}, {'e', 0}},
         {1, 2, 3, 3, 4}, {1, 2, 3, 3, 4}},
        // A picture that comes after its record was given up (more pictures of later records
        // came than the stream reorders) and a picture after that is not shown: its slot has passed. So whether the
        // pictures come one a record or several in a row (a decoder emptied, its threads'
        // pictures).
        {"a picture of a record given up, one a record", 1,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'c', 2}, {'c', 3}, {'c', 4}, {'c', 1}, {'e', 0}},
         {2, 3, 4}, {2, 3, 4}, true},
        {"a picture of a record given up, in a row", 1,
         {{'f', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'d', 0}, {'k', 2}, {'k', 3}, {'k', 4}, {'k', 1}, {'e', 0}},
         {2, 3, 4}, {2, 3, 4}, true},
        // A lost key picture: the decoder gives a picture of the series after it (record 9,
        // flagged damaged: built on the lost picture) with the order of the pictures before it,
        // in among them. Shown, it would take record 3's slot, six from its own where the stream
        // reorders two: it is not shown, and its own slot shows the picture before, so every
        // other picture keeps its slot.
        {"a damaged picture given far before its slot", 2,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'c', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'f', 6}, {'f', 7}, {'f', 8},
          {'f', 9}, {'z', 9}, {'c', 3}, {'c', 4}, {'c', 5}, {'c', 6}, {'c', 7}, {'c', 8}, {'f', 10}, {'c', 10}},
         {1, 2, 3, 4, 5, 6, 7, 8, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 10}, false, {}, 1},
        // The same picture undamaged after a record the decoder refused (fed before its own).
        {"after a refused record: a picture given far before its slot is hidden", 2,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'c', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'f', 6}, {'f', 7}, {'f', 8},
          {'f', 8.5}, {'r', 0}, {'f', 9}, {'c', 9}, {'c', 3}, {'c', 4}, {'c', 5}, {'c', 6}, {'c', 7}, {'c', 8},
          {'f', 10}, {'c', 10}},
         {1, 2, 3, 4, 5, 6, 7, 8, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 10}, false, {}, 1},
        // The same picture flagged by nothing, in a stream where nothing gave way: shown where
        // it comes, in record 3's slot, and the pictures after it each in the slot after.
        {"undamaged: a picture given far before its slot is shown", 2,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'c', 2}, {'f', 3}, {'f', 4}, {'f', 5}, {'f', 6}, {'f', 7}, {'f', 8},
          {'f', 9}, {'c', 9}, {'c', 3}, {'c', 4}, {'c', 5}, {'c', 6}, {'c', 7}, {'c', 8}, {'f', 10}, {'c', 10}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // An anchor behind 16 pictures shown before it (records 1 the key picture, 2 the anchor,
        // 3 to 18 the B pictures), the next anchor's record set back to just before the last B
        // picture's: in ascending order of time the anchor takes that record's slot, 17 from its
        // own where the stream reorders 16. Nothing gave way: it is shown there.
        {"undamaged: a picture 17 slots late is shown", 16, AnchorSeventeenLate(false),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17.5, 18},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18}},
        // The same after a record that gave nothing (fed first, given up once 17 pictures of
        // later records came): the anchor is out of place, not shown, and the next anchor
        // takes the slot it would have.
        {"after a given-up record: a picture 17 slots late is hidden", 16, AnchorSeventeenLate(true),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17.5},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17}, false, {}, 1},
        // Two slots from its own, as far as the stream reorders: shown there.
        {"a picture given as far before its slot as the stream reorders", 2,
         {{'f', 1}, {'c', 1}, {'f', 2}, {'f', 3}, {'f', 4}, {'c', 4}, {'c', 2}, {'c', 3}, {'e', 0}},
         {1, 2, 3, 4}, {1, 2, 3, 4}},
        // Named drops with no picture after them in their series leave no slot behind.
        {"named drops that no picture follows", 18,
         {{'f', 1}, {'f', 9}, {'x', 9}, {'e', 0}, {'f', 3}, {'c', 3}, {'f', 4}, {'c', 4}},
         {3, 4}, {3, 4}, true},
    };
    for (const Case& c : cases) {
        TPictureOrder order(c.reorder);
        order.SetReorderBounded(true);
        order.SetDropsNamed(c.dropsNamed);
        std::vector<double> shown;
        std::vector<int> tags, emptyBefore;
        auto release = [&] {
            std::unique_ptr<TQelBitmap> picture;
            double at = 0;
            TRecordTraits traits;
            while (order.Next(picture, at, traits)) {
                shown.push_back(at);
                tags.push_back(traits.tag);
                emptyBefore.push_back(order.EmptyBeforeLast());
            }
        };
        for (const Step& s : c.steps) {
            switch (s.what) {
            case 'f': order.Fed({s.time, 0, false, false, static_cast<int>(s.time)}); break;
            case 's':
                order.Fed({s.time, 0, false, false, static_cast<int>(s.time)}, TPictureKind::SecondField);
                break;
            case 'h': order.Fed({s.time, 0, false, false, static_cast<int>(s.time)}, TPictureKind::None); break;
            case 'r': order.Refused(); break;
            case 'c':
            case 'k':
            case 'z': {
                const auto traits = order.Came(s.time);
                ASSERT_TRUE(traits) << c.name << " at " << s.time;
                if (s.what == 'z')
                    order.Damaged(s.time);
                // As the front-end does: a picture whose slot has passed is not shown.
                if (!traits->late)
                    order.Hold(order.Spare(), *traits);
                break;
            }
            case 'u': {
                const auto traits = order.Came(s.time);
                ASSERT_TRUE(traits && !traits->ownSlot) << c.name << " at " << s.time;
                order.Hold(order.Spare(), *traits);
                break;
            }
            case 'x': order.Dropped(s.time); break;
            case 'd': order.Draining(); break;
            case 'e': order.Emptied(); break;
            }
            // As the front-end does: once the pictures a record gave are in.
            if (s.what != 'f' && s.what != 's' && s.what != 'h' && s.what != 'k')
                release();
        }
        order.Emptied();
        release();
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(tags, c.tags) << c.name;
        EXPECT_EQ(order.TakeOutOfPlace(), c.outOfPlace) << c.name;
        if (!c.emptyBefore.empty()) {
            EXPECT_EQ(emptyBefore, c.emptyBefore) << c.name;
        }
    }
}

TEST(PictureOrder, APictureLaterThanOneShownIsShownAtOnce)
{
    // A record given up once pictures of two later records came, whose picture still comes: it
    // follows at the latest time shown.
    TPictureOrder order(1);
    order.Fed({1, 0, false, false, 1});
    order.Fed({2, 0, false, false, 2});
    order.Fed({3, 0, false, false, 3});
    order.Hold(order.Spare(), *order.Came(2));
    std::unique_ptr<TQelBitmap> picture;
    double at = 0;
    TRecordTraits traits;
    ASSERT_FALSE(order.Next(picture, at, traits));   // record 1 may still come
    order.Hold(order.Spare(), *order.Came(3));      // record 1 given up
    ASSERT_TRUE(order.Next(picture, at, traits));
    EXPECT_EQ(at, 2);
    ASSERT_TRUE(order.Next(picture, at, traits));
    EXPECT_EQ(at, 3);
    order.Hold(order.Spare(), {1, 0, false, false, 1});
    ASSERT_TRUE(order.Next(picture, at, traits));
    EXPECT_EQ(at, 3);
    EXPECT_EQ(traits.tag, 1);
}

TEST(PictureOrder, APictureThatSharesASlotKeepsItsTagInside)
{
    // Record 1 (tag 1) gives a second picture after its first went out, while record 2 (tag 2)
    // still waits: the second picture is shown with tag 1, so tag 1 is still inside.
    TPictureOrder order(8);
    order.Fed({1, 0, false, false, 1});
    order.Fed({2, 0, false, false, 2});
    order.Hold(order.Spare(), *order.Came(1));
    std::unique_ptr<TQelBitmap> picture;
    double at = 0;
    TRecordTraits traits;
    ASSERT_TRUE(order.Next(picture, at, traits));
    order.Hold(order.Spare(), *order.Came(1));
    EXPECT_EQ(order.OldestTag(), 1);
    ASSERT_TRUE(order.Next(picture, at, traits));
    EXPECT_EQ(at, 1);
    EXPECT_EQ(traits.tag, 1);
    EXPECT_EQ(order.OldestTag(), 2);
}

// Through a decoder that holds one anchor back, however many B pictures follow it: 'a' a record
// that begins with an anchor fed, 'f' one of a B picture, 'c' a picture came carrying a record
// time, 'd' the decoder is being emptied. Times are the pictures' places in display order. The
// pictures released as they come, before the decoder is emptied.
struct AnchorCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<double> shown;
};

// Stored order: an anchor, as it goes in the anchor before it coming out (where it came), then
// the B pictures shown before it, each coming as it goes in (save a lost one).
void Group(std::vector<Step>& steps, double anchor, double before, int bs, double lost = -1)
{
    steps.push_back({'a', anchor});
    if (before != lost)
        steps.push_back({'c', before});
    for (int b = 1; b <= bs; ++b) {
        const double time = before + b;
        steps.push_back({'f', time});
        if (time != lost)
            steps.push_back({'c', time});
    }
}

std::vector<double> Range(double from, double to, double without = -1)
{
    std::vector<double> times;
    for (double t = from; t <= to; ++t)
        if (t != without)
            times.push_back(t);
    return times;
}

TEST(PictureOrder, ARecordWaitsForTheNextAnchorsRunWhereTheDecoderHoldsOneAnchor)
{
    // Runs of 12 B pictures behind anchors at 1, 14, 27 and 40 (display times).
    const auto runs = [](double lost) {
        std::vector<Step> steps {{'a', 1}};
        Group(steps, 14, 1, 12, lost);
        Group(steps, 27, 14, 12, lost);
        Group(steps, 40, 27, 0, lost);
        return steps;
    };
    const AnchorCase cases[] = {
        // Each anchor comes as the next one goes in, after its run of 12.
        {"runs of 12 B pictures", runs(-1), Range(1, 27)},
        // The anchor at 14 is damaged and gives nothing: it is given up once the first picture of
        // the next anchor's run came, and the pictures behind it go out then, each at its time.
        {"a lost anchor", runs(14), Range(1, 27, 14)},
        // A lost B picture: given up once the next anchor's run shows it is past.
        {"a lost B picture", runs(5), Range(1, 27, 5)},
    };
    for (const AnchorCase& c : cases) {
        TPictureOrder order(64);
        order.SetAnchorHeld(true);
        std::vector<double> shown;
        for (const Step& s : c.steps) {
            const TRecordTraits record {s.time, 0, false, false, static_cast<int>(s.time)};
            if (s.what == 'a' || s.what == 'f') {
                order.Fed(record, TPictureKind::Own, s.what == 'a');
                continue;
            }
            const auto traits = order.Came(s.time);
            ASSERT_TRUE(traits) << c.name << " at " << s.time;
            order.Hold(order.Spare(), *traits);
            std::unique_ptr<TQelBitmap> picture;
            double at = 0;
            TRecordTraits out;
            while (order.Next(picture, at, out))
                shown.push_back(at);
        }
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

// Records stamped in stored order, one a picture: every group an anchor, then the run of B
// pictures shown before it. The decoder holds one anchor back and gives it out as it takes the
// next in, so it holds every anchor fed after the first: the B pictures take the slots of the
// anchors still inside it as they come, and wait decoded for nothing, however long the run.
// Without that word from the decoder (`kept` false) the run waits for its anchor, as it must
// where the anchor may give nothing.
TEST(PictureOrder, ARunOfBPicturesTakesTheSlotOfAnAnchorTheDecoderHolds)
{
    for (const bool kept : {true, false}) {
        for (int bs = 0; bs <= 16; ++bs) {
            TPictureOrder order(64);
            order.SetAnchorHeld(true);
            std::vector<double> shown;
            std::unique_ptr<TQelBitmap> picture;
            double at = 0;
            TRecordTraits out;
            const auto release = [&] {
                while (order.Next(picture, at, out))
                    shown.push_back(at);
            };
            const auto came = [&](double time) {
                const auto traits = order.Came(time);
                ASSERT_TRUE(traits);
                order.Hold(order.Spare(), *traits);
            };
            double t = 0;
            double anchor = -1;   // the record time of the anchor the decoder holds
            for (int group = 0; group < 4; ++group) {
                order.Fed({t, 0, false, false, static_cast<int>(t)}, TPictureKind::Own, true);
                if (anchor >= 0)
                    came(anchor);
                if (kept && anchor >= 0)
                    order.Kept();
                release();
                anchor = t++;
                for (int b = 0; b < (group == 0 ? 0 : bs); ++b, ++t) {
                    order.Fed({t, 0, false, false, static_cast<int>(t)});
                    came(t);
                    release();
                }
            }
            order.Draining();
            came(anchor);
            order.Emptied();
            release();
            EXPECT_EQ(shown, Range(0, t - 1)) << "B run " << bs << (kept ? ", kept" : "");
            const size_t bound = kept ? 1 : static_cast<size_t>(bs) + 1;
            EXPECT_EQ(order.MostHeld(), bound) << "B run " << bs << (kept ? ", kept" : "");
        }
    }
}

}  // namespace

namespace {

// Released at every step of a decoder without delay (each record's picture comes as it goes in):
// the times the pictures are shown at, each record fed with the earliest time of those after it.
std::vector<double> ShownWithoutDelay(const std::vector<double>& times, bool lookAhead)
{
    TPictureOrder order(1);
    std::vector<double> shown;
    std::unique_ptr<TQelBitmap> picture;
    for (size_t k = 0; k < times.size(); ++k) {
        TRecordTraits record {times[k], 0, false, false, static_cast<int>(k)};
        if (lookAhead && k + 1 < times.size())
            record.later = *std::min_element(times.begin() + static_cast<std::ptrdiff_t>(k) + 1, times.end());
        order.Fed(record);
        order.Hold(order.Spare(), *order.Came(times[k]));
        double at = 0;
        TRecordTraits traits;
        while (order.Next(picture, at, traits))
            shown.push_back(at);
    }
    order.Emptied();
    double at = 0;
    TRecordTraits traits;
    while (order.Next(picture, at, traits))
        shown.push_back(at);
    return shown;
}

} // namespace

// Times taken as they stand below the one before (a step back of the clock of less than two
// pictures, display order's dip): a decoder that gives each picture as its record goes in, as
// one thread does, would show the picture before the dip at its own time and the next one
// behind it. The picture waits for the record fed later with an earlier time, as a decoder
// whose threads lag gives it: the same times at every processor count.
TEST(PictureOrder, APictureWaitsForARecordToComeWithAnEarlierTime)
{
    const std::vector<double> times = {1, 2, 3, 4, 3.9, 5, 6};
    EXPECT_EQ(ShownWithoutDelay(times, true), (std::vector<double> {1, 2, 3, 3.9, 4, 5, 6}));
    // Without the look ahead, the fourth picture takes 4 and the fifth can only follow it there.
    EXPECT_EQ(ShownWithoutDelay(times, false), (std::vector<double> {1, 2, 3, 4, 4, 5, 6}));
}
