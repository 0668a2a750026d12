/*
 * Works out at compile time the fixed-point coefficients of five matrices in both ranges, and
 * serves lookups from them. A lookup folds the declared code to one the table holds, finds its row
 * by that code and its column by the range flag. The reference handed back points into constant
 * static storage, so it stays valid for the whole run.
 */
#include "platform/ipp/ColorMatrix.h"

namespace {

struct LumaWeights {
    int matrix;
    double kr;
    double kb;
};

// Kr and Kb of each matrix the table holds; BT.601 first, as the fall-back.
constexpr LumaWeights kWeights[] = {
    {ippMatrixBt470bg, 0.299, 0.114},
    {ippMatrixBt709, 0.2126, 0.0722},
    {ippMatrixFcc, 0.30, 0.11},
    {ippMatrixSmpte240m, 0.212, 0.087},
    {ippMatrixBt2020Ncl, 0.2627, 0.0593},
};
constexpr int kMatrices = sizeof kWeights / sizeof kWeights[0];

// The cast cuts toward zero, so the half is added away from zero to round negatives properly:
// -100.29 becomes -100.79 and then -100.
constexpr Ipp16s Fixed(double v) { return static_cast<Ipp16s>(v * 256.0 + (v < 0.0 ? -0.5 : 0.5)); }

constexpr IppYCbCrToBgrTable Table(const LumaWeights& w, bool fullRange)
{
    const double kg = 1.0 - w.kr - w.kb;
    const double s = fullRange ? 1.0 : 255.0 / 219.0;
    const double c = fullRange ? 1.0 : 255.0 / 224.0;
    return {static_cast<Ipp16s>(fullRange ? 0 : 16),
            Fixed(s),
            Fixed(2.0 * (1.0 - w.kr) * c),
            Fixed(-2.0 * (1.0 - w.kb) * w.kb / kg * c),
            Fixed(-2.0 * (1.0 - w.kr) * w.kr / kg * c),
            Fixed(2.0 * (1.0 - w.kb) * c)};
}

struct Tables {
    IppYCbCrToBgrTable t[kMatrices][2];
    constexpr Tables() : t {}
    {
        for (int m = 0; m < kMatrices; ++m)
            for (int full = 0; full < 2; ++full)
                t[m][full] = Table(kWeights[m], full != 0);
    }
};
constexpr Tables kTables;

static_assert(kTables.t[0][0].luma == 298 && kTables.t[0][0].crToR == 409 && kTables.t[0][0].cbToG == -100 &&
                  kTables.t[0][0].crToG == -208 && kTables.t[0][0].cbToB == 516,
              "BT.601 limited range keeps the coefficients pictures were always converted with");

int Row(int matrix)
{
    // Folding first means that the search compares against codes present in kWeights; row 0,
    // BT.601, is the answer should none match.
    const int inUse = ippYCbCrMatrixInUse(matrix);
    for (int m = 0; m < kMatrices; ++m)
        if (kWeights[m].matrix == inUse)
            return m;
    return 0;
}

}  // namespace

int ippYCbCrMatrixInUse(int matrix)
{
    switch (matrix) {
    case ippMatrixBt709:
    case ippMatrixFcc:
    case ippMatrixSmpte240m:
    case ippMatrixBt2020Ncl:
        return matrix;
    case ippMatrixBt2020Cl:
        return ippMatrixBt2020Ncl;
    default:
        return ippMatrixBt470bg;
    }
}

const IppYCbCrToBgrTable& ippYCbCrToBgrTable(IppYCbCrSignal signal)
{
    return kTables.t[Row(signal.matrix)][signal.fullRange ? 1 : 0];
}
