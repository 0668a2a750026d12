#pragma once
// Description of one JPEG picture as its header gives it; also the record the JPEG wrappers
// keep of the format they decoded last.
#include <cstdint>

class TJpegInfo {
public:
    int width = 0;
    int height = 0;
    int lineStep = 0;   // width * 3 rounded up to a multiple of 4 (a 24-bit BGR row)
    int64_t bufferSize = 0; // lineStep * height: past 32 bits for the largest headers
    int sampling = 0;
    int spare = 0;      // 0 from a header; the wrappers store 1 or the scale in their own records
    uint8_t valid = 0;
    int scanComponents = 0; // component count of the first scan

    // Same width, height, sampling and first-scan component count.
    bool SameFormat(const TJpegInfo& o) const
    {
        return width == o.width && height == o.height && sampling == o.sampling && scanComponents == o.scanComponents;
    }
};
