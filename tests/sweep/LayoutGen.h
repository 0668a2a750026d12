#pragma once
// RapidCheck's generator of layouts: what recorders write, drawn over the whole range of each
// dimension, so that the sweep lands between the points a hand-written test would choose.
//
// - stream: every kept sweep stream (codecs, B runs 0 to 16, pyramids, open and closed groups,
//   with and without the reorder hint), the whole of it or its first pictures;
// - stamps: arrival (stored order) or display times;
// - rate: 1 to 60 pictures a second, at times changing, arrival times jittered;
// - files: one, cut at any pictures, or of a fixed length, one of them left out;
// - the clock, inside a file (far enough from its ends for the pictures around to show the
//   step) or at a cut: set back or forward by one interval up to a day and more, a record with
//   the time of the one before, records with no date.
// Each value shrinks towards the plainest: the first stream, fewer pictures, 25 a second, no
// cut, no event, the smallest step.
#include <rapidcheck.h>

#include "tests/sweep/Layout.h"

namespace sweep {

rc::Gen<Layout> Layouts();

} // namespace sweep
