#pragma once
// The run's timeline, planned from the chosen recordings' indexes before anything is decoded:
// the order the recordings are converted in, which of them goes on from the one before as one
// stream, and for every readable record the time its picture is shown at. The conversion loop
// reads, feeds, places and writes what the plan says; nothing of time is decided while it runs.
//
// - A recording whose first record continues the last record of another (same folder, same
//   codec family, within the continuation bound on the recorder's own clock, no record lost
//   between them, its stream's own numbering not against it) comes right after it and is
//   decoded as its continuation, whatever their first times: such recordings form a chain.
//   Which file continues which is chosen for all files at once, by how closely each follows
//   on all the pictures near the seam and by its stream's numbering (RunLinks.h); where two
//   choices do equally well, neither link is made and the file starts afresh. The clock as it
//   stands first; then an hour back or forward at the cut (the end and the start of daylight
//   saving; forward, the times alone go on); last, where the clock was set back at the cut (or
//   to no date) and the stream's numbers go on beyond chance (its step is then the picture
//   times', as inside one file); never across a step forward. The chains go in the
//   order of their first times (of the repeated hour's two passes, the one that begins first:
//   the files do not tell which came first); recordings with no time to go by come last, in
//   the order given.
// - The times of a chain are judged as one recording (PictureTimes): a step back of the clock
//   taken out in one file carries into the files after it, and a lone record at a file's end
//   whose time lies among the next file's is a glitch of that record.
// - The run's time never goes back: a chain that begins at or before the time reached is
//   shown after it, at its own spacing.
// - A gap longer than GapBound between two pictures shown one after the other (inside a
//   recording, or between recordings) is not held: a recorder's clock reset to another year
//   would otherwise ask for years of one picture. The pictures after it follow those before at
//   the spacing of the recording after it. No plan asks for more frames than MaxFrames: where
//   the gaps within the bound would, the longest of them are cut to a frame as well.
//
// Lives beside the conversion loop: it is that loop's plan, built from what the recording
// reader gives (lib/recording) and what the stream's headers say at each file's ends
// (lib/video/StreamSeam.h, read before the plan is made), and nothing of the decoders.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/recording/PictureTimes.h"
#include "lib/video/StreamSeam.h"

namespace RunPlan {

// The longest gap between pictures the run holds: a day, longer than any pause a user would
// export, far shorter than a clock reset to another year.
constexpr double GapBound = 1.0;

// The most frames a plan asks for: the AVI's frame counts, and the run's, are 32-bit.
constexpr int64_t MaxFrames = std::numeric_limits<int32_t>::max();

// What the plan knows of one chosen recording: its index alone.
struct TRecordingIndex {
    std::string folder;
    int family = -1;              // the codec family of its first readable record; -1: none known
    int count = 0;                // entries of its index
    std::vector<int> records;     // the readable records (payload inside the data file), ascending
    std::vector<double> times;    // their own times
    StreamSeam::TEnds seam;       // what its stream says at its first and last records
};

// A link not made: `recording` may go on from `from`, but `rival` fits as well (a file that
// follows `from` as closely, or one that `recording` follows as closely; -1 none known), and
// nothing tells which; inputs by their places.
struct TUntold {
    int recording = -1;
    int from = -1;
    int rival = -1;
};

// A gap before a picture that the run does not hold.
struct TGap {
    int record = 0;        // the picture shown first after it (the place among its readable records)
    double length = 0;     // days between it and the picture shown before it
    bool between = false;  // that picture is of another recording: the recording begins after it
};

struct TPlannedRecording {
    int input = 0;                // its place among the inputs
    // Goes on from the recording before it in the plan as one stream; where false, its times
    // may still go on from it (an hour forward at a cut), its stream starting afresh.
    bool continues = false;
    std::vector<double> shown;    // for each readable record: the time its picture is shown at
    // Said of its own records (record: the place among its readable records).
    std::vector<PictureTimes::TClockStep> steps;
    std::vector<PictureTimes::TOutOfOrderRecord> outOfOrder;
    double behind = 0;            // > 0: it began this far before the time reached, and follows it
    std::vector<TGap> gaps;       // gaps not held before its pictures, in order
    bool anyTime = false;         // some time of its chain could be believed
    // Could go on from a recording as well as another does (TUntold): starts afresh instead.
    std::optional<TUntold> untold;
    // The tag of its first readable record: the plan's records are tagged from 0 on, across its
    // recordings in order, so that a tag names one record of the plan.
    int firstTag = 0;
};

struct TPlan {
    std::vector<TPlannedRecording> recordings;   // in the order they are converted

    // The recording (its place in the plan) whose records carry the tag, and the record's
    // place among its readable records.
    std::pair<int, int> Tagged(int tag) const;
};

// Inputs without readable records are left out of the plan.
TPlan Plan(const std::vector<TRecordingIndex>& inputs);

// For each of the plan's records (by tag), the earliest time of the records tagged after it:
// where records stamped in display order are taken as they stand, a record fed later may be
// shown before a picture that came already (+infinity after the last).
std::vector<double> LaterEarliest(const TPlan& plan);

// The frames a run writes for the plan when every record gives its picture: the pictures shown
// in the order of their times, placed on the grid as the run places them (FrameGrid::TPlacer),
// the last one once; at most MaxFrames.
int64_t Frames(const TPlan& plan);

} // namespace RunPlan
