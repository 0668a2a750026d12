/*
 * Cuts the inputs down to the pictures asked for, then settles the time offset each will be packed
 * at and says how they are timed. ChoosePictures must run before TimeRecords, which counts own
 * times from the earliest picture left, and TellTiming comes after it, since it reads the offsets
 * TimeRecords put in the options. The first two return a stop with its reason and exit status, or
 * nullopt to go on. An explicit step or list of times switches the inputs' own timing off.
 */
#include "tools/pack/RecordTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/vcl/DateTime.h"
#include "tools/pack/OptionValues.h"
#include "tools/pack/StreamTiming.h"

namespace Lumo::Pack {
namespace {

std::string Pictures(size_t count)
{
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

// Unless told a step or times, the inputs are packed at their own timing.
bool OwnTiming(const TCommandLine& command)
{
    return !command.stepGiven && !command.timesGiven;
}

// Where a record's time is no date, what put it there.
std::optional<TPackStop> NoDate(const TCommandLine& command, const std::vector<TPicture>& packed)
{
    const TPackOptions& o = command.options;
    const size_t pictures = packed.size();
    // The offsets come from the function PackRecording uses too, so the times checked here are
    // those the records get.
    const std::vector<double> offsetsMs = RecordOffsetsMs(o, packed);
    for (size_t i = 0; i < pictures; ++i) {
        const double offsetMs = offsetsMs[i];
        if (RecordDate(o.startTime + offsetMs / MSecsPerDay))
            continue;
        if (command.timesGiven) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.6g", offsetMs);
            return UsageError("--times-ms puts picture " + std::to_string(i) + " (" + ms + " ms from --start) beyond " +
                              "the years 1 to 9999, where a record's time lies");
        }
        return UsageError((command.stepGiven ? "--step-ms " + command.stepText : std::string("--start")) +
                          " puts the last of the " + Pictures(pictures) +
                          " past the year 9999, the last a record's time can lie in");
    }
    return std::nullopt;
}

}  // namespace

std::optional<TPackStop> ChoosePictures(const TCommandLine& command, TInputs& inputs)
{
    // A recording of no picture converts to nothing.
    const size_t held = inputs.pictures.size();
    const std::string holds =
        (command.inputs.size() > 1 ? "the inputs hold " : command.inputs[0] + " holds ") + Pictures(held);
    // Checked first, so that held - 1 in the next message cannot wrap below zero.
    if (held == 0)
        return Failure(holds + ": nothing to pack");
    if (command.firstPicture >= held || command.pictureCount == 0)
        return UsageError("--pictures " + command.picturesText + " packs nothing: " + holds + " (0 to " +
                          std::to_string(held - 1) + ")");
    const auto first = static_cast<std::ptrdiff_t>(command.firstPicture);
    // With 10 held, a first picture of 8 and a count of 5, min(5, 2) keeps pictures 8 and 9; the
    // check above keeps the subtraction from wrapping.
    const size_t kept = std::min(command.pictureCount, held - command.firstPicture);
    inputs.pictures.erase(inputs.pictures.begin(), inputs.pictures.begin() + first);
    inputs.pictures.resize(kept);
    // Own times run parallel to the pictures, so they get the same cut; an empty list means there
    // are none.
    if (!inputs.ownTimesMs.empty()) {
        inputs.ownTimesMs.erase(inputs.ownTimesMs.begin(), inputs.ownTimesMs.begin() + first);
        inputs.ownTimesMs.resize(kept);
    }
    return std::nullopt;
}

std::optional<TPackStop> TimeRecords(TCommandLine& command, const TInputs& inputs)
{
    TPackOptions& o = command.options;
    const size_t pictures = inputs.pictures.size();
    if (OwnTiming(command)) {
        if (inputs.streamStepMs)
            o.stepMs = *inputs.streamStepMs;
        // From the first picture shown among those packed.
        if (!inputs.ownTimesMs.empty()) {
            // The first picture stored need not be the first shown: own times 200, 120, 160 become
            // offsets 80, 0, 40, so none is negative.
            const double shownFirst = *std::min_element(inputs.ownTimesMs.begin(), inputs.ownTimesMs.end());
            for (const double t : inputs.ownTimesMs)
                o.timesMs.push_back(t - shownFirst);
        }
    }
    // PackRecording would drop the pictures beyond a shorter list, so that is refused here; spare
    // times are left unused.
    if (command.timesGiven && o.timesMs.size() < pictures)
        return UsageError("--times-ms gives " + std::to_string(o.timesMs.size()) + (o.timesMs.size() == 1 ? " time" : " times") +
                          " for " + Pictures(pictures) + ": one for each picture packed");
    return NoDate(command, inputs.pictures);
}

void TellTiming(const TCommandLine& command, const TInputs& inputs)
{
    if (!OwnTiming(command))
        return;
    const std::string& name = command.inputs[0];
    // Said where it is not the step a stream is packed at without one: 25 pictures a second.
    if (inputs.streamStepMs && std::abs(*inputs.streamStepMs - TPackOptions().stepMs) > 1e-9) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.6g", *inputs.streamStepMs);
        Tell(name + " is timed at " + RateWords(*inputs.streamStepMs) + ": packed at its own timing, " + ms + " ms apart");
    }
    // The offsets are described for container input alone, and an empty text leaves the line out.
    if (const std::string timed = inputs.container ? TimedWords(command.options.timesMs) : ""; !timed.empty())
        Tell(name + " is timed " + timed + ": packed at its own times");
}

}  // namespace Lumo::Pack
