// H.264 plane copy and fill, default bi-prediction and weighted prediction, once over the
// sample type.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ipp/VideoCodingH264Kernels.h"
#include "platform/ipp/VideoCodingH264Recon.h"

namespace UMC {
namespace {

// The 8-bit entry points use depth 8 and the 16-bit ones pass wide = true. An out-of-range depth
// is clamped, not refused (0 becomes 8, 16 becomes 14), so the later shift by bitDepth - 8 can't
// be negative and 1 << bitDepth stays small.
int depthOf(int bitDepth, bool wide) { return wide ? std::clamp(bitDepth, 8, 14) : 8; }

// Pitches count samples of T, not bytes, because they are added to T pointers. A zero width or
// height copies nothing and still returns ippStsNoErr.
template <class T>
IppStatus copyRect(const T* src, int srcPitch, T* dst, int dstPitch, IppiSize size)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (size.width < 0 || size.height < 0)
        return ippStsSizeErr;
    // The row offset is computed as ptrdiff_t, so y * pitch can't overflow int on a large plane.
    // Since memmove works row by row, source and destination may overlap within a row.
    for (int y = 0; y < size.height; ++y)
        std::memmove(dst + static_cast<ptrdiff_t>(y) * dstPitch, src + static_cast<ptrdiff_t>(y) * srcPitch,
                     sizeof(T) * size.width);
    return ippStsNoErr;
}

// The same checks and the same sample-based pitch as copyRect; the value is written as given,
// without clipping it to a bit depth.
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

// Applies f(a, b) to every sample pair of the two blocks into the destination, clipped to the
// bit depth.
template <class T>
IppStatus checkPair(const BlockPairParams<T>& p)
{
    // Shared by the vector and plain paths. Callers test it before they enter a vector kernel, and
    // combine repeats it to turn a failure into the status returned.
    if (!p.src0 || !p.src1 || !p.dst)
        return ippStsNullPtrErr;
    if (p.width < 0 || p.height < 0)
        return ippStsSizeErr;
    return ippStsNoErr;
}

// The weighted sum clip(((a * w0 + b * w1 + round) >> shift) + offset) by the vector form,
// when there is one for the sample type; false leaves it to the plain form.
template <class T>
bool vectorWeight(const BlockPairParams<T>& p, int w0, int w1, int round, int shift, int offset)
{
    // Read on each call, so the choice between vector and plain form is made per block.
    if (!H264VectorForm())
        return false;
    // The branch is resolved at compile time, so each instantiation refers only to the kernel that
    // matches its sample type.
    if constexpr (sizeof(T) == 1) {
        WeightPair8u_Sse2(p.src0, p.pitch0, p.src1, p.pitch1, p.dst, p.dstPitch, p.width, p.height, w0, w1, round,
                          shift, offset);
        return true;
    } else if (p.bitDepth <= 14) {
        // This kernel is also given the largest sample value, since it varies with the depth: 10
        // bits give 1023.
        WeightPair16u_Sse2(p.src0, p.pitch0, p.src1, p.pitch1, p.dst, p.dstPitch, p.width, p.height, w0, w1, round,
                           shift, offset, (1 << p.bitDepth) - 1);
        return true;
    }
    return false;
}

// The plain form behind every prediction here. f works in int, so its result may be negative or
// above the sample range; the clamp to 0..maxValue comes last, after any offset that f has added.
// With dst equal to src0 it also works in place, since each sample is read before it is written.
template <class T, class F>
IppStatus combine(const BlockPairParams<T>& p, F f)
{
    if (const IppStatus st = checkPair(p); st != ippStsNoErr)
        return st;
    const int maxValue = (1 << p.bitDepth) - 1;
    for (int y = 0; y < p.height; ++y) {
        const T* a = p.src0 + static_cast<ptrdiff_t>(y) * p.pitch0;
        const T* b = p.src1 + static_cast<ptrdiff_t>(y) * p.pitch1;
        T* d = p.dst + static_cast<ptrdiff_t>(y) * p.dstPitch;
        for (int x = 0; x < p.width; ++x)
            d[x] = static_cast<T>(std::clamp(f(int(a[x]), int(b[x])), 0, maxValue));
    }
    return ippStsNoErr;
}

// Rounded mean of two blocks: 3 and 4 give (3 + 4 + 1) >> 1 = 4. The mean of two in-range samples
// stays in range, so the vector kernels are given no bit depth. A failed check skips them and
// falls through to combine, which reports the error.
template <class T>
IppStatus average(const BlockPairParams<T>& p)
{
    if (checkPair(p) == ippStsNoErr && H264VectorForm()) {
        if constexpr (sizeof(T) == 1)
            Average8u_Sse2(p.src0, p.pitch0, p.src1, p.pitch1, p.dst, p.dstPitch, p.width, p.height);
        else
            Average16u_Sse2(p.src0, p.pitch0, p.src1, p.pitch1, p.dst, p.dstPitch, p.width, p.height);
        return ippStsNoErr;
    }
    return combine(p, [](int a, int b) { return (a + b + 1) >> 1; });
}

// The weights are in 1/64 units, with 32 as rounding and no offset. With w0 = 48 and w1 = 16,
// samples 100 and 50 give (4800 + 800 + 32) >> 6 = 88. The shortcut for 32 and 32 is exact,
// because (32a + 32b + 32) >> 6 equals (a + b + 1) >> 1.
template <class T>
IppStatus implicitBi(const BlockPairParams<T>& p, int w0, int w1)
{
    // Equal weights are the plain average.
    if (w0 == 32 && w1 == 32)
        return average(p);
    if (checkPair(p) == ippStsNoErr && vectorWeight(p, w0, w1, 32, 6, 0))
        return ippStsNoErr;
    return combine(p, [=](int a, int b) { return (a * w0 + b * w1 + 32) >> 6; });
}

template <class T>
IppStatus explicitBi(const BlockPairParams<T>& p, int logWD, int w0, int o0, int w1, int o1)
{
    // Tested first, so a bad logWD is reported ahead of a null pointer or a bad size. The limit
    // also keeps the shifts below well defined.
    if (logWD < 0 || logWD > 7)
        return ippStsBadArgErr;
    // Offsets arrive in 8-bit units and are scaled to the sample depth before they are averaged
    // with rounding up. For o0 = 3 and o1 = 2 the offset is (3 + 2 + 1) >> 1 = 3 at 8 bits, but
    // (12 + 8 + 1) >> 1 = 10 at 10 bits.
    const int scale = 1 << (p.bitDepth - 8);
    const int offset = (o0 * scale + o1 * scale + 1) >> 1;
    // The shift is logWD + 1 because two weighted samples are summed, which makes 1 << logWD half
    // a unit. With logWD = 5, weights 40 and 24, samples 100 and 60 and offset 3: (4000 + 1440 +
    // 32) >> 6 = 85, then 88.
    if (checkPair(p) == ippStsNoErr && vectorWeight(p, w0, w1, 1 << logWD, logWD + 1, offset))
        return ippStsNoErr;
    return combine(p, [=](int a, int b) { return ((a * w0 + b * w1 + (1 << logWD)) >> (logWD + 1)) + offset; });
}

template <class T>
IppStatus uni(T* block, int pitch, int logWD, int w, int o, IppiSize size, int bitDepth)
{
    if (logWD < 0 || logWD > 7)
        return ippStsBadArgErr;
    // Multiplying rather than shifting o keeps a negative offset well defined.
    const int offset = o * (1 << (bitDepth - 8));
    // At logWD 0 nothing is shifted out, so there is no rounding term, and 1 << (logWD - 1) would
    // be a shift by -1.
    const int round = logWD >= 1 ? 1 << (logWD - 1) : 0;
    // The block serves as both sources and as the destination; the second weight is 0, so only the
    // first sample counts. With logWD = 5, w = 40 and o = -3 at 8 bits, sample 100 becomes ((4000
    // + 16) >> 5) - 3 = 122.
    const BlockPairParams<T> inPlace{block, pitch, block, pitch, block, pitch, size.width, size.height, bitDepth};
    if (checkPair(inPlace) == ippStsNoErr && vectorWeight(inPlace, w, 0, round, logWD, offset))
        return ippStsNoErr;
    return combine(inPlace, [=](int a, int) { return ((a * w + round) >> logWD) + offset; });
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

// Width and height come before the pitches here, unlike in the weighting functions, which take an
// IppiSize after the weights. The unnamed last parameter is the bit depth slot of the 16-bit twin
// and is ignored.
IppStatus AverageBlock_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s width, Ipp32s height,
                          Ipp32s pitch0, Ipp32s pitch1, Ipp32s dstPitch, Ipp32s)
{
    return average(BlockPairParams_8u{src0, pitch0, src1, pitch1, dst, dstPitch, width, height, 8});
}
IppStatus AverageBlock_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s width, Ipp32s height,
                           Ipp32s pitch0, Ipp32s pitch1, Ipp32s dstPitch, Ipp32s bitDepth)
{
    return average(BlockPairParams_16u{src0, pitch0, src1, pitch1, dst, dstPitch, width, height,
                                       depthOf(bitDepth, true)});
}

IppStatus WeightBlockBiImplicit_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s pitch0, Ipp32s pitch1,
                                   Ipp32s dstPitch, Ipp32s w0, Ipp32s w1, IppiSize size, Ipp32s)
{
    return implicitBi(BlockPairParams_8u{src0, pitch0, src1, pitch1, dst, dstPitch, size.width, size.height, 8}, w0,
                      w1);
}
IppStatus WeightBlockBiImplicit_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s pitch0,
                                    Ipp32s pitch1, Ipp32s dstPitch, Ipp32s w0, Ipp32s w1, IppiSize size,
                                    Ipp32s bitDepth)
{
    return implicitBi(BlockPairParams_16u{src0, pitch0, src1, pitch1, dst, dstPitch, size.width, size.height,
                                          depthOf(bitDepth, true)},
                      w0, w1);
}

IppStatus WeightBlockBiExplicit_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s pitch0, Ipp32s pitch1,
                                   Ipp32s dstPitch, Ipp32s logWD, Ipp32s w0, Ipp32s o0, Ipp32s w1, Ipp32s o1,
                                   IppiSize size, Ipp32s)
{
    return explicitBi(BlockPairParams_8u{src0, pitch0, src1, pitch1, dst, dstPitch, size.width, size.height, 8},
                      logWD, w0, o0, w1, o1);
}
IppStatus WeightBlockBiExplicit_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s pitch0,
                                    Ipp32s pitch1, Ipp32s dstPitch, Ipp32s logWD, Ipp32s w0, Ipp32s o0, Ipp32s w1,
                                    Ipp32s o1, IppiSize size, Ipp32s bitDepth)
{
    return explicitBi(BlockPairParams_16u{src0, pitch0, src1, pitch1, dst, dstPitch, size.width, size.height,
                                          depthOf(bitDepth, true)},
                      logWD, w0, o0, w1, o1);
}

// Overwrites the block with its weighted samples, so the prediction must already be in it.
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
