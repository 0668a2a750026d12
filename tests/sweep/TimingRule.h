#pragma once
// The README's timing rule for a layout, written once for the sweep: which pictures a
// conversion shows, in what order, and the slot of each on the 25 per second grid. It reads the
// layout as the recorder made it (what the camera recorded, and what its clock and its files did
// to that), never what the program makes of the records.
//
// - A camera's files cut by the recorder are one stream; so is a file whose clock was set back
//   by less than two pictures at the cut, or forward within the continuation bound (three
//   intervals). An H.264 file set back further whose files still overlap on the clock goes on
//   too (its numbers say so); an MPEG-2, MPEG-4, H.263 or JPEG one starts afresh, shown after the
//   time reached. Any other step forward, a file left out, or a file with no date starts afresh.
// - Each stream is shown from its first key picture: the pictures stored before it, and those
//   stored after it but shown before it, are not shown; their times show the picture before.
// - Within a stream the clock's steps back of two pictures or more are taken out (the pictures
//   after follow the one before at the spacing there, the lower median of the last 16 intervals
//   shown), and so is a step forward of an hour; other steps forward stay gaps. A record with
//   the time of the one before is shown between its neighbours; records with no date follow the
//   picture before at the spacing there.
// - The pictures of a stream take its records' times in ascending order, in display order.
//   Streams go by their first times; one that begins at or before the time reached follows it
//   one interval on. A gap longer than a day is cut to one interval.
// - On the grid a picture's slot is the first frame at or after its time; a picture goes a frame
//   late where the one before took its slot, never two; one that would takes the frame of the
//   one before, which is then shown on none (a camera faster than the grid).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/sweep/Layout.h"

namespace sweep {

struct ShownPicture {
    int picture = 0;      // its place among the whole stream's pictures in display order
    int64_t timeUs = 0;   // from the run's first picture shown
    int slot = 0;         // the first frame at or after that time
    int firstFrame = -1;  // where the grid places it; -1: the grid leaves it out (a camera faster than it)
};

struct Expectation {
    std::vector<ShownPicture> shown;   // in the order shown
    int frames = 0;                    // the run's frames
    // Pictures of the chosen files not shown: stored before a stream's key picture or shown
    // before it, the lines name them.
    std::vector<int> unshown;
    bool anyStepBack = false;          // a step back taken out: a line names it
    bool anyStepForward = false;
    bool stepsUnsure = false;          // a step among records whose pictures are not shown: named or not
    std::vector<std::string> notes;    // how the rule read the layout, for a failure's message
};

// The time each record of the layout carries (stored order): microseconds from 2024-01-01
// 00:00:00, or none (a clock reset to 0).
struct RecordStamp {
    bool undated = false;
    int64_t us = 0;
};
std::vector<RecordStamp> RecordStamps(const Layout& layout, const std::vector<e2e::StoredPicture>& stored);

// What the rule shows; where it leaves a seam to what the stream's numbers carry (an H.264 file
// set back at the cut whose files are too short to show them), each way it may go.
std::vector<Expectation> Expect(const Layout& layout, const std::vector<e2e::StoredPicture>& stored, const std::string& codec);

// The rule's grid, for times in microseconds from the first picture (non-decreasing): each
// picture's first frame, -1 where it is shown on none; and the frames of the run.
std::vector<int> PlaceOnGrid(const std::vector<int64_t>& timesUs, int& frames);

// The slot of a time on the grid, in microseconds from the first picture: the first frame at or
// after it, a microsecond's error aside.
int SlotOf(int64_t us);

} // namespace sweep
