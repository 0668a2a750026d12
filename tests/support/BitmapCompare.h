#pragma once
// Test support for the codec wrappers: a reference picture converted to BGR with the same
// primitive the wrappers use, and the PSNR of a delivered bitmap against it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/video/QelBitmap.h"
#include "platform/ipp/ColorYuv420.h"
#include "tests/support/TestFiles.h"

namespace lumo_test {

// Picture k of packed planar 4:2:0 pictures of w x h, converted to BGR.
inline std::vector<uint8_t> ReferenceBgr(const std::vector<uint8_t>& ref, int w, int h, size_t k)
{
    const size_t fs = static_cast<size_t>(w) * h * 3 / 2;
    const uint8_t* y = ref.data() + k * fs;
    const Ipp8u* planes[3] = {y, y + w * h, y + w * h + (w / 2) * (h / 2)};
    const int steps[3] = {w, w / 2, w / 2};
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    ippiYCbCr420ToBGR_8u_P3C3R(planes, steps, bgr.data(), w * 3, {w, h});
    return bgr;
}

// The bitmap's rows, top to bottom, without padding.
inline std::vector<uint8_t> BitmapRows(const TQelBitmap& b)
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < b.height; ++y)
        rows.insert(rows.end(), b.Row(y), b.Row(y) + b.width * 3);
    return rows;
}

inline double BitmapPsnr(const TQelBitmap& b, const std::vector<uint8_t>& bgr)
{
    const std::vector<uint8_t> rows = BitmapRows(b);
    return Psnr(rows.data(), bgr.data(), bgr.size());
}

} // namespace lumo_test
