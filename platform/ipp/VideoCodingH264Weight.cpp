// H.264 plane copy and fill, default bi-prediction and weighted prediction, once over the
// sample type.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ipp/VideoCodingH264Recon.h"

namespace UMC {
namespace {

int depthOf(int bitDepth, bool wide) { return wide ? std::clamp(bitDepth, 8, 14) : 8; }

template <class T>
IppStatus copyRect(const T* src, int srcPitch, T* dst, int dstPitch, IppiSize size)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (size.width < 0 || size.height < 0)
        return ippStsSizeErr;
    for (int y = 0; y < size.height; ++y)
        std::memmove(dst + static_cast<ptrdiff_t>(y) * dstPitch, src + static_cast<ptrdiff_t>(y) * srcPitch,
                     sizeof(T) * size.width);
    return ippStsNoErr;
}

template <class T>
IppStatus setRect(T value, T* dst, int pitch, IppiSize size)
{
    if (!dst)
        return ippStsNullPtrErr;
    if (size.width < 0 || size.height < 0)
        return ippStsSizeErr;
    for (int y = 0; y < size.height; ++y)
        std::fill_n(dst + static_cast<ptrdiff_t>(y) * pitch, size.width, value);
    return ippStsNoErr;
}

// Applies f(a, b) to every sample pair of two blocks into dst, clipped to the bit depth.
template <class T, class F>
IppStatus combine(const T* src0, int pitch0, const T* src1, int pitch1, T* dst, int dstPitch, int width, int height,
                  int bitDepth, F f)
{
    if (!src0 || !src1 || !dst)
        return ippStsNullPtrErr;
    if (width < 0 || height < 0)
        return ippStsSizeErr;
    const int maxValue = (1 << bitDepth) - 1;
    for (int y = 0; y < height; ++y) {
        const T* a = src0 + static_cast<ptrdiff_t>(y) * pitch0;
        const T* b = src1 + static_cast<ptrdiff_t>(y) * pitch1;
        T* d = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        for (int x = 0; x < width; ++x)
            d[x] = static_cast<T>(std::clamp(f(int(a[x]), int(b[x])), 0, maxValue));
    }
    return ippStsNoErr;
}

template <class T>
IppStatus average(const T* s0, const T* s1, T* d, int w, int h, int p0, int p1, int pd, int bitDepth)
{
    return combine(s0, p0, s1, p1, d, pd, w, h, bitDepth, [](int a, int b) { return (a + b + 1) >> 1; });
}

template <class T>
IppStatus implicitBi(const T* s0, const T* s1, T* d, int p0, int p1, int pd, int w0, int w1, IppiSize size,
                     int bitDepth)
{
    return combine(s0, p0, s1, p1, d, pd, size.width, size.height, bitDepth,
                   [=](int a, int b) { return (a * w0 + b * w1 + 32) >> 6; });
}

template <class T>
IppStatus explicitBi(const T* s0, const T* s1, T* d, int p0, int p1, int pd, int logWD, int w0, int o0, int w1,
                     int o1, IppiSize size, int bitDepth)
{
    if (logWD < 0 || logWD > 7)
        return ippStsBadArgErr;
    const int scale = 1 << (bitDepth - 8);
    const int offset = ((o0 * scale + o1 * scale + 1) >> 1);
    return combine(s0, p0, s1, p1, d, pd, size.width, size.height, bitDepth, [=](int a, int b) {
        return ((a * w0 + b * w1 + (1 << logWD)) >> (logWD + 1)) + offset;
    });
}

template <class T>
IppStatus uni(T* block, int pitch, int logWD, int w, int o, IppiSize size, int bitDepth)
{
    if (logWD < 0 || logWD > 7)
        return ippStsBadArgErr;
    const int offset = o * (1 << (bitDepth - 8));
    const int round = logWD >= 1 ? 1 << (logWD - 1) : 0;
    return combine(block, pitch, block, pitch, block, pitch, size.width, size.height, bitDepth,
                   [=](int a, int) { return ((a * w + round) >> logWD) + offset; });
}

} // namespace

IppStatus CopyPlaneRect_8u(const Ipp8u* src, Ipp32s srcPitch, Ipp8u* dst, Ipp32s dstPitch, IppiSize size)
{
    return copyRect(src, srcPitch, dst, dstPitch, size);
}
IppStatus CopyPlaneRect_16u(const Ipp16u* src, Ipp32s srcPitch, Ipp16u* dst, Ipp32s dstPitch, IppiSize size)
{
    return copyRect(src, srcPitch, dst, dstPitch, size);
}
IppStatus SetPlaneRect_8u(Ipp8u value, Ipp8u* dst, Ipp32s pitch, IppiSize size)
{
    return setRect(value, dst, pitch, size);
}
IppStatus SetPlaneRect_16u(Ipp16u value, Ipp16u* dst, Ipp32s pitch, IppiSize size)
{
    return setRect(value, dst, pitch, size);
}

IppStatus AverageBlock_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s width, Ipp32s height,
                          Ipp32s pitch0, Ipp32s pitch1, Ipp32s dstPitch, Ipp32s)
{
    return average(src0, src1, dst, width, height, pitch0, pitch1, dstPitch, 8);
}
IppStatus AverageBlock_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s width, Ipp32s height,
                           Ipp32s pitch0, Ipp32s pitch1, Ipp32s dstPitch, Ipp32s bitDepth)
{
    const BlockPairParams_16u p{src0, pitch0, src1, pitch1, dst, dstPitch, width, height, depthOf(bitDepth, true)};
    return average(p.src0, p.src1, p.dst, p.width, p.height, p.pitch0, p.pitch1, p.dstPitch, p.bitDepth);
}

IppStatus WeightBlockBiImplicit_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s pitch0, Ipp32s pitch1,
                                   Ipp32s dstPitch, Ipp32s w0, Ipp32s w1, IppiSize size, Ipp32s)
{
    return implicitBi(src0, src1, dst, pitch0, pitch1, dstPitch, w0, w1, size, 8);
}
IppStatus WeightBlockBiImplicit_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s pitch0,
                                    Ipp32s pitch1, Ipp32s dstPitch, Ipp32s w0, Ipp32s w1, IppiSize size,
                                    Ipp32s bitDepth)
{
    return implicitBi(src0, src1, dst, pitch0, pitch1, dstPitch, w0, w1, size, depthOf(bitDepth, true));
}

IppStatus WeightBlockBiExplicit_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s pitch0, Ipp32s pitch1,
                                   Ipp32s dstPitch, Ipp32s logWD, Ipp32s w0, Ipp32s o0, Ipp32s w1, Ipp32s o1,
                                   IppiSize size, Ipp32s)
{
    return explicitBi(src0, src1, dst, pitch0, pitch1, dstPitch, logWD, w0, o0, w1, o1, size, 8);
}
IppStatus WeightBlockBiExplicit_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s pitch0,
                                    Ipp32s pitch1, Ipp32s dstPitch, Ipp32s logWD, Ipp32s w0, Ipp32s o0, Ipp32s w1,
                                    Ipp32s o1, IppiSize size, Ipp32s bitDepth)
{
    return explicitBi(src0, src1, dst, pitch0, pitch1, dstPitch, logWD, w0, o0, w1, o1, size,
                      depthOf(bitDepth, true));
}

IppStatus WeightBlockUni_8u(Ipp8u* block, Ipp32s pitch, Ipp32s logWD, Ipp32s weight, Ipp32s offset, IppiSize size,
                            Ipp32s)
{
    return uni(block, pitch, logWD, weight, offset, size, 8);
}
IppStatus WeightBlockUni_16u(Ipp16u* block, Ipp32s pitch, Ipp32s logWD, Ipp32s weight, Ipp32s offset,
                             IppiSize size, Ipp32s bitDepth)
{
    return uni(block, pitch, logWD, weight, offset, size, depthOf(bitDepth, true));
}

} // namespace UMC
