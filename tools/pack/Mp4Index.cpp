/*
 * Steps from one top-level box to the next by size, without looking inside, until a moov turns up
 * or the chain breaks.
 */
#include "tools/pack/Mp4Index.h"

#include <cstddef>
#include <cstring>

namespace Lumo::Pack {

bool Mp4IndexMissing(const std::vector<uint8_t>& file)
{
    auto be = [&](size_t at, int bytes) {
        uint64_t value = 0;
        for (int k = 0; k < bytes; ++k)
            value = value << 8 | file[at + static_cast<size_t>(k)];
        return value;
    };
    size_t at = 0;
    while (file.size() - at >= 8) {
        // Tested before the size, so a moov cut short still counts as present.
        if (std::memcmp(file.data() + at + 4, "moov", 4) == 0)
            return false;
        uint64_t size = be(at, 4);
        if (size == 1) {   // a 64-bit size follows the type
            if (file.size() - at < 16)
                break;
            size = be(at + 8, 8);
        } else if (size == 0) {   // the box runs to the file's end
            break;
        }
        // A size under 8 could keep the walk in place; one past the end would make the next
        // subtraction wrap.
        if (size < 8 || size > file.size() - at)
            break;
        at += static_cast<size_t>(size);
    }
    return true;
}

}  // namespace Lumo::Pack
