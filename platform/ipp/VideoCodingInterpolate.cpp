/*
 * Builds 8-bit prediction blocks from a reference plane and combines them with residuals or with a
 * second prediction. The half- and quarter-sample fetches split their mode into a horizontal and a
 * vertical fraction and pick a row copy, a one-direction filter or both directions. The overlapped
 * prediction runs one of these fetches for each of five vectors and blends the results by
 * position. One file-wide flag, together with the block width, decides whether a call goes to an
 * SSE2 kernel or to the plain loops. Nothing here checks pointers or sizes, so callers must keep
 * within the block limits and provide the border samples that the filters read.
 */
#include "platform/ipp/VideoCodingInterpolate.h"

#include "platform/ipp/VideoCodingInterpolateKernels.h"

#include <cstring>
#include <type_traits>

namespace {

#if defined(__SSE2__)
// Read through UseVector on each call, so a change applies from the next block on.
bool g_vectorForm = true;
#else
bool g_vectorForm = false;
#endif

// The vector kernels take the block widths in use.
inline bool UseVector(int w) { return g_vectorForm && (w == 8 || w == 16); }

inline Ipp8u Clip255(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Row copies of the block widths in use inline as fixed-size moves, unrolled (a row is one
// load and one store).
inline void CopyRows(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h)
{
    // The constant size lets the compiler turn memcpy into plain moves; other widths pass w at run
    // time. Source and destination rows must not overlap.
    if (w == 16) {
        #pragma GCC unroll 4
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, 16);
    } else if (w == 8) {
        #pragma GCC unroll 4
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, 8);
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, w);
    }
}

} // namespace

void ippiInterpolate_SetVectorForm(bool on)
{
#if defined(__SSE2__)
    g_vectorForm = on;
#else
    (void)on;
#endif
}

void ippiCopyHalfpel_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int mode, int rounding)
{
    // Mode 0 is left out because a whole-sample position needs no filter and goes to CopyRows.
    if ((mode & 3) && UseVector(w)) {
        ippiCopyHalfpel_Sse2(src, srcStep, dst, dstStep, w, h, mode & 3, rounding);
        return;
    }
    switch (mode & 3) {
    case 0:
        CopyRows(src, srcStep, dst, dstStep, w, h);
        break;
    // Horizontal half position; reads w + 1 samples per row. The rounding flag decides ties: 10
    // and 11 give 11 with rounding 0 and 10 with rounding 1.
    case 1:
        for (int y = 0; y < h; ++y) {
            const Ipp8u* s = src + y * srcStep;
            Ipp8u* d = dst + y * dstStep;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + 1] + 1 - rounding) >> 1);
        }
        break;
    // Vertical half position; reads h + 1 rows.
    case 2:
        for (int y = 0; y < h; ++y) {
            const Ipp8u* s = src + y * srcStep;
            Ipp8u* d = dst + y * dstStep;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<Ipp8u>((s[x] + s[x + srcStep] + 1 - rounding) >> 1);
        }
        break;
    // Centre position; reads w + 1 samples from h + 1 rows. The four samples are summed before the
    // single shift, so rounding happens once: 10, 10, 11, 11 give 44 >> 2 = 11, or 43 >> 2 = 10
    // with rounding 1.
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

namespace {

// Arguments come in pairs from the centre outwards. The taps add up to 2 * (20 - 6 + 3 - 1) = 32,
// which is why callers shift by 5: a flat area of 100 gives 3200, then (3200 + 16) >> 5 = 100.
inline int Filter8(int a0, int a1, int b0, int b1, int c0, int c1, int d0, int d1)
{
    return 20 * (a0 + a1) - 6 * (b0 + b1) + 3 * (c0 + c1) - (d0 + d1);
}

// Horizontal quarter-sample pass over `rows` rows of w outputs (each row reads w + 1
// samples; taps beyond the ends are mirrored). F is the quarter position, 1 to 3.
template <int F, int FixedW>
void QpelRowsF(const Ipp8u* __restrict src, int srcStep, Ipp8u* __restrict dst, int dstStep, int width, int rows,
               int rounding)
{
    // FixedW 0 means the width is known only at run time; otherwise the loop bounds are constants.
    const int w = FixedW ? FixedW : width;
    const int r = 16 - rounding;
    for (int y = 0; y < rows; ++y) {
        const Ipp8u* p = src + y * srcStep;
        Ipp8u* o = dst + y * dstStep;
        // Holds three mirrored samples, the w + 1 real ones and three more mirrored ones, so w may
        // be at most 16.
        Ipp8u e[16 + 1 + 6];
        Ipp8u* x = e + 3;
        for (int i = 0; i <= w; ++i)
            x[i] = p[i];
        // The edge sample itself is repeated: for w = 8, x[9] = x[8], x[10] = x[7] and x[11] =
        // x[6]. The filter therefore never reads the reference outside the w + 1 samples.
        x[-1] = x[0], x[-2] = x[1], x[-3] = x[2];
        x[w + 1] = x[w], x[w + 2] = x[w - 1], x[w + 3] = x[w - 2];
        // Position 3 lies nearer the right-hand sample, so it averages with that one; position 1
        // uses the left-hand one.
        const Ipp8u* q = F == 3 ? x + 1 : x;
        for (int i = 0; i < w; ++i) {
            int h = (Filter8(x[i], x[i + 1], x[i - 1], x[i + 2], x[i - 2], x[i + 3], x[i - 3], x[i + 4]) + r) >> 5;
            // The clip must come before the average with q, since the filter can overshoot 0..255
            // and an unclipped value would shift the mean.
            h = h < 0 ? 0 : (h > 255 ? 255 : h);
            o[i] = static_cast<Ipp8u>(F == 2 ? h : (q[i] + h + 1 - rounding) >> 1);
        }
    }
}

template <int F>
void QpelRowsW(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int rows, int rounding)
{
    if (w == 16)
        QpelRowsF<F, 16>(src, srcStep, dst, dstStep, w, rows, rounding);
    else if (w == 8)
        QpelRowsF<F, 8>(src, srcStep, dst, dstStep, w, rows, rounding);
    else
        QpelRowsF<F, 0>(src, srcStep, dst, dstStep, w, rows, rounding);
}

// Turns the run-time width and quarter position into template arguments, so the inner loop carries
// no tests on them. Any f other than 1 or 2 is handled as 3.
void QpelRows(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int rows, int f, int rounding)
{
    if (UseVector(w)) {
        ippiQpelRows_Sse2(src, srcStep, dst, dstStep, w, rows, f, rounding);
        return;
    }
    if (f == 1)
        QpelRowsW<1>(src, srcStep, dst, dstStep, w, rows, rounding);
    else if (f == 2)
        QpelRowsW<2>(src, srcStep, dst, dstStep, w, rows, rounding);
    else
        QpelRowsW<3>(src, srcStep, dst, dstStep, w, rows, rounding);
}

// Vertical quarter-sample pass: h output rows of w samples from h + 1 input rows.
template <int F, int FixedW>
void QpelColumnsF(const Ipp8u* __restrict src, int srcStep, Ipp8u* __restrict dst, int dstStep, int width, int h,
                  int rounding)
{
    const int w = FixedW ? FixedW : width;
    const int r = 16 - rounding;
    // Mirrors by repeating row pointers, so no samples are copied. The table has room for h + 1 =
    // 17 rows plus three at each end, so h may be at most 16.
    const Ipp8u* rowsStore[17 + 6];
    const Ipp8u** row = rowsStore + 3;
    for (int y = 0; y <= h; ++y)
        row[y] = src + y * srcStep;
    row[-1] = row[0], row[-2] = row[1], row[-3] = row[2];
    row[h + 1] = row[h], row[h + 2] = row[h - 1], row[h + 3] = row[h - 2];
    for (int y = 0; y < h; ++y) {
        const Ipp8u *a0 = row[y], *a1 = row[y + 1], *b0 = row[y - 1], *b1 = row[y + 2];
        const Ipp8u *c0 = row[y - 2], *c1 = row[y + 3], *d0 = row[y - 3], *d1 = row[y + 4];
        const Ipp8u* q = F == 3 ? a1 : a0;
        Ipp8u* o = dst + y * dstStep;
        for (int x = 0; x < w; ++x) {
            int v = (Filter8(a0[x], a1[x], b0[x], b1[x], c0[x], c1[x], d0[x], d1[x]) + r) >> 5;
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            o[x] = static_cast<Ipp8u>(F == 2 ? v : (q[x] + v + 1 - rounding) >> 1);
        }
    }
}

template <int F>
void QpelColumnsW(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int rounding)
{
    if (w == 16)
        QpelColumnsF<F, 16>(src, srcStep, dst, dstStep, w, h, rounding);
    else if (w == 8)
        QpelColumnsF<F, 8>(src, srcStep, dst, dstStep, w, h, rounding);
    else
        QpelColumnsF<F, 0>(src, srcStep, dst, dstStep, w, h, rounding);
}

// Same selection as QpelRows, for the vertical pass.
void QpelColumns(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int f, int rounding)
{
    if (UseVector(w)) {
        ippiQpelColumns_Sse2(src, srcStep, dst, dstStep, w, h, f, rounding);
        return;
    }
    if (f == 1)
        QpelColumnsW<1>(src, srcStep, dst, dstStep, w, h, rounding);
    else if (f == 2)
        QpelColumnsW<2>(src, srcStep, dst, dstStep, w, h, rounding);
    else
        QpelColumnsW<3>(src, srcStep, dst, dstStep, w, h, rounding);
}

} // namespace

void ippiCopyQpel_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int mode, int rounding)
{
    // The low two bits are the horizontal quarter position and the next two the vertical one: mode
    // 6 gives fx = 2 and fy = 1.
    const int fx = mode & 3, fy = (mode >> 2) & 3;
    if (fx == 0 && fy == 0) {
        CopyRows(src, srcStep, dst, dstStep, w, h);
        return;
    }
    if (fy == 0) {
        QpelRows(src, srcStep, dst, dstStep, w, h, fx, rounding);
        return;
    }
    if (fx == 0) {
        QpelColumns(src, srcStep, dst, dstStep, w, h, fy, rounding);
        return;
    }
    // The horizontal pass over h + 1 rows, then the vertical pass on its result.
    Ipp8u tmp[17 * 16];
    // The extra row is needed because the vertical filter reads h + 1 rows. The first pass is
    // already rounded and clipped to 8 bits, so swapping the passes could change the result. tmp
    // limits the block to 16 by 16.
    QpelRows(src, srcStep, tmp, 16, w, h + 1, fx, rounding);
    QpelColumns(tmp, 16, dst, dstStep, w, h, fy, rounding);
}

void ippiAddResidual_8u(const Ipp16s* __restrict residual, int resStep, Ipp8u* __restrict dst, int dstStep, int w,
                        int h)
{
    if (UseVector(w)) {
        ippiAddResidual_Sse2(residual, resStep, dst, dstStep, w, h);
        return;
    }
    // The sum is formed in int and then clipped: 250 + 10 gives 255 and 5 - 9 gives 0.
    for (int y = 0; y < h; ++y) {
        const Ipp16s* r = residual + y * resStep;
        Ipp8u* d = dst + y * dstStep;
        if (w == 8) {
            for (int x = 0; x < 8; ++x)
                d[x] = Clip255(d[x] + r[x]);
        } else {
            for (int x = 0; x < w; ++x)
                d[x] = Clip255(d[x] + r[x]);
        }
    }
}

void ippiAverage_8u(const Ipp8u* __restrict src, int srcStep, Ipp8u* __restrict dst, int dstStep, int w, int h)
{
    // Called with an integral_constant the width is a compile-time loop bound, with an int a
    // run-time one; the body is the same. Ties round up, with no rounding flag: 10 and 11 give 11.
    auto rows = [&](auto width) {
        for (int y = 0; y < h; ++y) {
            const Ipp8u* s = src + y * srcStep;
            Ipp8u* d = dst + y * dstStep;
            for (int x = 0; x < width; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + s[x] + 1) >> 1);
        }
    };
    if (w == 16)
        rows(std::integral_constant<int, 16>());
    else if (w == 8)
        rows(std::integral_constant<int, 8>());
    else
        rows(w);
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
    // This order differs from the parameter list; the blend below relies on 1 and 2 being above
    // and below, and 3 and 4 left and right.
    const IppMotionVector* v[5] = {&own, &above, &below, &left, &right};
    for (int k = 0; k < 5; ++k) {
        if (quarter) {
            // The right shift rounds down and the mask keeps the fraction positive, so negative
            // vectors work: dx = -3 gives -1 whole sample plus 1/4, which is -0.75.
            const Ipp8u* s = src + (v[k]->dy >> 2) * srcStep + (v[k]->dx >> 2);
            ippiCopyQpel_8u(s, srcStep, p[k], 8, 8, 8, ((v[k]->dy & 3) << 2) | (v[k]->dx & 3), rounding);
        } else {
            // The same split in half samples: dx = -3 gives -2 plus 1/2, which is -1.5.
            const Ipp8u* s = src + (v[k]->dy >> 1) * srcStep + (v[k]->dx >> 1);
            ippiCopyHalfpel_8u(s, srcStep, p[k], 8, 8, 8, ((v[k]->dy & 1) << 1) | (v[k]->dx & 1), rounding);
        }
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = 8 * y + x;
            // Each quadrant takes the neighbour vectors on its own side: the top half uses above,
            // the left half uses left.
            const int vert = y < 4 ? p[1][i] : p[2][i];
            const int horz = x < 4 ? p[3][i] : p[4][i];
            // The three weights add up to 8 at each position (4 + 2 + 2 at i = 0), so adding 4 and
            // shifting by 3 gives a rounded mean that can't exceed 255 and needs no clip.
            dst[y * dstStep + x] = static_cast<Ipp8u>((p[0][i] * kOwn[i] + vert * kVert[i] + horz * kHorz[i] + 4) >> 3);
        }
}
