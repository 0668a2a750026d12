/*
 * Converts full-range JPEG colour to packed RGB, BGR or CMYK, and also interleaves 4:2:2 planes
 * and reorders channels without colour arithmetic. The entry points are mostly thin: they pass
 * byte positions or chroma shifts to a shared loop, which checks its arguments before it writes a
 * pixel and leaves the arithmetic to ToRgb. Planar to three-byte BGR is the exception, going
 * through a function pointer chosen once from what the processor supports.
 */
#include "platform/ipp/ColorJpeg.h"

#include "platform/ipp/ColorJpegPixel.h"

using color_jpeg::ToRgb;

namespace {

// The order of the tests decides the status when several arguments are bad: null, then size, then
// step. minDstStep is the byte length of one packed row, so negative steps are refused too.
IppStatus Check(const void* dst, int dstStep, IppiSize roi, int minDstStep)
{
    if (!dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    if (dstStep < minDstStep)
        return ippStsStepErr;
    return ippStsNoErr;
}

// N has to be given by the caller, because an array parameter is really a pointer and carries no
// length. The array itself is tested before its entries are read.
template <int N>
bool AnyNull(const Ipp8u* const src[N])
{
    if (!src)
        return true;
    for (int c = 0; c < N; ++c)
        if (!src[c])
            return true;
    return false;
}

// Planar with one common step to packed pixels; R, G, B go to bytes ri, gi, bi of each pixel.
IppStatus PlanarToPacked(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int bytes,
                         int ri, int gi, int bi, int extra, Ipp8u extraValue)
{
    if (AnyNull<3>(src))
        return ippStsNullPtrErr;
    if (IppStatus s = Check(dst, dstStep, roi, roi.width * bytes); s != ippStsNoErr)
        return s;
    // One step serves all three planes, so chroma must be as wide as luma here.
    if (srcStep < roi.width)
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        // The cast makes the product a long; two ints could overflow on a large picture.
        const long o = static_cast<long>(y) * srcStep;
        const Ipp8u* py = src[0] + o;
        const Ipp8u* pb = src[1] + o;
        const Ipp8u* pr = src[2] + o;
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x, out += bytes) {
            ToRgb(py[x], pb[x], pr[x], out[ri], out[gi], out[bi]);
            // A negative index means the pixel has no fourth byte; used as an index it would write
            // outside the pixel.
            if (extra >= 0)
                out[extra] = extraValue;
        }
    }
    return ippStsNoErr;
}

using ConvertFn = IppStatus (*)(const Ipp8u* const[3], int, Ipp8u*, int, IppiSize);

// Tests the widest form first; with SSSE3 first, a processor that has both would not get the AVX2
// form. The plain form is the fallback.
ConvertFn SelectBgr()
{
    if (ippColorJpegHasAvx2())
        return ippiYCbCrToBGR_JPEG_8u_P3C3R_Avx2;
    return ippColorJpegHasSsse3() ? ippiYCbCrToBGR_JPEG_8u_P3C3R_Ssse3 : ippiYCbCrToBGR_JPEG_8u_P3C3R_Ref;
}

} // namespace

bool ippColorJpegHasSsse3()
{
    // The lambda runs once, on the first call, and later calls return the stored answer.
    // Initialisation of a local static is thread-safe.
    static const bool has = [] {
        // Needed before the query below if this is reached from a static initialiser, when the
        // compiler's own processor detection may not have run yet.
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// Must be true before the AVX2 form is called, as its instructions would fault on a processor
// without them. The answer is cached like the SSSE3 one.
bool ippColorJpegHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

IppStatus ippiYCbCrToRGB_JPEG_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    // Three bytes per pixel with R at 0, G at 1, B at 2; the -1 says there is no extra byte, so
    // the final 0 is unused.
    return PlanarToPacked(src, srcStep, dst, dstStep, roi, 3, 0, 1, 2, -1, 0);
}

IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R_Ref(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep,
                                           IppiSize roi)
{
    // The same loop with R at byte 2 and B at byte 0. It needs no special instructions, so it can
    // run where neither vector form can.
    return PlanarToPacked(src, srcStep, dst, dstStep, roi, 3, 2, 1, 0, -1, 0);
}

IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    // The choice is made on the first call and kept for the life of the process. Arguments go on
    // unchecked to the chosen form.
    static const ConvertFn fn = SelectBgr();
    return fn(src, srcStep, dst, dstStep, roi);
}

IppStatus ippiYCbCrToBGR_8u_P3C4R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                  Ipp8u alpha)
{
    // Four bytes per pixel, B first, with alpha stored at byte 3.
    return PlanarToPacked(src, srcStep, dst, dstStep, roi, 4, 2, 1, 0, 3, alpha);
}

IppStatus ippiYCbCr422_8u_P3C2R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                IppiSize roi)
{
    // Here srcStep is an array with one step per plane, so it can be null as well. The steps
    // themselves are not compared with the width; the caller must make them fit.
    if (AnyNull<3>(src) || !srcStep)
        return ippStsNullPtrErr;
    if (IppStatus s = Check(dst, dstStep, roi, roi.width * 2); s != ippStsNoErr)
        return s;
    for (int y = 0; y < roi.height; ++y) {
        const Ipp8u* py = src[0] + static_cast<long>(y) * srcStep[0];
        const Ipp8u* pb = src[1] + static_cast<long>(y) * srcStep[1];
        const Ipp8u* pr = src[2] + static_cast<long>(y) * srcStep[2];
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x) {
            out[2 * x] = py[x];
            // Even pixels carry Cb and odd ones Cr of the same pair: pixel 4 takes pb[2] and pixel
            // 5 takes pr[2]. An odd width ends on a Cb without its Cr, which keeps the row at
            // exactly two bytes per pixel.
            out[2 * x + 1] = (x & 1) ? pr[x / 2] : pb[x / 2];
        }
    }
    return ippStsNoErr;
}

// All four planes share srcStep and have full resolution.
IppStatus ippiYCCKToCMYK_JPEG_8u_P4C4R(const Ipp8u* const src[4], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    if (AnyNull<4>(src))
        return ippStsNullPtrErr;
    if (IppStatus s = Check(dst, dstStep, roi, roi.width * 4); s != ippStsNoErr)
        return s;
    if (srcStep < roi.width)
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        const long o = static_cast<long>(y) * srcStep;
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x, out += 4) {
            // Held in locals because the output needs the inverted values. White, with Y = 255 and
            // both chroma 128, gives RGB 255 and so no ink in C, M and Y.
            Ipp8u r, g, b;
            ToRgb(src[0][o + x], src[1][o + x], src[2][o + x], r, g, b);
            out[0] = static_cast<Ipp8u>(255 - r);
            out[1] = static_cast<Ipp8u>(255 - g);
            out[2] = static_cast<Ipp8u>(255 - b);
            out[3] = src[3][o + x];
        }
    }
    return ippStsNoErr;
}

namespace {

// Planar with subsampled chroma (chroma sample of pixel (x, y) at (x >> sx, y >> sy)).
IppStatus SubsampledToPacked(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep, IppiSize roi,
                             int sx, int sy, bool bgr)
{
    if (AnyNull<3>(src) || !srcStep)
        return ippStsNullPtrErr;
    if (IppStatus s = Check(dst, dstStep, roi, roi.width * 3); s != ippStsNoErr)
        return s;
    for (int y = 0; y < roi.height; ++y) {
        const Ipp8u* py = src[0] + static_cast<long>(y) * srcStep[0];
        // With sy = 1 picture rows 2 and 3 both use chroma row 1; with sy = 0 each row has its
        // own.
        const Ipp8u* pb = src[1] + static_cast<long>(y >> sy) * srcStep[1];
        const Ipp8u* pr = src[2] + static_cast<long>(y >> sy) * srcStep[2];
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x, out += 3) {
            // Only the places of R and B differ; green is the middle byte either way.
            if (bgr)
                ToRgb(py[x], pb[x >> sx], pr[x >> sx], out[2], out[1], out[0]);
            else
                ToRgb(py[x], pb[x >> sx], pr[x >> sx], out[0], out[1], out[2]);
        }
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippiYCbCr422ToRGB_JPEG_8u_P3C3R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                          IppiSize roi)
{
    // Shifts 1 and 0 halve chroma across but not down.
    return SubsampledToPacked(src, srcStep, dst, dstStep, roi, 1, 0, false);
}

IppStatus ippiYCbCr420ToBGR_JPEG_8u_P3C3R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                          IppiSize roi)
{
    // Both shifts are 1, so four pixels share one chroma sample.
    return SubsampledToPacked(src, srcStep, dst, dstStep, roi, 1, 1, true);
}

IppStatus ippiYCbCrToRGB_JPEG_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    if (!src)
        return ippStsNullPtrErr;
    if (IppStatus s = Check(dst, dstStep, roi, roi.width * 3); s != ippStsNoErr)
        return s;
    // The source is packed as well, so its rows need three bytes per pixel, not one.
    if (srcStep < roi.width * 3)
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        const Ipp8u* in = src + static_cast<long>(y) * srcStep;
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x, in += 3, out += 3) {
            // The results wait in locals until the pixel's inputs have been read, so src and dst
            // may be the same buffer with the same step.
            Ipp8u r, g, b;
            ToRgb(in[0], in[1], in[2], r, g, b);
            out[0] = r;
            out[1] = g;
            out[2] = b;
        }
    }
    return ippStsNoErr;
}

IppStatus ippiSwapChannels_8u_C3IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, const int order[3])
{
    if (!order)
        return ippStsNullPtrErr;
    if (IppStatus s = Check(srcDst, srcDstStep, roi, roi.width * 3); s != ippStsNoErr)
        return s;
    // An entry outside 0..2 would read past t below, so the order is checked before the picture is
    // touched. Repeats are accepted: {0, 0, 0} copies the first byte over the other two.
    for (int c = 0; c < 3; ++c)
        if (order[c] < 0 || order[c] > 2)
            return ippStsBadArgErr;
    for (int y = 0; y < roi.height; ++y) {
        Ipp8u* p = srcDst + static_cast<long>(y) * srcDstStep;
        for (int x = 0; x < roi.width; ++x, p += 3) {
            // The copy is needed because p[0] is overwritten before later bytes are chosen. With
            // order {2, 1, 0}, pixel 10 20 30 becomes 30 20 10.
            Ipp8u t[3] = {p[0], p[1], p[2]};
            p[0] = t[order[0]];
            p[1] = t[order[1]];
            p[2] = t[order[2]];
        }
    }
    return ippStsNoErr;
}
