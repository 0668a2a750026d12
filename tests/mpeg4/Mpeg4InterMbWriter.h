#pragma once
// Test support: hand-built inter VOP pieces: the I-VOP of flat blocks that inter VOPs
// predict from, coded inter and intra macroblocks, vector differences (f_code 1) and the
// half-sample prediction they stand for.
#include <algorithm>
#include <vector>

#include "tests/mpeg4/Mpeg4IntraPattern.h"
#include "tests/mpeg4/Mpeg4Writer.h"

namespace mpeg4test {

struct Vec {
    int x, y;
};

// A motion vector difference with f_code 1 (half samples, -32 to 31).
inline void WriteMvd(BitWriter& w, int v)
{
    static const char* const kCode[17] = {"1",         "01",        "001",       "0001",      "000011",   "0000101",
                                          "0000100",   "0000011",   "000001011", "000001010", "000001001",
                                          "0000010001", "0000010000", "0000001111", "0000001110", "0000001101",
                                          "0000001100"};
    const int m = v < 0 ? -v : v;
    w.Bits(kCode[m]);
    if (m)
        w.Put(v < 0 ? 1 : 0, 1);
}

// Half-sample prediction of one sample with rounding control rc; the reference is held at
// its edges (the padded border).
inline int HalfSample(const LumaPattern& ref, int x, int y, Vec v, int rc)
{
    auto at = [&](int px, int py) { return ref.At(std::clamp(px, 0, ref.width - 1), std::clamp(py, 0, ref.height - 1)); };
    const int ix = x + (v.x >> 1), iy = y + (v.y >> 1), fx = v.x & 1, fy = v.y & 1;
    const int a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    if (fx && fy)
        return (a + b + c + d + 2 - rc) >> 2;
    if (fx)
        return (a + b + 1 - rc) >> 1;
    if (fy)
        return (a + c + 1 - rc) >> 1;
    return a;
}

// The I-VOP of flat blocks both tests predict from.
inline LumaPattern WriteReference(BitWriter& w, int width, int height)
{
    WriteVopStart(w, 0, 0, 5);
    w.Put(0, 3); // intra_dc_vlc_thr
    w.Put(8, 5); // vop_quant
    const LumaPattern ref =
        WriteIntraPattern(w, width, height, [](int bx, int by) { return 30 + ((bx * 5 + by * 11) % 13) * 7; });
    w.Align();
    return ref;
}

// A coded intra macroblock of an inter VOP with nothing but DC differentials of 0: next to
// inter macroblocks it takes the default predictor, flat 128.
inline void WriteFlatIntraMb(BitWriter& w)
{
    w.Put(0, 1);     // coded
    w.Bits("00011"); // MCBPC: intra, no chroma coded
    w.Put(0, 1);     // ac_pred_flag
    w.Bits("0011");  // CBPY: no luma coded
    for (int b = 0; b < 6; ++b)
        WriteDcDifferential(w, 0, b >= 4);
}

// A coded inter macroblock without coded blocks: mcsel only in GMC VOPs (-1: none), the
// vector difference when it carries a vector of its own.
inline void WriteInterMb(BitWriter& w, int mcsel, const Vec* mvd)
{
    w.Put(0, 1);  // coded
    w.Bits("1");  // MCBPC: inter, no chroma coded
    if (mcsel >= 0)
        w.Put(mcsel, 1);
    w.Bits("11"); // CBPY: no luma coded
    if (mvd) {
        WriteMvd(w, mvd->x);
        WriteMvd(w, mvd->y);
    }
}

} // namespace mpeg4test
