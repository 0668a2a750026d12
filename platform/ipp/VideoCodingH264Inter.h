#pragma once
// H.264 motion-compensated block prediction: luma quarter-sample and chroma eighth-sample
// interpolation of a block from a reference plane, with every reference position outside the
// plane taken from the nearest sample inside it, and the plain block copy.
#include "platform/ipp/Core.h"

namespace UMC {

// srcPlane: first sample of the reference PLANE (not of the block); [1] the Cr plane in the
// chroma call. dstPlane: top-left of the destination block ([1] Cr). Pitches in samples.
// frameWidth x frameHeight: size of the reference plane (field rows for a field); blockX/blockY:
// top-left of the block in the plane; vectorX/vectorY: the motion vector, in quarter samples for
// luma and in eighth samples (of chroma) for chroma: the block is read at
// (blockX + floor(vector / 4 or 8)) with the fraction vector & 3 (luma) or & 7 (chroma).
// Any position and vector is accepted: reads are clamped to the plane, never outside it.
// Block sizes 1..16 in each direction (4:4:4 chroma blocks are as large as luma ones); larger
// sizes are refused with ippStsSizeErr. bitDepth (16-bit form) limits the result to
// 0..2^bitDepth - 1.
template <class T>
struct InterpolationBlockParams {
    const T* srcPlane[2];
    Ipp32s srcPitch;
    T* dstPlane[2];
    Ipp32s dstPitch;
    Ipp32s frameWidth;
    Ipp32s frameHeight;
    Ipp32s blockWidth;
    Ipp32s blockHeight;
    Ipp32s blockX;
    Ipp32s blockY;
    Ipp32s vectorX;
    Ipp32s vectorY;
    Ipp32s bitDepth; // 16-bit samples only; the 8-bit forms ignore it
    Ipp32s average;  // nonzero: each predicted sample p becomes (d + p + 1) >> 1 with the sample d there
};
using InterpolationBlockParams_8u = InterpolationBlockParams<Ipp8u>;
using InterpolationBlockParams_16u = InterpolationBlockParams<Ipp16u>;

IppStatus InterpolateLumaBlock_8u(const InterpolationBlockParams_8u* params);
IppStatus InterpolateLumaBlock_16u(const InterpolationBlockParams_16u* params);
IppStatus InterpolateChromaBlock_8u(const InterpolationBlockParams_8u* params);
IppStatus InterpolateChromaBlock_16u(const InterpolationBlockParams_16u* params);

// Copies a width x height block (fracX, fracY must be 0: the call site's full-sample copy).
IppStatus CopyBlock_8u(const Ipp8u* src, Ipp32s srcPitch, Ipp8u* dst, Ipp32s dstPitch, Ipp32s fracX, Ipp32s fracY,
                       Ipp32s width, Ipp32s height);
IppStatus CopyBlock_16u(const Ipp16u* src, Ipp32s srcPitch, Ipp16u* dst, Ipp32s dstPitch, Ipp32s fracX,
                        Ipp32s fracY, Ipp32s width, Ipp32s height);

// The record form of the 16-bit copy (source points at the block itself; the bit depth is
// carried for the caller's convenience, a copy does not need it).
struct CopyBlockParams_16u {
    const Ipp16u* src;
    Ipp32s srcPitch;
    Ipp16u* dst;
    Ipp32s dstPitch;
    Ipp32s fracX;
    Ipp32s fracY;
    Ipp32s width;
    Ipp32s height;
    Ipp32s bitDepth;
};
IppStatus CopyBlock_16u(const CopyBlockParams_16u* params);

} // namespace UMC
