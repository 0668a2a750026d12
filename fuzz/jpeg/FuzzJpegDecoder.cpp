// Fuzz target: the full-size JPEG decoder (BGR and YCbCr destinations) and the scaled decoder
// on arbitrary bytes. Pictures above 1 M pixels are not decoded (the callers refuse them
// through the picture buffer's size limit), so a run stays within the memory limit.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "codecs/jpeg/JpegDecoderScaled.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kMaxPixels = 1 << 20;

void Full(const uint8_t* data, size_t size, int colour)
{
    CJPEGDecoder d;
    d.SetSource(data, static_cast<int>(size));
    int w, h, ch, col, samp, prec, ns;
    if (d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns) != 0 || int64_t(w) * h > kMaxPixels)
        return;
    const int step = (w * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(step) * h * (prec > 8 ? 2 : 1));
    d.SetDestination(out.data(), step * (prec > 8 ? 2 : 1), {w, h}, 3, colour, jpeg::JS_444, 8);
    d.ReadData();
    // The same decoder again, as the wrappers reuse it.
    d.Reset();
    d.SetSource(data, static_cast<int>(size));
    if (d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns) == 0) {
        d.SetDestination(out.data(), step, {w, h}, 3, colour, jpeg::JS_444, 8);
        d.ReadData();
    }
}

void Scaled(const uint8_t* data, size_t size, int scale)
{
    CJPEGDecoderScaled d;
    d.SetSource(data, static_cast<int>(size));
    int w, h, ch, col, samp, prec, ns;
    if (d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns) != 0 || int64_t(w) * h > kMaxPixels)
        return;
    // Planes as the JPEG wrapper sizes them, generously: whole 16 x 16 MCUs at this scale.
    const int step = ((w + 15) / 16 * 16) / scale, rows = ((h + 15) / 16 * 16) / scale;
    std::vector<uint8_t> p[3];
    uint8_t* planes[3];
    int steps[3];
    for (int c = 0; c < 3; ++c) {
        p[c].resize(static_cast<size_t>(step) * rows + 1);
        planes[c] = p[c].data();
        steps[c] = step;
    }
    d.SetDestination(planes, steps, scale);
    d.ReadData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 24))
        return 0;
    Full(data, size, jpeg::JC_BGR);
    Full(data, size, jpeg::JC_YCBCR);
    Scaled(data, size, 1 << (data[size - 1] & 3));
    return 0;
}
