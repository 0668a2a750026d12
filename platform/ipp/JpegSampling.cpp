#include "platform/ipp/JpegSampling.h"

IppStatus ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1(const Ipp8u* src, int srcWidth, Ipp8u* dst)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcWidth <= 0)
        return ippStsSizeErr;
    if (srcWidth == 1) {
        dst[0] = dst[1] = src[0];
        return ippStsNoErr;
    }
    dst[0] = src[0];
    dst[1] = static_cast<Ipp8u>((src[0] * 3 + src[1] + 2) >> 2);
    for (int i = 1; i < srcWidth - 1; ++i) {
        int v = src[i] * 3;
        dst[2 * i] = static_cast<Ipp8u>((v + src[i - 1] + 1) >> 2);
        dst[2 * i + 1] = static_cast<Ipp8u>((v + src[i + 1] + 2) >> 2);
    }
    int last = srcWidth - 1;
    dst[2 * last] = static_cast<Ipp8u>((src[last] * 3 + src[last - 1] + 1) >> 2);
    dst[2 * last + 1] = src[last];
    return ippStsNoErr;
}

IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(const Ipp8u* src, const Ipp8u* near, int srcWidth, Ipp8u* dst)
{
    if (!src || !near || !dst)
        return ippStsNullPtrErr;
    if (srcWidth <= 0)
        return ippStsSizeErr;
    // Vertical pass first (column sums scaled by 4), then the horizontal triangle on them.
    auto col = [&](int i) { return src[i] * 3 + near[i]; };
    if (srcWidth == 1) {
        int c = col(0);
        dst[0] = static_cast<Ipp8u>((c * 4 + 8) >> 4);
        dst[1] = static_cast<Ipp8u>((c * 4 + 7) >> 4);
        return ippStsNoErr;
    }
    int prev = col(0);
    int cur = prev;
    int next = col(1);
    dst[0] = static_cast<Ipp8u>((cur * 4 + 8) >> 4);
    dst[1] = static_cast<Ipp8u>((cur * 3 + next + 7) >> 4);
    for (int i = 1; i < srcWidth - 1; ++i) {
        prev = cur;
        cur = next;
        next = col(i + 1);
        dst[2 * i] = static_cast<Ipp8u>((cur * 3 + prev + 8) >> 4);
        dst[2 * i + 1] = static_cast<Ipp8u>((cur * 3 + next + 7) >> 4);
    }
    int last = srcWidth - 1;
    prev = cur;
    cur = next;
    dst[2 * last] = static_cast<Ipp8u>((cur * 3 + prev + 8) >> 4);
    dst[2 * last + 1] = static_cast<Ipp8u>((cur * 4 + 7) >> 4);
    return ippStsNoErr;
}
