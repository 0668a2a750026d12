/*
 * Turns JPEG quantisation tables into coefficient order, then turns coefficient blocks into
 * samples at full or half size. The full-size path dequantises, runs one shared 8-point transform
 * over the columns and then over the rows, and keeps the intermediate values in fixed point. Its
 * lane type is a template parameter, and the scalar type here wraps on overflow. The ordinary
 * entry point forwards to a vector form picked once per process. The half-size path is separate:
 * it uses floating point, works in place and expects coefficients that are already dequantised.
 */
#include "platform/ipp/JpegIdct.h"

#include "platform/ipp/JpegHuffman.h"

#include <cmath>
#include <cstdint>

IppStatus ippiQuantInvTableInit_JPEG_8u16u(const Ipp8u* qtable8, Ipp16u* qtable16)
{
    if (!qtable8 || !qtable16)
        return ippStsNullPtrErr;
    // The table is scattered, not gathered: zig-zag entry 2, for example, lands at index 8, the
    // start of the second row.
    for (int k = 0; k < 64; ++k)
        qtable16[kJpegZigzagToNatural[k]] = qtable8[k];
    return ippStsNoErr;
}

IppStatus ippiQuantInvTableInit_JPEG_16u(const Ipp16u* qtable, Ipp16u* qtable16)
{
    if (!qtable || !qtable16)
        return ippStsNullPtrErr;
    // The two tables must be distinct arrays, since the scatter would overwrite entries not yet
    // read.
    for (int k = 0; k < 64; ++k)
        qtable16[kJpegZigzagToNatural[k]] = qtable[k];
    return ippStsNoErr;
}

namespace {

// 13-bit fixed-point rotation constants of the Loeffler-Ligtenberg-Moschytz factorisation.
constexpr int kConstBits = 13;
// Fraction bits carried from the column pass to the row pass, so intermediates are 4 times their
// unscaled size.
constexpr int kPass1Bits = 2;
// Each constant is the number in its name times 8192, rounded: 0.298631336 * 8192 = 2446.4, giving
// 2446.
constexpr int32_t F0_298631336 = 2446;
constexpr int32_t F0_390180644 = 3196;
constexpr int32_t F0_541196100 = 4433;
constexpr int32_t F0_765366865 = 6270;
constexpr int32_t F0_899976223 = 7373;
constexpr int32_t F1_175875602 = 9633;
constexpr int32_t F1_501321110 = 12299;
constexpr int32_t F1_847759065 = 15137;
constexpr int32_t F1_961570560 = 16069;
constexpr int32_t F2_053119869 = 16819;
constexpr int32_t F2_562915447 = 20995;
constexpr int32_t F3_072711026 = 25172;

// One 8-point inverse transform; the outputs are scaled by 2^13 relative to the inputs and
// not yet rounded. V supplies +, - and * and << by a constant.
template <typename V>
inline void Idct8(const V in[8], V out[8])
{
    // Even half: inputs 2 and 6 are rotated with three multiplications by sharing z1.
    V z2 = in[2], z3 = in[6];
    V z1 = (z2 + z3) * F0_541196100;
    V tmp2 = z1 + z3 * (-F1_847759065);
    V tmp3 = z1 + z2 * F0_765366865;
    z2 = in[0];
    z3 = in[4];
    // These terms have no multiplier, so the shift brings them to the 2^13 scale of the products.
    V tmp0 = (z2 + z3) << kConstBits;
    V tmp1 = (z2 - z3) << kConstBits;
    V tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    V tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    tmp0 = in[7];
    tmp1 = in[5];
    tmp2 = in[3];
    tmp3 = in[1];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    V z4 = tmp1 + tmp3;
    // z5 is shared by z3 and z4 to save a multiplication. With only in[1] = 1, tmp3 ends as 12299
    // - 7373 - 3196 + 9633 = 11363, about 1.387 * 8192.
    V z5 = (z3 + z4) * F1_175875602;
    tmp0 = tmp0 * F0_298631336;
    tmp1 = tmp1 * F2_053119869;
    tmp2 = tmp2 * F3_072711026;
    tmp3 = tmp3 * F1_501321110;
    z1 = z1 * (-F0_899976223);
    z2 = z2 * (-F2_562915447);
    z3 = z3 * (-F1_961570560) + z5;
    z4 = z4 * (-F0_390180644) + z5;
    tmp0 = tmp0 + z1 + z3;
    tmp1 = tmp1 + z2 + z4;
    tmp2 = tmp2 + z2 + z3;
    tmp3 = tmp3 + z1 + z4;

    // Outputs i and 7 - i share an even term and differ only in the sign of the odd one.
    out[0] = tmp10 + tmp3;
    out[7] = tmp10 - tmp3;
    out[1] = tmp11 + tmp2;
    out[6] = tmp11 - tmp2;
    out[2] = tmp12 + tmp1;
    out[5] = tmp12 - tmp1;
    out[3] = tmp13 + tmp0;
    out[4] = tmp13 - tmp0;
}

constexpr int kPass1Shift = kConstBits - kPass1Bits;
// The extra 3 divides by 8, because each pass is sqrt(8) larger than the orthonormal transform.
constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;

inline Ipp8u Clamp255(int32_t v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Scalar lane type so the same transform serves the reference form.
struct S {
    int32_t v;
    // Arithmetic goes through unsigned so that extreme coefficients wrap instead of causing
    // undefined signed overflow.
    S operator+(S o) const { return {static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(o.v))}; }
    S operator-(S o) const { return {static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(o.v))}; }
    S operator*(int32_t c) const { return {static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(c))}; }
    S operator<<(int n) const { return {static_cast<int32_t>(static_cast<uint32_t>(v) << n)}; }
};

} // namespace

IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Ref(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable)
{
    if (!src || !dst || !qtable)
        return ippStsNullPtrErr;
    int32_t ws[64];
    // Columns: dequantise, transform, keep kPass1Bits of extra precision.
    for (int c = 0; c < 8; ++c) {
        S in[8], out[8];
        for (int k = 0; k < 8; ++k)
            in[k].v = static_cast<int32_t>(src[8 * k + c]) * static_cast<int32_t>(qtable[8 * k + c]);
        Idct8(in, out);
        // Adding half the divisor before the arithmetic shift rounds to nearest, with ties going
        // up.
        for (int k = 0; k < 8; ++k)
            ws[8 * k + c] = (out[k] + S{1 << (kPass1Shift - 1)}).v >> kPass1Shift;
    }
    // Rows: transform, remove the scaling, level shift and clamp.
    for (int r = 0; r < 8; ++r) {
        S in[8], out[8];
        for (int k = 0; k < 8; ++k)
            in[k].v = ws[8 * r + k];
        Idct8(in, out);
        Ipp8u* row = dst + static_cast<long>(r) * dstStep;
        // A lone dequantised DC of 80 becomes 320 after the columns, then 10 here, and is stored
        // as 138.
        for (int k = 0; k < 8; ++k)
            row[k] = Clamp255(((out[k] + S{1 << (kPass2Shift - 1)}).v >> kPass2Shift) + 128);
    }
    return ippStsNoErr;
}

bool ippJpegIdctHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable)
{
    // SSE2 is part of every x86-64 processor; AVX2 is taken when the processor has it.
    static const auto fn =
        ippJpegIdctHasAvx2() ? ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Avx2 : ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Sse2;
    // Null arguments are checked by the chosen form.
    return fn(src, dst, dstStep, qtable);
}

IppStatus ippiDCT8x8To4x4Inv_16s_C1I(Ipp16s* block)
{
    if (!block)
        return ippStsNullPtrErr;
    // m[x][u]: weight of frequency u in half-size sample x, i.e. the 8-point basis averaged
    // over the two samples that sample x stands for.
    static const auto m = [] {
        struct M {
            double w[4][4];
        } r{};
        const double pi = 3.14159265358979323846;
        for (int x = 0; x < 4; ++x)
            for (int u = 0; u < 4; ++u) {
                double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                // Averaging the cosines of samples 2x and 2x + 1 gives this product of two
                // cosines. For u = 0 the weight is 0.35355, so over both passes a DC of 80 yields
                // 10.
                r.w[x][u] = 0.5 * cu * std::cos(u * pi / 16) * std::cos((2 * x + 1) * u * pi / 8);
            }
        return r;
    }();
    double tmp[4][4];
    for (int v = 0; v < 4; ++v)
        for (int x = 0; x < 4; ++x) {
            double s = 0;
            for (int u = 0; u < 4; ++u)
                s += m.w[x][u] * block[8 * v + u];
            tmp[v][x] = s;
        }
    int out[4][4];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            double s = 0;
            for (int v = 0; v < 4; ++v)
                s += m.w[y][v] * tmp[v][x];
            // Ties round away from zero here, and the clamp keeps the later 16-bit cast from
            // wrapping.
            long r = std::lround(s);
            out[y][x] = static_cast<int>(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
        }
    // Rows stay 8 entries apart; the other 48 entries keep their old coefficients.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            block[8 * y + x] = static_cast<Ipp16s>(out[y][x]);
    return ippStsNoErr;
}
