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

}  // namespace start_code
