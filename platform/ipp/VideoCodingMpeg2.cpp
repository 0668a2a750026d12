#include "platform/ipp/VideoCodingMpeg2.h"

#include <cstring>

namespace {

// Fixed-point separable inverse DCT (2048 * sqrt(2) * cos(k * pi / 16)); accurate to
// within the IEEE 1180 limits, so that decoders using any compliant transform agree to
// within one step per sample.
constexpr int W1 = 2841;
constexpr int W2 = 2676;
constexpr int W3 = 2408;
constexpr int W5 = 1609;
constexpr int W6 = 1108;
constexpr int W7 = 565;

inline int Clip16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

inline void IdctRow(int* b)
{
    int x1 = b[4] << 11, x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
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
    x2 = static_cast<int>((181LL * (x4 + x5) + 128) >> 8);
    x4 = static_cast<int>((181LL * (x4 - x5) + 128) >> 8);
    // Valid blocks stay well inside 16 bits here; damaged ones are held there so that the
    // column pass cannot overflow.
    b[0] = Clip16((x7 + x1) >> 8);
    b[1] = Clip16((x3 + x2) >> 8);
    b[2] = Clip16((x0 + x4) >> 8);
    b[3] = Clip16((x8 + x6) >> 8);
    b[4] = Clip16((x8 - x6) >> 8);
    b[5] = Clip16((x0 - x4) >> 8);
    b[6] = Clip16((x3 - x2) >> 8);
    b[7] = Clip16((x7 - x1) >> 8);
}

inline int Clip256(int v) { return v < -256 ? -256 : (v > 255 ? 255 : v); }

inline void IdctColumn(int* b)
{
    int x1 = b[32] << 8, x2 = b[48], x3 = b[16], x4 = b[8], x5 = b[56], x6 = b[40], x7 = b[24];
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        const int v = Clip256((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i)
            b[8 * i] = v;
        return;
    }
    int x0 = (b[0] << 8) + 8192;
    int x8 = W7 * (x4 + x5) + 4;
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
    x2 = static_cast<int>((181LL * (x4 + x5) + 128) >> 8);
    x4 = static_cast<int>((181LL * (x4 - x5) + 128) >> 8);
    b[0] = Clip256((x7 + x1) >> 14);
    b[8] = Clip256((x3 + x2) >> 14);
    b[16] = Clip256((x0 + x4) >> 14);
    b[24] = Clip256((x8 + x6) >> 14);
    b[32] = Clip256((x8 - x6) >> 14);
    b[40] = Clip256((x0 - x4) >> 14);
    b[48] = Clip256((x3 - x2) >> 14);
    b[56] = Clip256((x7 - x1) >> 14);
}

void Idct(const Ipp16s* src, int* out)
{
    for (int i = 0; i < 64; ++i)
        out[i] = src[i];
    for (int r = 0; r < 8; ++r)
        IdctRow(out + 8 * r);
    for (int c = 0; c < 8; ++c)
        IdctColumn(out + c);
}

inline Ipp8u Sat8(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

template <int W>
void Put(const Ipp8u* s, int ss, Ipp8u* d, int ds, int h, int mode)
{
    switch (mode & 3) {
    case 0:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            std::memcpy(d, s, W);
        break;
    case 1:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + 1] + 1) >> 1);
        break;
    case 2:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + ss] + 1) >> 1);
        break;
    default:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2);
        break;
    }
}

template <int W>
void Average(const Ipp8u* s, int ss, Ipp8u* d, int ds, int h, int mode)
{
    switch (mode & 3) {
    case 0:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + s[x] + 1) >> 1);
        break;
    case 1:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + ((s[x] + s[x + 1] + 1) >> 1) + 1) >> 1);
        break;
    case 2:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + ((s[x] + s[x + ss] + 1) >> 1) + 1) >> 1);
        break;
    default:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>(
                    (d[x] + ((s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2) + 1) >> 1);
        break;
    }
}

template <bool Avg>
IppStatus Predict(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (width == 16)
        Avg ? Average<16>(src, srcStep, dst, dstStep, height, mode) : Put<16>(src, srcStep, dst, dstStep, height, mode);
    else if (width == 8)
        Avg ? Average<8>(src, srcStep, dst, dstStep, height, mode) : Put<8>(src, srcStep, dst, dstStep, height, mode);
    else
        return ippStsSizeErr;
    return ippStsNoErr;
}

} // namespace

IppStatus ippiDCT8x8Inv_16s8u_C1R(const Ipp16s* src, Ipp8u* dst, int dstStep)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    int b[64];
    Idct(src, b);
    for (int y = 0; y < 8; ++y, dst += dstStep)
        for (int x = 0; x < 8; ++x)
            dst[x] = Sat8(b[8 * y + x]);
    return ippStsNoErr;
}

IppStatus ippiDCT8x8Inv_16s_C1(const Ipp16s* src, Ipp16s* dst)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    int b[64];
    Idct(src, b);
    for (int i = 0; i < 64; ++i)
        dst[i] = static_cast<Ipp16s>(b[i]);
    return ippStsNoErr;
}

IppStatus ippiDCT8x8Inv_4x4_16s_C1(const Ipp16s* src, Ipp16s* dst)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    Ipp16s quarter[64] = {};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            quarter[8 * y + x] = src[8 * y + x];
    return ippiDCT8x8Inv_16s_C1(quarter, dst);
}

IppStatus ippiDCT8x8InvDCOnly_16s8u_C1R(const Ipp16s* src, Ipp8u* dst, int dstStep)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    // The row pass gives dc << 3 everywhere, the column pass rounds it by 64.
    const Ipp8u v = Sat8(Clip256(((src[0] << 3) + 32) >> 6));
    for (int y = 0; y < 8; ++y, dst += dstStep)
        std::memset(dst, v, 8);
    return ippStsNoErr;
}

IppStatus ippiAdd8x8_16s8u_C1IRS(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    const Ipp8u* row = reinterpret_cast<const Ipp8u*>(src);
    for (int y = 0; y < 8; ++y, row += srcStep, dst += dstStep) {
        const Ipp16s* s = reinterpret_cast<const Ipp16s*>(row);
        for (int x = 0; x < 8; ++x)
            dst[x] = Sat8(dst[x] + s[x]);
    }
    return ippStsNoErr;
}

IppStatus ippiAddC8x8_16s8u_C1IR(int value, Ipp8u* dst, int dstStep)
{
    if (!dst)
        return ippStsNullPtrErr;
    for (int y = 0; y < 8; ++y, dst += dstStep)
        for (int x = 0; x < 8; ++x)
            dst[x] = Sat8(dst[x] + value);
    return ippStsNoErr;
}

IppStatus ippiMCPut_8u_C1(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                          int halfMode)
{
    return Predict<false>(src, srcStep, dst, dstStep, width, height, halfMode);
}

IppStatus ippiMCAverage_8u_C1(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                              int halfMode)
{
    return Predict<true>(src, srcStep, dst, dstStep, width, height, halfMode);
}

IppStatus ippiCopyBlock_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    for (int y = 0; y < height; ++y, src += srcStep, dst += dstStep)
        std::memcpy(dst, src, width);
    return ippStsNoErr;
}
