/*
 * Copies single planes row by row and weaves three or four planes into packed pixels. The public
 * calls check pointers, size and steps before the first write, so a refused call leaves the
 * destination as it was.
 */
#include "platform/ipp/ImageCopy.h"

#include <cstring>

namespace {

IppStatus CheckRect(const void* src, const void* dst, int dstStep, IppiSize roi)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    if (dstStep <= 0)
        return ippStsStepErr;
    return ippStsNoErr;
}

// Plane c supplies byte c of every N-byte pixel, so the order of src sets the packed channel
// order. All planes share one srcStep.
template <int N>
IppStatus Interleave(const Ipp8u* const src[N], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    if (!src)
        return ippStsNullPtrErr;
    for (int c = 0; c < N; ++c)
        if (!src[c])
            return ippStsNullPtrErr;
    if (IppStatus s = CheckRect(src[0], dst, dstStep, roi); s != ippStsNoErr)
        return s;
    // Steps are in bytes: width 10 with four planes needs a dstStep of at least 40.
    if (srcStep < roi.width || dstStep < roi.width * N)
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        const long row = static_cast<long>(y) * srcStep;
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < N; ++c)
                out[N * x + c] = src[c][row + x];
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    if (IppStatus s = CheckRect(src, dst, dstStep, roi); s != ippStsNoErr)
        return s;
    if (srcStep < roi.width || dstStep < roi.width)
        return ippStsStepErr;
    // Row-wise copying leaves padding between rows untouched, and memmove permits a row's source
    // and destination to overlap.
    for (int y = 0; y < roi.height; ++y)
        std::memmove(dst + static_cast<long>(y) * dstStep, src + static_cast<long>(y) * srcStep,
                     static_cast<size_t>(roi.width));
    return ippStsNoErr;
}

IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    return Interleave<3>(src, srcStep, dst, dstStep, roi);
}

IppStatus ippiCopy_8u_P4C4R(const Ipp8u* const src[4], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi)
{
    return Interleave<4>(src, srcStep, dst, dstStep, roi);
}
