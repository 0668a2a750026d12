#pragma once
// The YCbCr to RGB matrices a video stream may declare, as one table of 8-bit fixed-point
// coefficients that a conversion picks once per picture.
//
// Each matrix follows from its luma weights Kr and Kb (ITU-T H.273, H.264 Table E-5), Kg = 1 - Kr - Kb.
// Limited range scales luma by 255/219 and chroma by 255/224 around Y = 16 and C = 128; full range
// takes the samples as they are. Every coefficient is rounded to 1/256:
//   luma = 256 s,  crToR = 256 * 2 (1 - Kr) c,  cbToB = 256 * 2 (1 - Kb) c,
//   cbToG = -256 * 2 (1 - Kb) Kb / Kg c,  crToG = -256 * 2 (1 - Kr) Kr / Kg c
// (s = 255/219, c = 255/224 in limited range, both 1 in full range). BT.601 in limited range
// comes out as 298, 409, -100, -208, 516.
#include "platform/ipp/Core.h"

// The H.273 matrix_coefficients codes the table knows.
enum IppYCbCrMatrix : int {
    ippMatrixUnspecified = 2,
    ippMatrixBt709 = 1,
    ippMatrixFcc = 4,
    ippMatrixBt470bg = 5,
    ippMatrixSmpte170m = 6,
    ippMatrixSmpte240m = 7,
    ippMatrixBt2020Ncl = 9,
    ippMatrixBt2020Cl = 10,
};

// What a stream says about its samples: matrix_coefficients as coded (2 when it says nothing) and
// its full-range flag. BT.2020 constant luminance is converted with the non-constant luminance
// matrix, and codes other than those above (0 identity, 3 reserved, 8 YCgCo, 11 and on) as
// BT.601: as ffmpeg converts them.
struct IppYCbCrSignal {
    int matrix = ippMatrixUnspecified;
    bool fullRange = false;
    bool operator==(const IppYCbCrSignal&) const = default;
};

// With C = Y - lumaOffset, D = Cb - 128, E = Cr - 128 and f(v) = clip((v + 128) >> 8) to 0..255:
//   R = f(luma C + crToR E),  G = f(luma C + cbToG D + crToG E),  B = f(luma C + cbToB D).
struct IppYCbCrToBgrTable {
    Ipp16s lumaOffset;
    Ipp16s luma;
    Ipp16s crToR;
    Ipp16s cbToG;
    Ipp16s crToG;
    Ipp16s cbToB;
};

// The matrix a signal is converted with: one of 1, 4, 5, 7, 9 (10 gives 9; 6 and every unknown
// code give 5).
int ippYCbCrMatrixInUse(int matrix);
// The coefficients for a signal; the same table object for the same matrix in use and range.
const IppYCbCrToBgrTable& ippYCbCrToBgrTable(IppYCbCrSignal signal);
