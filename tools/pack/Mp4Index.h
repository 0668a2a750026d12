#pragma once
// An MP4, MOV or 3GP file's index (its moov box), which a camera or phone writes last: a file
// cut short before it holds pictures no reader can find.
#include <cstdint>
#include <vector>

namespace Lumo::Pack {

// Whether the file's top-level boxes, as far as they go, hold no moov box.
bool Mp4IndexMissing(const std::vector<uint8_t>& file);

}  // namespace Lumo::Pack
