// SSE2 forms of the 8-bit H.264 deblocking filters and inverse transforms, and the switch that
// chooses the vector forms of every H.264 primitive.
#include "platform/ipp/VideoCodingH264Kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ipp/VideoCodingH264Sse2Lanes.h"

namespace UMC {

#if defined(__SSE2__)
bool g_h264VectorForm = true;
#else
bool g_h264VectorForm = false;
#endif

#if defined(__SSE2__)

void H264SetVectorForm(bool on) { g_h264VectorForm = on; }

namespace {

inline __m128i blend(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i absDiff16(__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); }

inline __m128i clamp16(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// Eight lines of one luma edge in 16-bit lanes: s[0..7] = p3, p2, p1, p0, q0, q1, q2, q3,
// replaced by the filtered samples (p3, q3 never change).
void filterLuma8(__m128i s[8], __m128i alpha, __m128i beta, __m128i tc0, __m128i bs, __m128i maxValue)
{
    const __m128i p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const __m128i adPQ = absDiff16(p0, q0);
    const __m128i on = _mm_and_si128(
        _mm_and_si128(_mm_cmplt_epi16(adPQ, alpha), _mm_cmpgt_epi16(bs, zero)),
        _mm_and_si128(_mm_cmplt_epi16(absDiff16(p1, p0), beta), _mm_cmplt_epi16(absDiff16(q1, q0), beta)));
    const __m128i ap = _mm_cmplt_epi16(absDiff16(p2, p0), beta);
    const __m128i aq = _mm_cmplt_epi16(absDiff16(q2, q0), beta);
    const __m128i strong = _mm_cmpeq_epi16(bs, four);

    // bS 1..3
    const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
    const __m128i minusTc = _mm_sub_epi16(zero, tc), minusTc0 = _mm_sub_epi16(zero, tc0);
    __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    delta = clamp16(_mm_srai_epi16(_mm_add_epi16(delta, four), 3), minusTc, tc);
    const __m128i avg = _mm_avg_epu16(p0, q0);
    const __m128i np1 = _mm_add_epi16(
        p1, clamp16(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1), minusTc0, tc0));
    const __m128i nq1 = _mm_add_epi16(
        q1, clamp16(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1), minusTc0, tc0));
    const __m128i np0 = clamp16(_mm_add_epi16(p0, delta), zero, maxValue);
    const __m128i nq0 = clamp16(_mm_sub_epi16(q0, delta), zero, maxValue);

    // bS 4
    const __m128i small = _mm_cmplt_epi16(adPQ, _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
    const __m128i pStrong = _mm_and_si128(_mm_and_si128(on, ap), small);
    const __m128i qStrong = _mm_and_si128(_mm_and_si128(on, aq), small);
    // The bS 4 values of one side (x3..x0 on it, y0, y1 across), and its weak p0 / q0.
    struct Side {
        __m128i s2, s1, s0, weak0;
    };
    auto side = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y0, __m128i y1) {
        const __m128i xy0 = _mm_add_epi16(x0, y0);
        Side r;
        r.s2 =
            _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x3, 1), _mm_add_epi16(x2, _mm_slli_epi16(x2, 1))),
                                         _mm_add_epi16(_mm_add_epi16(x1, xy0), four)),
                           3);
        r.s1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x2, x1), _mm_add_epi16(xy0, two)), 2);
        r.s0 = _mm_srai_epi16(
            _mm_add_epi16(_mm_add_epi16(x2, _mm_slli_epi16(_mm_add_epi16(x1, xy0), 1)), _mm_add_epi16(y1, four)), 3);
        r.weak0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x1, 1), x0), _mm_add_epi16(y1, two)), 2);
        return r;
    };
    const Side sp = side(p3, p2, p1, p0, q0, q1), sq = side(q3, q2, q1, q0, p0, p1);

    s[1] = blend(_mm_and_si128(strong, pStrong), sp.s2, p2);
    s[2] = blend(strong, blend(pStrong, sp.s1, p1), blend(_mm_and_si128(on, ap), np1, p1));
    s[3] = blend(strong, blend(pStrong, sp.s0, blend(on, sp.weak0, p0)), blend(on, np0, p0));
    s[4] = blend(strong, blend(qStrong, sq.s0, blend(on, sq.weak0, q0)), blend(on, nq0, q0));
    s[5] = blend(strong, blend(qStrong, sq.s1, q1), blend(_mm_and_si128(on, aq), nq1, q1));
    s[6] = blend(_mm_and_si128(strong, qStrong), sq.s2, q2);
}

// Eight lines of one chroma edge in 16-bit lanes: the filtered p0 and q0 (p1, q1 never change).
void filterChroma8(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alpha, __m128i beta, __m128i tc0,
                   __m128i bs, __m128i maxValue, __m128i& np0, __m128i& nq0)
{
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const __m128i on = _mm_and_si128(
        _mm_and_si128(_mm_cmplt_epi16(absDiff16(p0, q0), alpha), _mm_cmpgt_epi16(bs, zero)),
        _mm_and_si128(_mm_cmplt_epi16(absDiff16(p1, p0), beta), _mm_cmplt_epi16(absDiff16(q1, q0), beta)));
    const __m128i strong = _mm_cmpeq_epi16(bs, four);
    const __m128i tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
    __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    delta = clamp16(_mm_srai_epi16(_mm_add_epi16(delta, four), 3), _mm_sub_epi16(zero, tc), tc);
    const __m128i sp0 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i sq0 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    np0 = blend(on, blend(strong, sp0, clamp16(_mm_add_epi16(p0, delta), zero, maxValue)), p0);
    nq0 = blend(on, blend(strong, sq0, clamp16(_mm_sub_epi16(q0, delta), zero, maxValue)), q0);
}

// Sixteen lines of one edge as bytes: rows[0..7] = p3 .. q3, one byte per line.
void filterLuma16(__m128i rows[8], int alpha, int beta, const int tc0[4], const Ipp8u bs[4])
{
    alignas(16) int16_t tcLanes[16], bsLanes[16];
    for (int i = 0; i < 16; ++i) {
        tcLanes[i] = static_cast<int16_t>(tc0[i >> 2]);
        bsLanes[i] = bs[i >> 2];
    }
    const __m128i a = _mm_set1_epi16(static_cast<short>(alpha)), b = _mm_set1_epi16(static_cast<short>(beta));
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[8], hi[8];
    for (int i = 0; i < 8; ++i) {
        lo[i] = _mm_unpacklo_epi8(rows[i], zero);
        hi[i] = _mm_unpackhi_epi8(rows[i], zero);
    }
    const __m128i maxValue = _mm_set1_epi16(255);
    filterLuma8(lo, a, b, _mm_load_si128(reinterpret_cast<const __m128i*>(tcLanes)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(bsLanes)), maxValue);
    filterLuma8(hi, a, b, _mm_load_si128(reinterpret_cast<const __m128i*>(tcLanes + 8)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(bsLanes + 8)), maxValue);
    for (int i = 1; i < 7; ++i)
        rows[i] = _mm_packus_epi16(lo[i], hi[i]);
}

// 16 rows of 8 bytes at p (rows pitch apart) as 8 vectors of 16 bytes, one per column.
void loadColumns(const Ipp8u* p, ptrdiff_t pitch, __m128i c[8])
{
    __m128i a[8];
    for (int i = 0; i < 8; ++i)
        a[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * i * pitch)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (2 * i + 1) * pitch)));
    __m128i b[8]; // b[2k]: columns 0..3, b[2k + 1]: columns 4..7, of rows 4k .. 4k + 3
    for (int k = 0; k < 4; ++k) {
        b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
    }
    for (int half = 0; half < 2; ++half) {
        // columns 4 half .. 4 half + 3 of rows 0..7 and 8..15
        const __m128i r0 = _mm_unpacklo_epi32(b[half], b[2 + half]), r1 = _mm_unpackhi_epi32(b[half], b[2 + half]);
        const __m128i r2 = _mm_unpacklo_epi32(b[4 + half], b[6 + half]),
                      r3 = _mm_unpackhi_epi32(b[4 + half], b[6 + half]);
        c[4 * half + 0] = _mm_unpacklo_epi64(r0, r2);
        c[4 * half + 1] = _mm_unpackhi_epi64(r0, r2);
        c[4 * half + 2] = _mm_unpacklo_epi64(r1, r3);
        c[4 * half + 3] = _mm_unpackhi_epi64(r1, r3);
    }
}

// The inverse of loadColumns.
void storeColumns(Ipp8u* p, ptrdiff_t pitch, const __m128i c[8])
{
    __m128i d[8]; // d[2k]: rows 0..7 of columns 2k, 2k + 1 interleaved; d[2k + 1]: rows 8..15
    for (int k = 0; k < 4; ++k) {
        d[2 * k] = _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);
        d[2 * k + 1] = _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]);
    }
    for (int half = 0; half < 2; ++half) {
        // rows 8 half .. 8 half + 7: columns 0..3 from d[half], d[2 + half]; 4..7 from d[4 + half], d[6 + half]
        const __m128i e0 = _mm_unpacklo_epi16(d[half], d[2 + half]), e1 = _mm_unpackhi_epi16(d[half], d[2 + half]);
        const __m128i e2 = _mm_unpacklo_epi16(d[4 + half], d[6 + half]),
                      e3 = _mm_unpackhi_epi16(d[4 + half], d[6 + half]);
        const __m128i rows[4] = {_mm_unpacklo_epi32(e0, e2), _mm_unpackhi_epi32(e0, e2), _mm_unpacklo_epi32(e1, e3),
                                 _mm_unpackhi_epi32(e1, e3)};
        for (int i = 0; i < 4; ++i) {
            Ipp8u* row = p + (8 * half + 2 * i) * pitch;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), rows[i]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + pitch), _mm_srli_si128(rows[i], 8));
        }
    }
}

} // namespace

void DeblockLuma8u_Sse2(Ipp8u* plane, ptrdiff_t pitch, const int alpha[2], const int beta[2], const int tc0[16],
                        const Ipp8u bs[16], bool vertical)
{
    for (int e = 0; e < 4; ++e) {
        const Ipp8u* edgeBs = bs + 4 * e;
        if ((edgeBs[0] | edgeBs[1] | edgeBs[2] | edgeBs[3]) == 0)
            continue;
        __m128i rows[8];
        if (vertical) {
            Ipp8u* at = plane + 4 * e - 4;
            loadColumns(at, pitch, rows);
            filterLuma16(rows, alpha[e > 0], beta[e > 0], tc0 + 4 * e, edgeBs);
            storeColumns(at, pitch, rows);
        } else {
            Ipp8u* at = plane + (4 * e - 4) * pitch;
            for (int i = 0; i < 8; ++i)
                rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i * pitch));
            filterLuma16(rows, alpha[e > 0], beta[e > 0], tc0 + 4 * e, edgeBs);
            for (int i = 1; i < 7; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i * pitch), rows[i]);
        }
    }
}

void DeblockChroma8u_Sse2(Ipp8u* plane, ptrdiff_t pitch, const int alpha[2], const int beta[2], const int tc0[8],
                          const Ipp8u bs[16], bool vertical)
{
    const __m128i zero = _mm_setzero_si128();
    for (int e = 0; e < 2; ++e) {
        const Ipp8u* edgeBs = bs + 8 * e;
        if ((edgeBs[0] | edgeBs[1] | edgeBs[2] | edgeBs[3]) == 0)
            continue;
        // Eight lines, two per bS byte: p1, p0, q0, q1 in 16-bit lanes.
        const __m128i bsv = _mm_set_epi16(edgeBs[3], edgeBs[3], edgeBs[2], edgeBs[2], edgeBs[1], edgeBs[1], edgeBs[0],
                                          edgeBs[0]);
        const int* tc = tc0 + 4 * e;
        const __m128i tc0v = _mm_set_epi16(static_cast<short>(tc[3]), static_cast<short>(tc[3]),
                                           static_cast<short>(tc[2]), static_cast<short>(tc[2]),
                                           static_cast<short>(tc[1]), static_cast<short>(tc[1]),
                                           static_cast<short>(tc[0]), static_cast<short>(tc[0]));
        __m128i p1, p0, q0, q1;
        Ipp8u* at;
        if (vertical) {
            // Rows of four samples (p1 p0 q0 q1) turned into four columns of eight.
            at = plane + 4 * e - 2;
            __m128i r[8];
            for (int i = 0; i < 8; ++i) {
                int32_t v;
                std::memcpy(&v, at + i * pitch, 4);
                r[i] = _mm_cvtsi32_si128(v);
            }
            const __m128i b0 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[0], r[1]), _mm_unpacklo_epi8(r[2], r[3]));
            const __m128i b1 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[4], r[5]), _mm_unpacklo_epi8(r[6], r[7]));
            const __m128i c01 = _mm_unpacklo_epi32(b0, b1), c23 = _mm_unpackhi_epi32(b0, b1);
            p1 = _mm_unpacklo_epi8(c01, zero);
            p0 = _mm_unpackhi_epi8(c01, zero);
            q0 = _mm_unpacklo_epi8(c23, zero);
            q1 = _mm_unpackhi_epi8(c23, zero);
        } else {
            at = plane + 4 * e * pitch;
            p1 = load<8>(at - 2 * pitch);
            p0 = load<8>(at - pitch);
            q0 = load<8>(at);
            q1 = load<8>(at + pitch);
        }
        __m128i np0, nq0;
        filterChroma8(p1, p0, q0, q1, _mm_set1_epi16(static_cast<short>(alpha[e > 0])),
                      _mm_set1_epi16(static_cast<short>(beta[e > 0])), tc0v, bsv, _mm_set1_epi16(255), np0, nq0);
        if (vertical) {
            // p0 and q0 of each row side by side: one 16-bit word per row.
            alignas(16) uint16_t pairs[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(pairs),
                            _mm_unpacklo_epi8(_mm_packus_epi16(np0, np0), _mm_packus_epi16(nq0, nq0)));
            for (int i = 0; i < 8; ++i)
                std::memcpy(at + i * pitch + 1, &pairs[i], 2);
        } else {
            storePacked<8>(at - pitch, _mm_packus_epi16(np0, np0));
            storePacked<8>(at, _mm_packus_epi16(nq0, nq0));
        }
    }
}

namespace {

// An 8 x 8 block of 16-bit samples transposed (its own inverse).
void transpose8x8(const __m128i r[8], __m128i c[8])
{
    __m128i a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    for (int half = 0; half < 2; ++half) { // rows 0..3, then 4..7
        const __m128i* x = a + 4 * half;
        b[4 * half + 0] = _mm_unpacklo_epi32(x[0], x[2]);
        b[4 * half + 1] = _mm_unpackhi_epi32(x[0], x[2]);
        b[4 * half + 2] = _mm_unpacklo_epi32(x[1], x[3]);
        b[4 * half + 3] = _mm_unpackhi_epi32(x[1], x[3]);
    }
    for (int i = 0; i < 4; ++i) {
        c[2 * i] = _mm_unpacklo_epi64(b[i], b[4 + i]);
        c[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[4 + i]);
    }
}

inline __m128i lanes(const Ipp8u v[8])
{
    return _mm_set_epi16(v[7], v[6], v[5], v[4], v[3], v[2], v[1], v[0]);
}

inline __m128i lanes(const int v[8])
{
    return _mm_set_epi16(static_cast<short>(v[7]), static_cast<short>(v[6]), static_cast<short>(v[5]),
                         static_cast<short>(v[4]), static_cast<short>(v[3]), static_cast<short>(v[2]),
                         static_cast<short>(v[1]), static_cast<short>(v[0]));
}

} // namespace

void DeblockLumaLines16u_Sse2(Ipp16u* q0, ptrdiff_t pitch, bool vertical, int alpha, int beta, const Ipp8u bs[8],
                              const int tc0[8], int maxValue)
{
    __m128i s[8];
    if (vertical) {
        __m128i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + i * pitch - 4));
        transpose8x8(r, s);
    } else {
        for (int i = 0; i < 8; ++i)
            s[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + (i - 4) * pitch));
    }
    filterLuma8(s, _mm_set1_epi16(static_cast<short>(alpha)), _mm_set1_epi16(static_cast<short>(beta)), lanes(tc0),
                lanes(bs), _mm_set1_epi16(static_cast<short>(maxValue)));
    if (vertical) {
        __m128i r[8];
        transpose8x8(s, r);
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 + i * pitch - 4), r[i]);
    } else {
        for (int i = 1; i < 7; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 + (i - 4) * pitch), s[i]);
    }
}

void DeblockChromaLines16u_Sse2(Ipp16u* q0, ptrdiff_t pitch, bool vertical, int alpha, int beta, const Ipp8u bs[8],
                                const int tc0[8], int maxValue)
{
    __m128i p1, p0, q0v, q1;
    if (vertical) {
        // Rows of four samples (p1 p0 q0 q1) turned into four columns of eight.
        __m128i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q0 + i * pitch - 2));
        __m128i a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        const __m128i lo01 = _mm_unpacklo_epi32(a[0], a[1]), lo23 = _mm_unpackhi_epi32(a[0], a[1]);
        const __m128i hi01 = _mm_unpacklo_epi32(a[2], a[3]), hi23 = _mm_unpackhi_epi32(a[2], a[3]);
        p1 = _mm_unpacklo_epi64(lo01, hi01);
        p0 = _mm_unpackhi_epi64(lo01, hi01);
        q0v = _mm_unpacklo_epi64(lo23, hi23);
        q1 = _mm_unpackhi_epi64(lo23, hi23);
    } else {
        p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 - 2 * pitch));
        p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 - pitch));
        q0v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0));
        q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + pitch));
    }
    __m128i np0, nq0;
    filterChroma8(p1, p0, q0v, q1, _mm_set1_epi16(static_cast<short>(alpha)), _mm_set1_epi16(static_cast<short>(beta)),
                  lanes(tc0), lanes(bs), _mm_set1_epi16(static_cast<short>(maxValue)), np0, nq0);
    if (vertical) {
        // p0 and q0 of each row side by side: one 32-bit word per row.
        alignas(16) uint32_t pairs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi16(np0, nq0));
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 4), _mm_unpackhi_epi16(np0, nq0));
        for (int i = 0; i < 8; ++i)
            std::memcpy(q0 + i * pitch - 1, &pairs[i], 4);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 - pitch), np0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q0), nq0);
    }
}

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

} // namespace

void Inverse4x4_Sse2(int* d)
{
    __m128i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    transpose4(v[0], v[1], v[2], v[3]); // the points of each row side by side
    inverse4Points(v);
    transpose4(v[0], v[1], v[2], v[3]); // back to rows: the points of each column
    inverse4Points(v);
    for (int i = 0; i < 4; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), round6(v[i]));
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

void H264SetVectorForm(bool) {}
void InterpolateLuma8u_Sse2(const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int, int, int) {}
void InterpolateChroma8u_Sse2(const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int, int, int, int) {}
void InterpolateLuma16u_Sse2(const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int, int, int) {}
void InterpolateChroma16u_Sse2(const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int, int, int) {}
void WeightPair8u_Sse2(const Ipp8u*, ptrdiff_t, const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int, int, int, int, int,
                       int, int)
{
}
void Average8u_Sse2(const Ipp8u*, ptrdiff_t, const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int, int) {}
void WeightPair16u_Sse2(const Ipp16u*, ptrdiff_t, const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int, int, int, int,
                        int, int, int)
{
}
void Average16u_Sse2(const Ipp16u*, ptrdiff_t, const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int) {}
void Inverse4x4_Sse2(int*) {}
void Inverse8x8_Sse2(int*) {}
void DeblockLuma8u_Sse2(Ipp8u*, ptrdiff_t, const int[2], const int[2], const int[16], const Ipp8u[16], bool) {}
void DeblockChroma8u_Sse2(Ipp8u*, ptrdiff_t, const int[2], const int[2], const int[8], const Ipp8u[16], bool) {}
void DeblockLumaLines16u_Sse2(Ipp16u*, ptrdiff_t, bool, int, int, const Ipp8u[8], const int[8], int) {}
void DeblockChromaLines16u_Sse2(Ipp16u*, ptrdiff_t, bool, int, int, const Ipp8u[8], const int[8], int) {}

#endif

} // namespace UMC
