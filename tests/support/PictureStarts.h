#pragma once
// Where each codec's pictures begin in an elementary stream, as its standard has them: for
// tests that cut a stream by bytes at a picture or inside one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo_test {

using StreamBytes = std::vector<uint8_t>;

inline bool StartCode(const StreamBytes& d, size_t i)
{
    return i + 4 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
}

inline bool Mpeg2Picture(const StreamBytes& d, size_t i) { return StartCode(d, i) && d[i + 3] == 0x00; }
inline bool Mpeg4Vop(const StreamBytes& d, size_t i) { return StartCode(d, i) && d[i + 3] == 0xB6; }
inline bool H263Picture(const StreamBytes& d, size_t i)
{
    return i + 2 < d.size() && d[i] == 0 && d[i + 1] == 0 && (d[i + 2] & 0xFC) == 0x80;
}
// The first slice of a picture: first_mb_in_slice 0, whose ue(v) code is a single 1 bit.
inline bool H264Picture(const StreamBytes& d, size_t i)
{
    const int type = StartCode(d, i) ? d[i + 3] & 0x1F : 0;
    return (type == 1 || type == 5) && (d[i + 4] & 0x80);
}
// A JPEG picture's SOI, and the marker after it.
inline bool JpegPicture(const StreamBytes& d, size_t i)
{
    return i + 2 < d.size() && d[i] == 0xFF && d[i + 1] == 0xD8 && d[i + 2] == 0xFF;
}

// Where each picture the predicate finds begins.
template <typename IsPicture>
std::vector<size_t> PictureStarts(const StreamBytes& d, IsPicture picture)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < d.size(); ++i)
        if (picture(d, i))
            starts.push_back(i);
    return starts;
}

} // namespace lumo_test
