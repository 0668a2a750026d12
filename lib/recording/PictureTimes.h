#pragma once
// When the pictures of one recording are shown, from the times its records carry. A wrong time
// decides where a picture is shown, never whether it is decoded: every record keeps its
// picture, and this stage only says at what time.
//
// - Times in order are kept as they are; a step forward stays a gap, but for one of an hour
//   (within the continuation bound): the clock stepped forward, as at the start of daylight
//   saving, and it is taken out like a step back. The bound is that of the spacing where the
//   step happens, measured on the pictures on either side of it, never on the interval judged:
//   with a record alone on each side, UnknownIntervalBound, and the hour alone is taken out.
// - Times in display order (a B record stamped earlier than the anchor stored ahead of it, as
//   RTP time stamps give) are kept too: the front-end shows the pictures, in display order, at
//   the fed times in ascending order. Such a record lies above the times before its anchor,
//   and records above the anchor follow within the reorder window.
// - A clock that steps back (the records after the step stay below the times before it) is
//   taken out: the records after the step follow those before it at the spacing there (that
//   of the pictures shown just before it), and the step is reported. With display-order
//   stamps the step may fall on a B picture, so the records stored around it are stamped on
//   both sides of it: the step is measured from the last picture shown before it to the first
//   shown after it, within the reorder window.
// - A clock reset (a step back of more than ResetStep, to 2000-01-01 say) is taken out as any
//   step back; a record back past the time reached before it is the clock set right, and the
//   pictures from it on are shown at their own times again (a step forward taken out).
// - A time that cannot be believed is out of order: not a date (not a number, infinite, 30
//   December 1899 or earlier), a lone record far ahead of or behind its neighbours, one or two
//   records at an end far from the rest (the record next to them lying with it), or a time
//   repeated. Its picture is
//   shown at a time from its neighbours (between them, or at the spacing beyond the last one),
//   so it has no say over the recording's span. Records with no date after one with a date (a
//   clock reset to 0) follow the picture shown last at the spacing there, as after a reset to
//   2000, and the next record with a date is the clock set right: at its own time.
// - A recording none of whose times can be believed shows its pictures DefaultSpacing apart
//   from 0; the caller places them.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace PictureTimes {

// Days between pictures where a recording shows no spacing of its own (25 a second).
constexpr double DefaultSpacing = 40.0 / 86400000.0;
// Records after a step back within which display-order stamps come back above the anchor.
constexpr int ReorderWindow = 16;
// The step of the clock between standard and daylight saving time.
constexpr double HourStep = 1.0 / 24;
// How far a picture may lie from one usual interval after the one before it and still follow
// it: three of the usual intervals, or half as much again as the longest.
constexpr double ContinuationIntervals = 3.0;
constexpr double ContinuationLongest = 1.5;
constexpr double ContinuationBound(double spacing, double longest)
{
    return std::max(ContinuationIntervals * spacing, ContinuationLongest * longest);
}
// The same where no interval is known (single records): 3 s.
constexpr double UnknownIntervalBound = 3000.0 / 86400000.0;
// A step back longer than this is no correction of the clock but a reset of it (to
// 2000-01-01 after a lost clock battery, say), which is set right later.
constexpr double ResetStep = 1.0;

enum class TOutOfOrder : uint8_t {
    None,
    NotADate,   // not a number, infinite, 30 December 1899 or earlier
    Ahead,      // far after its neighbours
    Behind,     // far before its neighbours
    Repeated,   // the time of the record before it
};

struct TClockStep {
    int record;       // the first record after the step (its place among the given times)
    double size;      // days taken out: added to the times from the record on; negative where
                      // the clock stepped forward
};

// A record whose own time was not taken.
struct TOutOfOrderRecord {
    int record;
    TOutOfOrder why;
    double by;   // days its time lies after (positive) or before the time it is shown at, the
                 // steps taken out before it aside; 0 for NotADate and Repeated
};

struct TShownTimes {
    std::vector<double> shown;                  // one for each given time
    std::vector<TOutOfOrderRecord> outOfOrder;  // in order
    std::vector<TClockStep> steps;              // steps taken out, in order
    double spacing = DefaultSpacing;       // the recording's usual time between pictures
    double largestStep = 0;                // the longest time between neighbouring pictures, gaps aside
    double first = 0;                      // the earliest and latest shown time
    double last = 0;
    bool anyTime = false;                  // some time could be believed
};

// How far display-order stamps dip below the time reached, in pictures, and whether the
// recordings showed it (enough runs of B pictures, or enough records to show they have none).
struct TReach {
    double pictures = ReorderWindow + 1.5;
    bool learned = false;
};

// The reach the recordings show together (each recording's dips measured at its own spacing):
// a camera's files, each too short to show three runs, show them between them.
TReach ReachOf(const std::vector<const std::vector<double>*>& recordings);

// The times the records' pictures are shown at, for the records' own times in stored order.
// places: where each record stands in its recording (ascending), where records that cannot be
// shown fell out between them; empty for 0, 1, 2, ... known: the reach the recordings around
// it show, taken where this one is too short to show its own.
TShownTimes Shown(const std::vector<double>& times, const std::vector<int>& places = {}, TReach known = {});

// The steps of the clock taken out at or before the record at `at` (steps in order), added up:
// a record's own time plus these tells the two instants of a repeated hour apart.
double StepsBefore(const std::vector<TClockStep>& steps, int at);

} // namespace PictureTimes
