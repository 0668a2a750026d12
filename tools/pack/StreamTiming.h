#pragma once
// The time between pictures that a stream's own headers give: H.264 from its sequence
// parameter set's timing, MPEG-4 Part 2 from its layer's clock and its VOPs' times, MPEG-2 from
// its sequence header's frame rate, H.263 from its pictures' temporal references. The packer
// packs a stream at it unless told a step or times.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

// Milliseconds between pictures; nullopt when the stream tells none (or none between 4 ms and
// 10 s, which no camera's would be), and for the other codecs.
std::optional<double> PictureIntervalMs(TCodec codec, const std::vector<uint8_t>& data);

// A step in milliseconds as --step-ms takes it: ten significant digits, which keep a stream's
// timing to well within a picture over a day (1000/30 is 33.33333333).
std::string StepText(double ms);

// A rate for people, from the time between pictures: "30 pictures a second", "1 picture a second".
std::string RateWords(double stepMs);
// How pictures at those times (ms, in any order) are timed, for people, as said after "timed":
// "at 30 pictures a second" where they lie evenly (within a millisecond, or 2 % of their
// interval: a container's clock of whole milliseconds), else "at 15 to 30 pictures a second",
// or "with its pictures 0.5 to 66.7 ms apart" where some lie nearer than a camera's (4 ms);
// ", its clock starting again once" after it where the times start again (more than a second
// back), each run of the clock timed alone; empty where they lie 40 ms apart (25 a second) or
// are too few to tell.
std::string TimedWords(std::vector<double> timesMs);

}  // namespace Lumo::Pack
