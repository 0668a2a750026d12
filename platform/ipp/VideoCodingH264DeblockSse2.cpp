// SSE2 forms of the H.264 deblocking filters: 8-bit edges of 16 lines and 16-bit edges of 8
// lines, in 16-bit lanes (vertical edges through transposed blocks).
#include "platform/ipp/VideoCodingH264Kernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UMC {

#if defined(__SSE2__)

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
void filterLuma16(__m128i rows[8], int alpha, int beta, const Ipp8u tc0[4], const Ipp8u bs[4])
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

// Four byte values, each spread over four lanes (one per line of a 4-line segment).
inline __m128i perSegment(uint32_t packed)
{
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(packed));
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, v), _mm_unpacklo_epi8(v, v));
}

inline __m128i absDiff8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// 0xFF where the unsigned byte x >= t.
inline __m128i atLeast8(__m128i x, __m128i t) { return _mm_cmpeq_epi8(_mm_subs_epu8(t, x), _mm_setzero_si128()); }

// floor((a + b) / 2) of unsigned bytes.
inline __m128i floorAvg8(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The clipped p0/q0 change of the bS 1..3 filters as 128 + delta, in bytes without widening:
// with d = q0 - p0 = 2h + r and e = p1 - q1,
//   ((4d + e + 4) >> 3) = ((d + (e >> 2) + 1) >> 1) = h + ((r + (e >> 2) + 1) >> 1),
// where 128 + h = avg(q0, ~p0) and 64 + (e >> 2) = avg(p1, ~q1) >> 1. The sum saturates at
// -128 / 127, which the clip to +-tc (tc < 128) does not see.
inline __m128i clippedDelta8(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc)
{
    const __m128i ones = _mm_set1_epi8(-1), one = _mm_set1_epi8(1), bias = _mm_set1_epi8(-128);
    const __m128i half = _mm_avg_epu8(q0, _mm_xor_si128(p0, ones));                  // 128 + h
    const __m128i quarter = _mm_and_si128(_mm_srli_epi16(_mm_avg_epu8(p1, _mm_xor_si128(q1, ones)), 1),
                                          _mm_set1_epi8(0x7F));                      // 64 + (e >> 2)
    const __m128i r = _mm_and_si128(_mm_xor_si128(q0, p0), one);
    const __m128i rest = _mm_avg_epu8(_mm_add_epi8(quarter, r), _mm_setzero_si128()); // 32 + the rest
    const __m128i thirtyTwo = _mm_set1_epi8(32);
    const __m128i delta = _mm_subs_epu8(_mm_adds_epu8(half, _mm_subs_epu8(rest, thirtyTwo)),
                                        _mm_subs_epu8(thirtyTwo, rest));
    return _mm_min_epu8(_mm_max_epu8(delta, _mm_sub_epi8(bias, tc)), _mm_add_epi8(bias, tc));
}

// p0 and q0 moved by a clipped change (128 + delta) where `on`.
inline void applyDelta8(__m128i& p0, __m128i& q0, __m128i delta, __m128i on)
{
    const __m128i bias = _mm_set1_epi8(-128);
    const __m128i up = _mm_and_si128(_mm_subs_epu8(delta, bias), on);
    const __m128i down = _mm_and_si128(_mm_subs_epu8(bias, delta), on);
    p0 = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
    q0 = _mm_subs_epu8(_mm_adds_epu8(q0, down), up);
}

// Sixteen lines of one luma edge of bS 0..3 in bytes (tC0 < 126): rows[1..6] = p2 .. q0 .. q2,
// replaced by the filtered samples. False when no line is filtered (rows as they were).
bool filterLumaNormal16(__m128i rows[8], int alpha, int beta, const Ipp8u tc0[4], const Ipp8u bs[4])
{
    const __m128i p2 = rows[1], p1 = rows[2], p0 = rows[3], q0 = rows[4], q1 = rows[5], q2 = rows[6];
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi8(static_cast<char>(alpha)), b = _mm_set1_epi8(static_cast<char>(beta));
    uint32_t bsWord, tcWord;
    std::memcpy(&bsWord, bs, 4);
    std::memcpy(&tcWord, tc0, 4);
    const __m128i off = _mm_or_si128(_mm_or_si128(atLeast8(absDiff8(p0, q0), a), atLeast8(absDiff8(p1, p0), b)),
                                     _mm_or_si128(atLeast8(absDiff8(q1, q0), b), _mm_cmpeq_epi8(perSegment(bsWord), zero)));
    if (_mm_movemask_epi8(off) == 0xFFFF)
        return false;
    const __m128i on = _mm_xor_si128(off, _mm_set1_epi8(-1));
    // ap, aq as 0 / -1: the p1 / q1 filters, and 1 each added to tc.
    const __m128i ap = _mm_andnot_si128(atLeast8(absDiff8(p2, p0), b), on);
    const __m128i aq = _mm_andnot_si128(atLeast8(absDiff8(q2, q0), b), on);
    const __m128i tc0v = perSegment(tcWord);
    __m128i np0 = p0, nq0 = q0;
    applyDelta8(np0, nq0, clippedDelta8(p1, p0, q0, q1, _mm_sub_epi8(_mm_sub_epi8(tc0v, ap), aq)), on);
    // p1 + clip(-tc0, tc0, (p2 + avg(p0, q0) - 2 p1) >> 1) = clip(p1 - tc0, p1 + tc0, (p2 + avg) >> 1).
    const __m128i avg = _mm_avg_epu8(p0, q0);
    auto side1 = [&](__m128i x2, __m128i x1, __m128i use) {
        const __m128i v = _mm_min_epu8(_mm_max_epu8(floorAvg8(x2, avg), _mm_subs_epu8(x1, tc0v)), _mm_adds_epu8(x1, tc0v));
        return _mm_or_si128(_mm_and_si128(use, v), _mm_andnot_si128(use, x1));
    };
    rows[2] = side1(p2, p1, ap);
    rows[3] = np0;
    rows[4] = nq0;
    rows[5] = side1(q2, q1, aq);
    return true;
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

void DeblockLuma8u_Sse2(Ipp8u* plane, ptrdiff_t pitch, const Ipp8u alpha[2], const Ipp8u beta[2], const Ipp8u tc0[16],
                        const Ipp8u bs[16], bool vertical)
{
    for (int e = 0; e < 4; ++e) {
        const Ipp8u* edgeBs = bs + 4 * e;
        uint32_t word;
        std::memcpy(&word, edgeBs, 4);
        if (word == 0)
            continue;
        // bS 4 (strong filter) needs wider sums: 16-bit lanes; bS 1..3 fit in bytes.
        const bool strong = ((word & 0x04040404u) != 0);
        auto filter = [&](__m128i rows[8]) {
            if (strong) {
                filterLuma16(rows, alpha[e > 0], beta[e > 0], tc0 + 4 * e, edgeBs);
                return true;
            }
            return filterLumaNormal16(rows, alpha[e > 0], beta[e > 0], tc0 + 4 * e, edgeBs);
        };
        __m128i rows[8];
        if (vertical) {
            Ipp8u* at = plane + 4 * e - 4;
            loadColumns(at, pitch, rows);
            if (filter(rows))
                storeColumns(at, pitch, rows);
        } else {
            Ipp8u* at = plane + (4 * e - 4) * pitch;
            for (int i = 0; i < 8; ++i)
                rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i * pitch));
            if (filter(rows))
                for (int i = 1; i < 7; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i * pitch), rows[i]);
        }
    }
}

namespace {

// Sixteen lines of chroma edges in bytes (tC0 < 127): p0 and q0 replaced by the filtered samples.
// False when no line is filtered.
bool filterChroma16(__m128i p1, __m128i& p0, __m128i& q0, __m128i q1, __m128i alpha, __m128i beta, __m128i tc0,
                    __m128i bs, bool anyStrong)
{
    const __m128i off = _mm_or_si128(_mm_or_si128(atLeast8(absDiff8(p0, q0), alpha), atLeast8(absDiff8(p1, p0), beta)),
                                     _mm_or_si128(atLeast8(absDiff8(q1, q0), beta), _mm_cmpeq_epi8(bs, _mm_setzero_si128())));
    if (_mm_movemask_epi8(off) == 0xFFFF)
        return false;
    const __m128i on = _mm_xor_si128(off, _mm_set1_epi8(-1));
    __m128i np0 = p0, nq0 = q0;
    applyDelta8(np0, nq0, clippedDelta8(p1, p0, q0, q1, _mm_add_epi8(tc0, _mm_set1_epi8(1))), on);
    if (anyStrong) {
        // (2 x1 + x0 + y1 + 2) >> 2 = avg(x1, floor((x0 + y1) / 2)): the rounding of the inner
        // floor never reaches the outer one.
        const __m128i strong = _mm_and_si128(_mm_cmpeq_epi8(bs, _mm_set1_epi8(4)), on);
        const __m128i sp0 = _mm_avg_epu8(p1, floorAvg8(p0, q1)), sq0 = _mm_avg_epu8(q1, floorAvg8(q0, p1));
        np0 = _mm_or_si128(_mm_and_si128(strong, sp0), _mm_andnot_si128(strong, np0));
        nq0 = _mm_or_si128(_mm_and_si128(strong, sq0), _mm_andnot_si128(strong, nq0));
    }
    p0 = np0;
    q0 = nq0;
    return true;
}

// Two 4-byte values (one per plane), each byte spread over two lanes (the two lines it covers).
inline __m128i perLinePair(uint32_t cb, uint32_t cr)
{
    const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(cb)), _mm_cvtsi32_si128(static_cast<int>(cr)));
    return _mm_unpacklo_epi8(v, v);
}

inline __m128i loadWord(const Ipp8u* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

} // namespace

void DeblockChromaPair8u_Sse2(Ipp8u* cb, Ipp8u* cr, ptrdiff_t pitch, const Ipp8u alpha[4], const Ipp8u beta[4],
                              const Ipp8u tc0[16], const Ipp8u bs[16], bool vertical)
{
    for (int e = 0; e < 2; ++e) {
        uint32_t bsWord, tcCb, tcCr;
        std::memcpy(&bsWord, bs + 8 * e, 4);
        if (bsWord == 0)
            continue;
        std::memcpy(&tcCb, tc0 + 4 * e, 4);
        std::memcpy(&tcCr, tc0 + 8 + 4 * e, 4);
        const int g = e > 0;
        // Lanes 0..7 the Cb lines, 8..15 the Cr lines.
        const __m128i a = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(alpha[g])),
                                             _mm_set1_epi8(static_cast<char>(alpha[2 + g])));
        const __m128i b = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(beta[g])),
                                             _mm_set1_epi8(static_cast<char>(beta[2 + g])));
        const __m128i bsv = perLinePair(bsWord, bsWord), tcv = perLinePair(tcCb, tcCr);
        const bool anyStrong = (bsWord & 0x04040404u) != 0;
        if (vertical) {
            // Rows of four samples (p1 p0 q0 q1), 8 of each plane, turned into four columns of 16.
            Ipp8u* at[2] = {cb + 4 * e - 2, cr + 4 * e - 2};
            __m128i quad[4]; // quad[k]: rows 4k .. 4k + 3 (Cb rows 0..7, then Cr), column-major
            for (int k = 0; k < 4; ++k) {
                const Ipp8u* row = at[k / 2] + (4 * (k & 1)) * pitch;
                quad[k] = _mm_unpacklo_epi16(_mm_unpacklo_epi8(loadWord(row), loadWord(row + pitch)),
                                             _mm_unpacklo_epi8(loadWord(row + 2 * pitch), loadWord(row + 3 * pitch)));
            }
            const __m128i lo01 = _mm_unpacklo_epi32(quad[0], quad[1]), hi01 = _mm_unpackhi_epi32(quad[0], quad[1]);
            const __m128i lo23 = _mm_unpacklo_epi32(quad[2], quad[3]), hi23 = _mm_unpackhi_epi32(quad[2], quad[3]);
            const __m128i p1 = _mm_unpacklo_epi64(lo01, lo23), q1 = _mm_unpackhi_epi64(hi01, hi23);
            __m128i p0 = _mm_unpackhi_epi64(lo01, lo23), q0 = _mm_unpacklo_epi64(hi01, hi23);
            if (!filterChroma16(p1, p0, q0, q1, a, b, tcv, bsv, anyStrong))
                continue;
            // p0 and q0 of each row side by side: one 16-bit word per row.
            alignas(16) uint16_t pairs[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(p0, q0));
            _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), _mm_unpackhi_epi8(p0, q0));
            for (int i = 0; i < 16; ++i)
                std::memcpy(at[i / 8] + (i & 7) * pitch + 1, &pairs[i], 2);
        } else {
            Ipp8u* at[2] = {cb + 4 * e * pitch, cr + 4 * e * pitch};
            auto rows = [&](ptrdiff_t offset) {
                return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[0] + offset)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[1] + offset)));
            };
            const __m128i p1 = rows(-2 * pitch), q1 = rows(pitch);
            __m128i p0 = rows(-pitch), q0 = rows(0);
            if (!filterChroma16(p1, p0, q0, q1, a, b, tcv, bsv, anyStrong))
                continue;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at[0] - pitch), p0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at[1] - pitch), _mm_unpackhi_epi64(p0, p0));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at[0]), q0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at[1]), _mm_unpackhi_epi64(q0, q0));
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

#else // no SSE2: the entries keep their plain forms

void DeblockLuma8u_Sse2(Ipp8u*, ptrdiff_t, const Ipp8u[2], const Ipp8u[2], const Ipp8u[16], const Ipp8u[16], bool) {}
void DeblockChromaPair8u_Sse2(Ipp8u*, Ipp8u*, ptrdiff_t, const Ipp8u[4], const Ipp8u[4], const Ipp8u[16], const Ipp8u[16], bool)
{
}
void DeblockLumaLines16u_Sse2(Ipp16u*, ptrdiff_t, bool, int, int, const Ipp8u[8], const int[8], int) {}
void DeblockChromaLines16u_Sse2(Ipp16u*, ptrdiff_t, bool, int, int, const Ipp8u[8], const int[8], int) {}

#endif

} // namespace UMC
