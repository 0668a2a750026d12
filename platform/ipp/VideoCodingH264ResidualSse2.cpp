// SSE2 forms of the H.264 inverse transforms and residual additions: four 32-bit lanes per
// step, the plain forms in VideoCodingH264Residual.h / VideoCodingH264Recon.cpp stay the
// reference.
#include "platform/ipp/VideoCodingH264Kernels.h"
#include "platform/ipp/VideoCodingH264Residual.h"
#include "platform/ipp/VideoCodingH264ResidualKernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UMC {

#if defined(__SSE2__)

namespace {

// 4 x 4 32-bit values transposed (its own inverse).
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

// The 4-point inverse transform, lane by lane.
inline void inverse4Points(__m128i v[4])
{
    const __m128i e0 = _mm_add_epi32(v[0], v[2]), e1 = _mm_sub_epi32(v[0], v[2]);
    const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(v[1], 1), v[3]), e3 = _mm_add_epi32(v[1], _mm_srai_epi32(v[3], 1));
    v[0] = _mm_add_epi32(e0, e3);
    v[1] = _mm_add_epi32(e1, e2);
    v[2] = _mm_sub_epi32(e1, e2);
    v[3] = _mm_sub_epi32(e0, e3);
}

// The 8-point inverse transform, lane by lane (p[i] the i-th point of four lines).
inline void inverse8Points(__m128i p[8])
{
    auto add = [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); };
    auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi32(a, b); };
    auto half = [](__m128i a) { return _mm_srai_epi32(a, 1); };
    auto quarter = [](__m128i a) { return _mm_srai_epi32(a, 2); };
    const __m128i d0 = p[0], d1 = p[1], d2 = p[2], d3 = p[3], d4 = p[4], d5 = p[5], d6 = p[6], d7 = p[7];
    const __m128i e0 = add(d0, d4), e1 = sub(sub(sub(d5, d3), d7), half(d7)), e2 = sub(d0, d4);
    const __m128i e3 = sub(sub(add(d1, d7), d3), half(d3));
    const __m128i e4 = sub(half(d2), d6), e5 = add(add(sub(d7, d1), d5), half(d5)), e6 = add(d2, half(d6));
    const __m128i e7 = add(add(add(d3, d5), d1), half(d1));
    const __m128i f0 = add(e0, e6), f1 = add(e1, quarter(e7)), f2 = add(e2, e4), f3 = add(e3, quarter(e5));
    const __m128i f4 = sub(e2, e4), f5 = sub(quarter(e3), e5), f6 = sub(e0, e6), f7 = sub(e7, quarter(e1));
    p[0] = add(f0, f7);
    p[1] = add(f2, f5);
    p[2] = add(f4, f3);
    p[3] = add(f6, f1);
    p[4] = sub(f6, f1);
    p[5] = sub(f4, f3);
    p[6] = sub(f2, f5);
    p[7] = sub(f0, f7);
}

inline __m128i round6(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(32)), 6); }

// The 4x4 inverse transform of the rows v[0..3], rounded.
inline void inverse4x4Rows(__m128i v[4])
{
    transpose4(v[0], v[1], v[2], v[3]); // the points of each row side by side
    inverse4Points(v);
    transpose4(v[0], v[1], v[2], v[3]); // back to rows: the points of each column
    inverse4Points(v);
    for (int i = 0; i < 4; ++i)
        v[i] = round6(v[i]);
}

// Signed 32-bit lanes held to -limit .. limit.
inline __m128i clampLanes(__m128i v, __m128i limit)
{
    const __m128i negLimit = _mm_sub_epi32(_mm_setzero_si128(), limit);
    const __m128i above = _mm_cmpgt_epi32(v, limit), below = _mm_cmpgt_epi32(negLimit, v);
    v = _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, limit));
    return _mm_or_si128(_mm_andnot_si128(below, v), _mm_and_si128(below, negLimit));
}

// Products of eight coefficients and their level scales, scaled as scale4x4 does: (lo, hi) the
// first and last four, 32-bit.
inline void scaleEight(__m128i c, __m128i ls, int qp, __m128i& lo, __m128i& hi)
{
    const __m128i pl = _mm_mullo_epi16(c, ls), ph = _mm_mulhi_epi16(c, ls);
    lo = _mm_unpacklo_epi16(pl, ph);
    hi = _mm_unpackhi_epi16(pl, ph);
    const int shift = qp / 6;
    if (shift >= 4) {
        // Held first, then shifted: the same as shifting and holding to 2^22, a multiple of 2^s.
        const __m128i s = _mm_cvtsi32_si128(shift - 4);
        const __m128i limit = _mm_set1_epi32(int(h264::kScaledLimit >> (shift - 4)));
        lo = _mm_sll_epi32(clampLanes(lo, limit), s);
        hi = _mm_sll_epi32(clampLanes(hi, limit), s);
    } else {
        const __m128i s = _mm_cvtsi32_si128(4 - shift);
        const __m128i round = _mm_set1_epi32(1 << (3 - shift));
        const __m128i limit = _mm_set1_epi32(int(h264::kScaledLimit));
        lo = clampLanes(_mm_sra_epi32(_mm_add_epi32(lo, round), s), limit);
        hi = clampLanes(_mm_sra_epi32(_mm_add_epi32(hi, round), s), limit);
    }
}

// Adds four rows of residual (32-bit) to the 4x4 prediction at dst, clipped to 0..255.
inline void addRows4(const __m128i r[4], Ipp8u* dst, ptrdiff_t pitch)
{
    const __m128i zero = _mm_setzero_si128();
    auto row = [&](int i) {
        int32_t v;
        std::memcpy(&v, dst + i * pitch, 4);
        return _mm_cvtsi32_si128(v);
    };
    // Residuals beyond 16 bits saturate; the clipping then gives what the exact sum would.
    const __m128i r01 = _mm_packs_epi32(r[0], r[1]), r23 = _mm_packs_epi32(r[2], r[3]);
    const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(row(0), row(1)), zero);
    const __m128i p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(row(2), row(3)), zero);
    const __m128i out = _mm_packus_epi16(_mm_adds_epi16(p01, r01), _mm_adds_epi16(p23, r23));
    alignas(16) int32_t rows[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rows), out);
    for (int i = 0; i < 4; ++i)
        std::memcpy(dst + i * pitch, &rows[i], 4);
}

// The residual of a block whose coefficients are the 16-bit lanes c0, c1 (null: none) added to
// the prediction by add.
template <class Add>
inline void residual4x4(const __m128i* c0, const __m128i* c1, const Ipp16s* ls, int qp, bool hasDc, int dc,
                        const Add& add)
{
    __m128i v[4];
    bool dcOnly = true;
    if (c0) {
        const __m128i ac = _mm_or_si128(_mm_srli_si128(*c0, 2), *c1); // every coefficient but the first
        dcOnly = _mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF;
        if (dcOnly) {
            if (!hasDc) {
                __m128i lo, hi;
                scaleEight(*c0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls)), qp, lo, hi);
                dc = _mm_cvtsi128_si32(lo);
            }
        } else {
            scaleEight(*c0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls)), qp, v[0], v[1]);
            scaleEight(*c1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls + 8)), qp, v[2], v[3]);
            if (hasDc) // the first lane becomes dc
                v[0] = _mm_or_si128(_mm_andnot_si128(_mm_cvtsi32_si128(-1), v[0]), _mm_cvtsi32_si128(dc));
        }
    }
    if (dcOnly) {
        // Only the DC term: every sample of the block gets the same rounded value.
        const __m128i r = _mm_set1_epi32((dc + 32) >> 6);
        const __m128i rows[4] = {r, r, r, r};
        add(rows);
        return;
    }
    inverse4x4Rows(v);
    add(v);
}

// Adds four rows of residual (32-bit) to the 4x4 prediction of 16-bit samples at dst, clipped to
// 0..maxValue (at most 2^14 - 1).
inline void addRows4(const __m128i r[4], Ipp16u* dst, ptrdiff_t pitch, int maxValue)
{
    // Residuals beyond 16 bits saturate; the clipping then gives what the exact sum would.
    const __m128i top = _mm_set1_epi16(static_cast<short>(maxValue)), zero = _mm_setzero_si128();
    for (int i = 0; i < 4; i += 2) {
        const __m128i pred = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i * pitch)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + (i + 1) * pitch)));
        const __m128i sum = _mm_adds_epi16(pred, _mm_packs_epi32(r[i], r[i + 1]));
        const __m128i out = _mm_min_epi16(_mm_max_epi16(sum, zero), top);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * pitch), out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (i + 1) * pitch), _mm_unpackhi_epi64(out, out));
    }
}

} // namespace

void Inverse4x4_Sse2(int* d)
{
    __m128i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    inverse4x4Rows(v);
    for (int i = 0; i < 4; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), v[i]);
}

void Residual4x4Add8u_Sse2(const Ipp16s* c, const Ipp16s* ls, int qp, bool hasDc, int dc, Ipp8u* dst,
                           ptrdiff_t pitch)
{
    __m128i c0, c1;
    if (c) {
        c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8));
    }
    residual4x4(c ? &c0 : nullptr, &c1, ls, qp, hasDc, dc, [&](const __m128i r[4]) { addRows4(r, dst, pitch); });
}

bool Residual4x4Add16u_Sse2(const Ipp32s* c, const Ipp16s* ls, int qp, bool hasDc, int dc, Ipp16u* dst,
                            ptrdiff_t pitch, int bitDepth)
{
    __m128i c0, c1;
    if (c) {
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4 * i));
        c0 = _mm_packs_epi32(w[0], w[1]);
        c1 = _mm_packs_epi32(w[2], w[3]);
        // Every coefficient must survive the narrowing unchanged.
        auto same = [](__m128i narrow, __m128i lo, __m128i hi) {
            const __m128i backLo = _mm_srai_epi32(_mm_unpacklo_epi16(narrow, narrow), 16);
            const __m128i backHi = _mm_srai_epi32(_mm_unpackhi_epi16(narrow, narrow), 16);
            return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(backLo, lo), _mm_cmpeq_epi32(backHi, hi))) == 0xFFFF;
        };
        if (!same(c0, w[0], w[1]) || !same(c1, w[2], w[3]))
            return false;
    }
    const int maxValue = (1 << bitDepth) - 1;
    residual4x4(c ? &c0 : nullptr, &c1, ls, qp, hasDc, dc,
                [&](const __m128i r[4]) { addRows4(r, dst, pitch, maxValue); });
    return true;
}

void Inverse8x8_Sse2(int* d)
{
    // v[half][i]: row i, columns 4 half .. 4 half + 3.
    __m128i v[2][8];
    for (int i = 0; i < 8; ++i)
        for (int half = 0; half < 2; ++half)
            v[half][i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 8 * i + 4 * half));
    // Transposed, t[band][j] holds column j of rows 4 band .. 4 band + 3: the rows' points side by side.
    auto transpose8 = [](__m128i (&m)[2][8], __m128i (&t)[2][8]) {
        for (int band = 0; band < 2; ++band)
            for (int half = 0; half < 2; ++half) {
                __m128i a = m[half][4 * band], b = m[half][4 * band + 1], c = m[half][4 * band + 2],
                        e = m[half][4 * band + 3];
                transpose4(a, b, c, e);
                t[band][4 * half] = a;
                t[band][4 * half + 1] = b;
                t[band][4 * half + 2] = c;
                t[band][4 * half + 3] = e;
            }
    };
    __m128i t[2][8];
    transpose8(v, t);
    inverse8Points(t[0]);
    inverse8Points(t[1]);
    transpose8(t, v); // back: v[half][i] is row i again
    inverse8Points(v[0]);
    inverse8Points(v[1]);
    for (int i = 0; i < 8; ++i)
        for (int half = 0; half < 2; ++half)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * i + 4 * half), round6(v[half][i]));
}

#else // no SSE2: the entries keep their plain forms

void Inverse4x4_Sse2(int*) {}
void Inverse8x8_Sse2(int*) {}
void Residual4x4Add8u_Sse2(const Ipp16s*, const Ipp16s*, int, bool, int, Ipp8u*, ptrdiff_t) {}
bool Residual4x4Add16u_Sse2(const Ipp32s*, const Ipp16s*, int, bool, int, Ipp16u*, ptrdiff_t, int) { return false; }

#endif

} // namespace UMC
