#pragma once
// Which chosen recording goes on from which as one stream: the links of the run's plan
// (RunPlan.h), from each recording's times near its ends and what its stream says there.
//
// - A link a -> b can be made where b's first record follows a's last on the recorder's clock
//   (same folder and codec, within the continuation bound, no record lost at the seam) and
//   b's stream does not say otherwise (StreamSeam.h: its first picture's number cannot come
//   next after a's last ones).
// - How well b follows a is measured on all the pictures near the seam, not on the two at it:
//   a's last pictures and b's first ones taken as one series at one interval, b's offset from
//   it. Arrival jitter averages out; a stream that goes on puts b on a's series, the other pass
//   of a repeated hour lies at its own phase. The offset counts in its own uncertainty, so a
//   jittered seam weighs less than a clean one; b's stream numbering the next picture counts
//   for it.
// - The links are chosen all at once: of all sets of links, one with the most links, and of
//   those the one whose files follow best. A link that another set makes as well as this one
//   is not made (nothing tells which file goes on): the file starts afresh at its first key
//   picture, and the plan names the rival.
// - The clock as it stands first; then, among the files left at the ends of rows, an hour back
//   (the end of daylight saving at a cut), then forward (its start); last, against the clock
//   (a recorder that set it back as it started the file), where b's stream goes on from a's
//   (StreamSeam::GoesOn) and from no other file's, nor another's from a's.
// - Files left out between two of a camera's files put a gap on the clock, and numbers that
//   come round (with every group of pictures where each begins with an IDR picture, or as
//   their fields wrap) go on across it as often as the files' lengths fit the period. A step
//   forward at a cut is a gap the clock shows, which another camera of the same settings
//   started later gives as well, however wide its numbers: no link is made across it as one
//   stream. Against the clock (b begins before a ends), or to no date, a link is made where
//   the numbers prove it (StreamSeam's Proven: no end counts afresh, and they come round no
//   sooner than every 1,024 pictures); numbers that only go on (Numbered) join a file that
//   overlaps the other on the clock (it begins before the other ends and ends after it begins:
//   the clock set back at the cut by less than the two files), which no file left out gives.
//   An hour forward at a cut is a gap the clock shows too: its times go on, the hour taken
//   out, but its stream starts afresh at its first key picture (`afresh`).
#include <limits>
#include <vector>

#include "app/RunPlan.h"

namespace RunLinks {

// Where a recording ends and begins on the recorder's own clock, from its times alone.
struct TClockEnds {
    double first = 0;            // its first record's time, as it stands and as shown alone
    double firstShown = 0;
    double firstEarliest = 0;    // the earliest among its first records (display order aside)
    std::vector<double> head;    // the times of its first records, before any step back
    std::vector<double> tail;    // ... of its last records, on the clock as it ends
    double last = 0;             // the latest time among its last records (display order aside)
    double beforeLast = -std::numeric_limits<double>::infinity();   // the latest before that one
    double lastStored = 0;       // its last record's own time (a step back at it stands alone)
    double spacing = 0;          // its usual interval; 0 for a single record
    double largestStep = 0;
    double earliest = 0;         // the earliest time its pictures are shown at, alone
    double spanFrom = 0;         // ... that time on the clock as it ends
    double spanTo = 0;           // the latest time its pictures are shown at, alone
    bool dated = false;
    // Its first and last pictures near the seams (SeamRun of them), times in ascending order;
    // the last on the clock as it ends.
    std::vector<double> headRun;
    std::vector<double> tailRun;
    // Its pictures as one series at one interval (least squares over their times in ascending
    // order), where they are one: sums for the folder's common interval.
    struct TSeries {
        double sxx = 0, sxt = 0, sse = 0;   // centred sums, in ms
        int n = 0;
    } series;
};

// Pictures at each end that measure how a file follows another.
constexpr size_t SeamRun = 200;

TClockEnds EndsOf(const RunPlan::TRecordingIndex& input, PictureTimes::TReach reach = {});

struct TLinks {
    std::vector<int> before;   // for each input: the one it goes on from; -1 none
    std::vector<int> after;    // ... the one that goes on from it
    // For each input: its times go on from `before`'s, but its stream starts afresh.
    std::vector<bool> afresh;
    std::vector<RunPlan::TUntold> untold;
};

// readable: the inputs with readable records; ends: for each input.
TLinks Link(const std::vector<RunPlan::TRecordingIndex>& inputs, const std::vector<TClockEnds>& ends,
            const std::vector<int>& readable);

} // namespace RunLinks
