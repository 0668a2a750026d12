#pragma once
// The 8-point inverse DCT shared by the plain and the SSE4.1 block transforms. Internal to
// the primitives; the lane type V supplies +, -, * by a constant and << by a constant.
#include <cstdint>

namespace jpeg_idct {

// 13-bit fixed-point rotation constants of the Loeffler-Ligtenberg-Moschytz factorisation.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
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

// One 8-point inverse transform over values of type V (a scalar or four lanes); the
// outputs are scaled by 2^13 relative to the inputs and not yet rounded.
template <typename V>
inline void Idct8(const V in[8], V out[8])
{
    V z2 = in[2], z3 = in[6];
    V z1 = (z2 + z3) * F0_541196100;
    V tmp2 = z1 + z3 * (-F1_847759065);
    V tmp3 = z1 + z2 * F0_765366865;
    z2 = in[0];
    z3 = in[4];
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
constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;

} // namespace jpeg_idct
