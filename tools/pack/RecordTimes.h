#pragma once
// Which of the inputs' pictures lumo-pack packs (--pictures) and each one's time: the times given
// (--times-ms, one per picture), the step given, or the inputs' own; every record's time a date
// of the years 1 to 9999, as the recording format holds one.
#include <optional>
#include <vector>

#include "tools/pack/CommandLine.h"
#include "tools/pack/InputPictures.h"
#include "tools/pack/PackStop.h"

namespace Lumo::Pack {

// The pictures of --pictures kept, with their own times; a usage error where it keeps none, a
// refusal where the inputs hold none.
std::optional<TPackStop> ChoosePictures(const TCommandLine& command, TInputs& inputs);

// Settles command.options' step or times for the pictures kept; a usage error where the times
// given are fewer than the pictures, or where a record's time would be no date.
std::optional<TPackStop> TimeRecords(TCommandLine& command, const TInputs& inputs);

// The lines that say how the inputs are timed where they are packed at their own timing and it
// is not 25 pictures a second.
void TellTiming(const TCommandLine& command, const TInputs& inputs);

}  // namespace Lumo::Pack
