#pragma once
// How the coded records of the start-code codings are laid out: units behind 00 00 01 start
// codes; H.264 records may carry a parameter-set prefix before the access unit.
#include <cstdint>
#include <vector>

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

// The prefix's entries are the parameter sets the access unit's picture is coded with, taken
// out of it (its last sequence and picture parameter sets). Where the access unit still carries
// sets of its own ahead of its first slice (earlier ones, often of the same ids), the record's
// bytes as they stand would put those in force for the picture: appends to `out` the access
// unit with the entries back in its stream's order, the sequence parameter sets after its own,
// the picture parameter sets after its own and after those, and returns true. False, nothing
// appended, where the record stands in its stream's order already (no prefix, or no sets in
// the access unit) or cannot be split.
bool AppendH264InStreamOrder(const uint8_t* data, int32_t size, std::vector<uint8_t>& out);

}  // namespace start_code
