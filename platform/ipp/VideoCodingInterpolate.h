#pragma once
// Motion-compensated block prediction of MPEG-4 Part 2 / H.263 / MPEG-2: half- and
// quarter-sample fetches with rounding control, residual addition, bidirectional
// averages and overlapped block motion compensation. Sources are read from
// reference planes with enough border for the whole filter footprint.
#include "platform/ipp/Core.h"

// mode = (y & 1) << 1 | (x & 1) of a half-sample vector; rounding 0 or 1.
void ippiCopyHalfpel_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode,
                        int rounding);
// mode = (y & 3) << 2 | (x & 3) of a quarter-sample vector (MPEG-4 8-tap filter with the
// block-edge mirroring of the standard).
void ippiCopyQpel_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode,
                     int rounding);
// dst = saturate(dst + residual); residual rows are resStep elements apart.
void ippiAddResidual_8u(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep, int width, int height);
// dst = (dst + src + 1) >> 1.
void ippiAverage_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height);
// Fills a block with one value.
void ippiFill_8u(Ipp8u value, Ipp8u* dst, int dstStep, int width, int height);
void ippiCopy_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height);

// Turns the vector forms (used where the processor has them) off or on; for tests that
// keep them equal to the plain forms.
void ippiInterpolate_SetVectorForm(bool on);

struct IppMotionVector {
    Ipp16s dx;
    Ipp16s dy;
};

// Overlapped prediction of one 8x8 luma block from its own and four neighbour vectors
// (already clipped); src points at the block's co-located position in the reference.
void ippiOBMC8x8_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppMotionVector& own,
                    const IppMotionVector& left, const IppMotionVector& right, const IppMotionVector& above,
                    const IppMotionVector& below, int rounding, bool quarter);
