#pragma once
// The analytics recorded with a picture (one stream of a recording: Mivex or Quorvin), found by
// the picture's record's own time, not the time it is shown at: a step back of the clock taken
// out, or a shift past an overlap, moves where a picture is shown but not what was recorded
// with it.
#include <utility>
#include <vector>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/PictureTimes.h"

class TRecordedAnalytics {
public:
    TRecordedAnalytics(const AnsiString& base, const char* streamName);

    // The record of exactly the time `own` read into `into`; where several carry it (the
    // repeated hour after the clock stepped back), the one whose time with its stream's steps
    // back taken out lies nearest `stepped` (the picture's own time so taken out). False when
    // none has the time or it cannot be read.
    bool Read(double own, double stepped, TVideoDataStream* into);

private:
    void Learn();

    TDeviceDataInput input;
    bool learnt = false;
    std::vector<std::pair<double, int>> byTime;   // (time, record), ascending
    std::vector<PictureTimes::TClockStep> steps;  // the steps of the stream's clock taken out
};
