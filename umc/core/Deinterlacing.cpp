/*
 * Rebuilds a full picture from interlaced lines, plane by plane. GetFrame checks that both
 * pictures match in format and size, then sends each plane to the triangle filter, the
 * edge-directed interpolation or field doubling, depending on the method and the sample layout.
 * Doubling is the fallback for planes the chosen method cannot take. The choice is tracked in a
 * local copy, so a call leaves the object's method setting unchanged.
 */
#include "umc/core/Deinterlacing.h"

#include <cstdlib>
#include <cstring>

#include "platform/ipp/ImageDeinterlace.h"

namespace UMC {

namespace {

void CopyLine(const uint8_t* s, uint8_t* d, size_t n) { std::memcpy(d, s, n); }

// The second field (odd lines) written to both parities; an odd last line keeps the line above.
void DoubleField(const uint8_t* src, size_t sp, uint8_t* dst, size_t dp, size_t rowBytes, int rows)
{
    if (rows < 2) {
        for (int y = 0; y < rows; ++y)
            CopyLine(src + y * sp, dst + y * dp, rowBytes);
        return;
    }
    const int rows2 = rows / 2;
    for (int k = 0; k < rows2; ++k) {
        const uint8_t* s = src + (2 * k + 1) * sp;
        CopyLine(s, dst + (2 * k) * dp, rowBytes);
        CopyLine(s, dst + (2 * k + 1) * dp, rowBytes);
    }
    if (rows & 1)
        CopyLine(src + (rows - 2) * sp, dst + (rows - 1) * dp, rowBytes);
}

} // namespace

void DeinterlaceEdgeDirected(const uint8_t* src, size_t sp, uint8_t* dst, size_t dp, int n, int h)
{
    if (h < 4 || n < 3) {
        // Too small to interpolate: keep the picture as it is.
        for (int y = 0; y < h; ++y)
            CopyLine(src + y * sp, dst + y * dp, n);
        return;
    }
    for (int y = 0; y < h; y += 2)
        CopyLine(src + y * sp, dst + y * dp, n);
    CopyLine(src + sp, dst + dp, n);
    if (h & 1)
        CopyLine(src + (h - 2) * sp, dst + (h - 2) * dp, n); // the odd count's unwritten line
    else
        CopyLine(src + (h - 2) * sp, dst + (h - 1) * dp, n);
    for (int y = 3; y <= h - 3; y += 2) {
        const uint8_t* a = src + (y - 1) * sp;
        const uint8_t* b = src + (y + 1) * sp;
        uint8_t* o = dst + y * dp;
        // The diagonals need a neighbour on both sides, so the end pixels keep the source's own
        // values.
        o[0] = src[y * sp];
        o[n - 1] = src[y * sp + n - 1];
        for (int x = 1; x <= n - 2; ++x) {
            const int d1 = std::abs(a[x - 1] - b[x + 1]);
            const int d2 = std::abs(a[x + 1] - b[x - 1]);
            const int dv = std::abs(a[x] - b[x]);
            int v;
            // The smaller diagonal wins only if it beats the vertical difference. With a = 10, 10,
            // 80 and b = 80, 80, 80 the differences are d1 70, d2 0 and dv 70, so v is 80 rather
            // than the vertical average 45.
            if (d1 < d2)
                v = dv > d1 ? (a[x - 1] + b[x + 1]) >> 1 : (a[x] + b[x]) >> 1;
            else
                v = dv > d2 ? (a[x + 1] + b[x - 1]) >> 1 : (a[x] + b[x]) >> 1;
            o[x] = static_cast<uint8_t>(v);
        }
    }
}

Status Deinterlacing::GetFrame(MediaData* in, MediaData* out)
{
    auto* src = DynamicCast<VideoData>(in);
    auto* dst = DynamicCast<VideoData>(out);
    if (!src || !dst)
        return UMC_ERR_NULL_PTR;
    if (src->colorFormat != dst->colorFormat || src->width != dst->width || src->height != dst->height)
        return UMC_ERR_INVALID_PARAMS;
    int m = method;
    for (int i = 0; i < src->planeCount; ++i) {
        const PlaneInfo& s = src->planes[i];
        // A plane absent on either side is skipped without an error.
        if (i >= dst->planeCount || !s.pointer || !dst->planes[i].pointer)
            continue;
        const PlaneInfo& d = dst->planes[i];
        const size_t rowBytes = static_cast<size_t>(s.width) * s.samples * s.sampleSize;
        const int rows = s.height;
        // The byte filters read every byte as one sample: only 8-bit planes go through them.
        if (m == DEINTERLACING_FILTER && s.sampleSize == 1) {
            ippiDeinterlaceFilterTriangle_8u_C1R(s.pointer, static_cast<int>(s.pitch), d.pointer,
                                                 static_cast<int>(d.pitch), IppiSize{static_cast<int>(rowBytes), rows},
                                                 128, 21);
            continue;
        }
        // m outlives this pass of the loop, so the planes after this one are doubled too.
        if (m == DEINTERLACING_FILTER)
            m = DEINTERLACING_DUPLICATE;
        if (m == DEINTERLACING_EDGE_DIRECTED && i == 0 && s.sampleSize == 1 && s.samples == 1) {
            DeinterlaceEdgeDirected(s.pointer, s.pitch, d.pointer, d.pitch, static_cast<int>(rowBytes), rows);
            continue;
        }
        if (m == DEINTERLACING_EDGE_DIRECTED)
            m = DEINTERLACING_DUPLICATE;
        DoubleField(s.pointer, s.pitch, d.pointer, d.pitch, rowBytes, rows);
    }
    return UMC_OK;
}

} // namespace UMC
