#include "platform/ipp/VideoCodingTransform.h"

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingTransformKernels.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int W1 = kIdctW1, W2 = kIdctW2, W3 = kIdctW3, W5 = kIdctW5, W6 = kIdctW6, W7 = kIdctW7;

bool HasSse41()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    return has;
}

// Small: only the first four coefficients of the row can be non-zero.
template <bool Small>
inline void Row(int* b)
{
    int x1 = Small ? 0 : b[4] << 11, x2 = Small ? 0 : b[6], x3 = b[2], x4 = b[1], x5 = Small ? 0 : b[7],
        x6 = Small ? 0 : b[5], x7 = b[3];
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        const int v = b[0] << 3;
        for (int i = 0; i < 8; ++i)
            b[i] = v;
        return;
    }
    int x0 = (b[0] << 11) + 128;
    int x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    // 64-bit: out-of-range coefficients of damaged streams reach 2^25 here.
    x2 = static_cast<int>((181LL * (x4 + x5) + 128) >> 8);
    x4 = static_cast<int>((181LL * (x4 - x5) + 128) >> 8);
    b[0] = (x7 + x1) >> 8;
    b[1] = (x3 + x2) >> 8;
    b[2] = (x0 + x4) >> 8;
    b[3] = (x8 + x6) >> 8;
    b[4] = (x8 - x6) >> 8;
    b[5] = (x0 - x4) >> 8;
    b[6] = (x3 - x2) >> 8;
    b[7] = (x7 - x1) >> 8;
}

inline int Clip256(int64_t v) { return static_cast<int>(v < -256 ? -256 : (v > 255 ? 255 : v)); }

// Column pass in T: 32-bit when the row results are small enough to keep every
// intermediate inside 32 bits (|row result| <= 1000), else 64-bit, so that out-of-range
// coefficients from damaged streams never overflow. Both give the same samples.
template <class T, bool Small = false>
inline void Col(int* b, int* out)
{
    T x1 = Small ? 0 : static_cast<T>(b[8 * 4]) << 8, x2 = Small ? 0 : b[8 * 6], x3 = b[8 * 2], x4 = b[8 * 1],
      x5 = Small ? 0 : b[8 * 7], x6 = Small ? 0 : b[8 * 5],
        x7 = b[8 * 3];
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        const int v = Clip256(static_cast<int>((b[0] + 32) >> 6));
        for (int i = 0; i < 8; ++i)
            out[8 * i] = v;
        return;
    }
    T x0 = (static_cast<T>(b[0]) << 8) + 8192;
    T x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    out[8 * 0] = Clip256((x7 + x1) >> 14);
    out[8 * 1] = Clip256((x3 + x2) >> 14);
    out[8 * 2] = Clip256((x0 + x4) >> 14);
    out[8 * 3] = Clip256((x8 + x6) >> 14);
    out[8 * 4] = Clip256((x8 - x6) >> 14);
    out[8 * 5] = Clip256((x0 - x4) >> 14);
    out[8 * 6] = Clip256((x3 - x2) >> 14);
    out[8 * 7] = Clip256((x7 - x1) >> 14);
}

bool HasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool g_vectorColumns = true;
bool UseVectorColumns() { return g_vectorColumns && HasSse41(); }

// The whole block in the widest vector form the processor has; false leaves it to the
// plain transform.
bool VectorBlock(const Ipp16s* in, bool small, Ipp16s* out16, Ipp8u* out8, int step8)
{
    if (!g_vectorColumns)
        return false;
    if (HasAvx2())
        return ippiIdct8x8_Avx2(in, small, out16, out8, step8);
    return HasSse41() && ippiIdct8x8_Sse41(in, small, out16, out8, step8);
}

// Small: only the top-left 4x4 coefficients can be non-zero.
template <bool Small>
void Transform(const Ipp16s* in, int* out)
{
    int t[64];
    for (int i = 0; i < 64; ++i)
        t[i] = in[i];
    int peak = 0;
    if (Small) {
        for (int r = 0; r < 4; ++r)
            Row<true>(t + 8 * r);
        for (int i = 32; i < 64; ++i)
            t[i] = 0;
    } else {
        for (int r = 0; r < 8; ++r)
            Row<false>(t + 8 * r);
    }
    // 32 bits hold every column intermediate while the odd rows of the row results stay
    // within 4238 (the rotation by 181 grows with them alone; the even rows add at most
    // 512 times their size); beyond that the columns run in 64 bits.
    for (int r = 1; r < 8; r += 2)
        for (int c = 0; c < 8; ++c) {
            const int v = t[8 * r + c] < 0 ? -t[8 * r + c] : t[8 * r + c];
            peak = v > peak ? v : peak;
        }
    if (peak <= 4238 && UseVectorColumns()) {
        ippiIdctColumns_Sse41(t, out);
    } else if (peak <= 4238) {
        for (int c = 0; c < 8; ++c)
            Col<int32_t, Small>(t + c, out + c);
    } else {
        for (int c = 0; c < 8; ++c)
            Col<int64_t, Small>(t + c, out + c);
    }
}

} // namespace

void ippiIDCT8x8_SetVectorForm(bool on)
{
    g_vectorColumns = on;
}

void ippiIDCT8x8_16s_C1I(Ipp16s* block)
{
    if (VectorBlock(block, false, block, nullptr, 0))
        return;
    int out[64];
    Transform<false>(block, out);
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<Ipp16s>(out[i]);
}

void ippiIDCT8x8_4x4_16s_C1I(Ipp16s* block)
{
    if (VectorBlock(block, true, block, nullptr, 0))
        return;
    int out[64];
    Transform<true>(block, out);
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<Ipp16s>(out[i]);
}

void ippiIDCT8x8_2x2_16s_C1I(Ipp16s* block)
{
    ippiIDCT8x8_4x4_16s_C1I(block);
}

void ippiIDCT8x8_16s8u_C1R(const Ipp16s* block, Ipp8u* dst, int dstStep)
{
    if (VectorBlock(block, false, nullptr, dst, dstStep))
        return;
    int out[64];
    Transform<false>(block, out);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = out[8 * y + x];
            dst[y * dstStep + x] = static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
}

void ippiIDCT8x8Add_16s8u_C1IR(Ipp16s* block, Ipp8u* dst, int dstStep)
{
    if (g_vectorColumns && HasAvx2() && ippiIdct8x8Add_Avx2(block, dst, dstStep))
        return;
    ippiIDCT8x8_16s_C1I(block);
    ippiAddResidual8x8_H263_8u(block, dst, dstStep);
}
