#pragma once
// How the coded records of the start-code codings are laid out: units behind 00 00 01 start
// codes; H.264 records may carry a parameter-set prefix before the access unit.
#include <cstdint>

namespace start_code {

// Where the next 00 00 01 starts, at or after from; size when there is none.
int32_t Next(const uint8_t* data, int32_t size, int32_t from);

// A little-endian int32 (the recorder's lengths and counts).
int32_t ReadLe32(const uint8_t* p);

// Calls visit(unit, length) for each unit of a region in order, unit pointing at the byte after
// its start code and length reaching to the next start code, until visit returns false.
template <typename Visit>
void ForEachUnit(const uint8_t* data, int32_t size, Visit&& visit)
{
    int32_t at = Next(data, size, 0);
    while (at + 3 < size) {
        const int32_t unit = at + 3;
        const int32_t next = Next(data, size, unit + 1);
        if (!visit(data + unit, next - unit))
            return;
        at = next;
    }
}

// The regions of an H.264 record in stream order: the entries of its parameter-set prefix
// (when the first int32 is 1 or 2, that many entries of an int32 length and one unit behind its
// start code), then the access unit. A record without a prefix is one region. False when the
// prefix runs past the payload: the wrapper refuses such a record.
struct Region {
    const uint8_t* data = nullptr;
    int32_t size = 0;
};
struct H264Regions {
    Region region[3];
    int count = 0;
};
bool SplitH264Record(const uint8_t* data, int32_t size, H264Regions& out);

}  // namespace start_code
