#include "lib/video/StartCodeUnits.h"

namespace start_code {

int32_t Next(const uint8_t* data, int32_t size, int32_t from)
{
    for (int32_t i = from; i + 2 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;   // no start code can begin at i, i + 1 or i + 2
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return size;
}

int32_t ReadLe32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool SplitH264Record(const uint8_t* data, int32_t size, H264Regions& out)
{
    out.count = 0;
    const int32_t n = size >= 4 ? ReadLe32(data) : 0;
    if (n < 1 || n > 2) {
        out.region[out.count++] = {data, size};
        return true;
    }
    int64_t position = 4;
    for (int32_t i = 0; i < n; ++i) {
        if (position + 4 > size)
            return false;
        const int64_t length = ReadLe32(data + position);
        position += 4;
        if (length < 0 || length > size - position)
            return false;
        out.region[out.count++] = {data + position, static_cast<int32_t>(length)};
        position += length;
    }
    out.region[out.count++] = {data + position, static_cast<int32_t>(size - position)};
    return true;
}

bool AppendH264InStreamOrder(const uint8_t* data, int32_t size, std::vector<uint8_t>& out)
{
    H264Regions regions;
    if (!SplitH264Record(data, size, regions) || regions.count < 2)
        return false;
    const Region& unit = regions.region[regions.count - 1];
    // Where the sets the access unit carries end, up to its first slice.
    const uint8_t* afterSps = nullptr;
    const uint8_t* afterPps = nullptr;
    ForEachUnit(unit.data, unit.size, [&](const uint8_t* nal, int32_t length) {
        const int type = nal[0] & 0x1F;
        if (type == 7)
            afterSps = nal + length;
        else if (type == 8)
            afterPps = nal + length;
        return !((type >= 1 && type <= 5) || type == 19);
    });
    if (!afterSps && !afterPps)
        return false;
    // The entries' sequence parameter sets came after the access unit's own, and its picture
    // parameter sets after those and after the access unit's own: each picture parameter set
    // of the access unit then follows the sequence parameter set it was written after.
    const uint8_t* spsAt = afterSps ? afterSps : unit.data;
    const uint8_t* ppsAt = afterPps && afterPps > spsAt ? afterPps : spsAt;
    const auto entries = [&](int type) {
        for (int i = 0; i + 1 < regions.count; ++i) {
            const Region& entry = regions.region[i];
            // An entry is a 4-byte start code and one NAL unit.
            if (entry.size >= 5 && (entry.data[4] & 0x1F) == type)
                out.insert(out.end(), entry.data, entry.data + entry.size);
        }
    };
    out.insert(out.end(), unit.data, spsAt);
    entries(7);
    out.insert(out.end(), spsAt, ppsAt);
    entries(8);
    out.insert(out.end(), ppsAt, unit.data + unit.size);
    return true;
}

}  // namespace start_code
