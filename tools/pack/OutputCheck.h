#pragma once
// Whether a recording can be written where lumo-pack is told to write it. The recording writer
// says only that a record could not be written, as a full disk would; what stands in the way
// before anything is written (no folder, one that cannot be written, a folder in a file's
// place) is named instead.
#include <optional>
#include <string>

namespace Lumo::Pack {

// Why BASE.<stream>.index and .data cannot be written; nullopt where nothing stands in the way.
// One line, without the program's name.
std::optional<std::string> OutputRefusal(const std::string& baseName, const std::string& streamName);

}  // namespace Lumo::Pack
