#include "platform/ipp/VideoCodingInterpolate.h"

#include <cstring>

namespace {

inline Ipp8u Clip255(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Row copies of the block widths in use inline as fixed-size moves.
inline void CopyRows(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h)
{
    if (w == 16) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, 16);
    } else if (w == 8) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, 8);
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, w);
    }
}

// Half-sample values between p[i] and p[i+1] of a line of n+1 samples p[0..n], the
// filter taps beyond the line mirrored at its ends (the standard's block-edge rule).
void HalfLine(const int* p, int n, int* out, int rounding)
{
    int e[17 + 6];
    int* x = e + 3;
    for (int i = 0; i <= n; ++i)
        x[i] = p[i];
    x[-1] = p[0], x[-2] = p[1], x[-3] = p[2];
    x[n + 1] = p[n], x[n + 2] = p[n - 1], x[n + 3] = p[n - 2];
    const int r = 16 - rounding;
    for (int i = 0; i < n; ++i) {
        const int v = 20 * (x[i] + x[i + 1]) - 6 * (x[i - 1] + x[i + 2]) + 3 * (x[i - 2] + x[i + 3]) - (x[i - 3] + x[i + 4]);
        out[i] = Clip255((v + r) >> 5);
    }
}

// Quarter-sample value along one line for fraction f (0..3).
void QuarterLine(const int* p, int n, int f, int* out, int rounding)
{
    if (f == 0) {
        for (int i = 0; i < n; ++i)
            out[i] = p[i];
        return;
    }
    int half[16];
    HalfLine(p, n, half, rounding);
    if (f == 2) {
        for (int i = 0; i < n; ++i)
            out[i] = half[i];
        return;
    }
    const int* q = f == 1 ? p : p + 1;
    for (int i = 0; i < n; ++i)
        out[i] = (q[i] + half[i] + 1 - rounding) >> 1;
}

} // namespace

void ippiCopyHalfpel_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int mode, int rounding)
{
    switch (mode & 3) {
    case 0:
        CopyRows(src, srcStep, dst, dstStep, w, h);
        break;
    case 1:
        for (int y = 0; y < h; ++y) {
            const Ipp8u* s = src + y * srcStep;
            Ipp8u* d = dst + y * dstStep;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + 1] + 1 - rounding) >> 1);
        }
        break;
    case 2:
        for (int y = 0; y < h; ++y) {
            const Ipp8u* s = src + y * srcStep;
            Ipp8u* d = dst + y * dstStep;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + srcStep] + 1 - rounding) >> 1);
        }
        break;
    case 3:
        for (int y = 0; y < h; ++y) {
            const Ipp8u* s = src + y * srcStep;
            Ipp8u* d = dst + y * dstStep;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + 1] + s[x + srcStep] + s[x + srcStep + 1] + 2 - rounding) >> 2);
        }
        break;
    }
}

void ippiCopyQpel_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int mode, int rounding)
{
    const int fx = mode & 3, fy = (mode >> 2) & 3;
    if (fx == 0 && fy == 0) {
        CopyRows(src, srcStep, dst, dstStep, w, h);
        return;
    }
    // Horizontal pass over h + 1 rows of w + 1 samples, then the vertical pass.
    int rows[17][17];
    int line[17];
    for (int y = 0; y <= h; ++y) {
        const Ipp8u* s = src + y * srcStep;
        for (int x = 0; x <= w; ++x)
            line[x] = s[x];
        QuarterLine(line, w, fx, rows[y], rounding);
    }
    int col[17], out[16];
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y <= h; ++y)
            col[y] = rows[y][x];
        QuarterLine(col, h, fy, out, rounding);
        for (int y = 0; y < h; ++y)
            dst[y * dstStep + x] = static_cast<Ipp8u>(out[y]);
    }
}

void ippiAddResidual_8u(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * dstStep + x] = Clip255(dst[y * dstStep + x] + residual[y * resStep + x]);
}

void ippiAverage_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * dstStep + x] = static_cast<Ipp8u>((dst[y * dstStep + x] + src[y * srcStep + x] + 1) >> 1);
}

void ippiFill_8u(Ipp8u value, Ipp8u* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y)
        std::memset(dst + y * dstStep, value, w);
}

void ippiCopy_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h)
{
    CopyRows(src, srcStep, dst, dstStep, w, h);
}

void ippiOBMC8x8_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppMotionVector& own,
                    const IppMotionVector& left, const IppMotionVector& right, const IppMotionVector& above,
                    const IppMotionVector& below, int rounding, bool quarter)
{
    static const Ipp8u kOwn[64] = {4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                                   5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6,
                                   6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 4};
    static const Ipp8u kVert[64] = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
    static const Ipp8u kHorz[64] = {2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1,
                                    2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1,
                                    1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2};
    Ipp8u p[5][64];
    const IppMotionVector* v[5] = {&own, &above, &below, &left, &right};
    for (int k = 0; k < 5; ++k) {
        if (quarter) {
            const Ipp8u* s = src + (v[k]->dy >> 2) * srcStep + (v[k]->dx >> 2);
            ippiCopyQpel_8u(s, srcStep, p[k], 8, 8, 8, ((v[k]->dy & 3) << 2) | (v[k]->dx & 3), rounding);
        } else {
            const Ipp8u* s = src + (v[k]->dy >> 1) * srcStep + (v[k]->dx >> 1);
            ippiCopyHalfpel_8u(s, srcStep, p[k], 8, 8, 8, ((v[k]->dy & 1) << 1) | (v[k]->dx & 1), rounding);
        }
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = 8 * y + x;
            const int vert = y < 4 ? p[1][i] : p[2][i];
            const int horz = x < 4 ? p[3][i] : p[4][i];
            dst[y * dstStep + x] = static_cast<Ipp8u>((p[0][i] * kOwn[i] + vert * kVert[i] + horz * kHorz[i] + 4) >> 3);
        }
}
