// SSE2 forms of the H.263 hot paths: overlapped block motion compensation and the Annex J
// edge filters, eight samples per step in 16-bit lanes.
#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// Widens eight samples to 16-bit lanes. It reads exactly eight bytes and needs no alignment, so it
// can start at any sample of a row.
inline __m128i Load8(const Ipp8u* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Row y of the half-sample prediction of an 8x8 block.
inline __m128i HalfpelRow(const Ipp8u* s, int step, int mode, __m128i round1, __m128i round2)
{
    // Bit 0 of the mode asks for the right neighbour and bit 1 for the row below, so modes 1 and 3
    // read nine bytes of a row and modes 2 and 3 read one row further down.
    const __m128i a = Load8(s);
    switch (mode) {
    case 0:
        return a;
    case 1:
        // The rounding term is added explicitly, since a byte average instruction would only round
        // up: 10 and 11 give 11 with rounding 0, and 21 >> 1 = 10 with rounding 1.
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, Load8(s + 1)), round1), 1);
    case 2:
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, Load8(s + step)), round1), 1);
    default: {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, Load8(s + 1)), _mm_add_epi16(Load8(s + step), Load8(s + step + 1)));
        // Four samples plus the term reach at most 1022, so the lanes cannot overflow and the
        // logical shift is exact.
        return _mm_srli_epi16(_mm_add_epi16(sum, round2), 2);
    }
    }
}

// Splits a half-sample vector into a whole-sample base pointer and the mode that HalfpelRow takes.
struct Fetch {
    const Ipp8u* base;
    int mode;
    // The arithmetic shift rounds down while the mask keeps a positive half, so negative vectors
    // work as well: dx = -3 gives base -2 plus one half, which is -1.5.
    Fetch(const Ipp8u* src, int step, const IppMotionVector& v)
        : base(src + (v.dy >> 1) * step + (v.dx >> 1)), mode(((v.dy & 1) << 1) | (v.dx & 1))
    {
    }
};

// At each position the weights of kOwn, kVert and kHorz add up to 8, which the final shift by 3
// relies on; the top left corner has 4 + 2 + 2. Change one table only together with the others.
const Ipp16s kOwn[8][8] = {{4, 5, 5, 5, 5, 5, 5, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5},
                           {5, 5, 6, 6, 6, 6, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5},
                           {5, 5, 5, 5, 5, 5, 5, 5}, {4, 5, 5, 5, 5, 5, 5, 4}};
// Rows 0 to 3 weigh the prediction of the upper neighbour's vector, rows 4 to 7 that of the lower
// one.
const Ipp16s kVert[8][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 2, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
                            {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
                            {1, 1, 2, 2, 2, 2, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}};
// Columns 0 to 3 weigh the left neighbour's prediction, columns 4 to 7 the right one's.
const Ipp16s kHorz[8][8] = {{2, 1, 1, 1, 1, 1, 1, 2}, {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2},
                            {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2},
                            {2, 2, 1, 1, 1, 1, 2, 2}, {2, 1, 1, 1, 1, 1, 1, 2}};

// The filter of eight edges at once: A B | C D in 16-bit lanes.
inline void FilterLanes(__m128i& A, __m128i& B, __m128i& C, __m128i& D, int strength)
{
    const __m128i S = _mm_set1_epi16(static_cast<short>(strength));
    const __m128i zero = _mm_setzero_si128();
    // t = A - 4B + 4C - D stays within 1275 either way, so it fits a lane. For the samples 100 100
    // | 110 110 it is -10 + 40 = 30.
    const __m128i t = _mm_sub_epi16(_mm_add_epi16(_mm_sub_epi16(A, D), _mm_slli_epi16(C, 2)), _mm_slli_epi16(B, 2));
    const __m128i ts = _mm_srai_epi16(t, 15);
    // Adding 7 to negative lanes only turns the flooring shift into a division by 8 that truncates
    // towards zero, as in C. The example gives d = 3.
    const __m128i d = _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(ts, _mm_set1_epi16(7))), 3);
    const __m128i ds = _mm_srai_epi16(d, 15);
    const __m128i ad = _mm_sub_epi16(_mm_xor_si128(d, ds), ds);
    // The correction grows with the difference up to S, then falls back to zero at 2S, so strong
    // edges of the picture itself survive. With S = 4, a difference of 3 stays 3, 5 becomes 3 and
    // 8 becomes 0.
    const __m128i over = _mm_max_epi16(zero, _mm_slli_epi16(_mm_sub_epi16(ad, S), 1));
    const __m128i m = _mm_max_epi16(zero, _mm_sub_epi16(ad, over));
    const __m128i d1 = _mm_sub_epi16(_mm_xor_si128(m, ds), ds);
    // The outer samples may move by at most half the inner correction; m is never negative here,
    // so a logical shift will do.
    const __m128i lim = _mm_srli_epi16(m, 1);
    const __m128i t2 = _mm_sub_epi16(A, D);
    const __m128i t2s = _mm_srai_epi16(t2, 15);
    // Also a truncating division, by 4, then clipped to the limit: -10 / 4 = -2 becomes -1 when m
    // is 3.
    __m128i d2 = _mm_srai_epi16(_mm_add_epi16(t2, _mm_and_si128(t2s, _mm_set1_epi16(3))), 2);
    d2 = _mm_min_epi16(_mm_max_epi16(d2, _mm_sub_epi16(zero, lim)), lim);
    // The example ends as 101 103 | 107 109. B and C can leave 0..255 here, so callers have to
    // store with saturation.
    B = _mm_add_epi16(B, d1);
    C = _mm_sub_epi16(C, d1);
    A = _mm_sub_epi16(A, d2);
    D = _mm_add_epi16(D, d2);
}

// Saturates the lanes to 0..255 and writes only the low eight bytes, so samples beyond the block
// stay untouched.
inline void Store8(Ipp8u* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v)); }

} // namespace

// All five vectors are applied at the position of this block; the neighbours lend their vectors,
// not their samples. Each output row is stored before the next one is fetched, so dst must not
// overlap the reference area.
void ippiOBMC8x8_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppMotionVector& own,
                         const IppMotionVector& left, const IppMotionVector& right, const IppMotionVector& above,
                         const IppMotionVector& below, int rounding)
{
    const __m128i round1 = _mm_set1_epi16(static_cast<short>(1 - rounding));
    const __m128i round2 = _mm_set1_epi16(static_cast<short>(2 - rounding));
    const __m128i four = _mm_set1_epi16(4);
    // The intrinsic lists the highest lane first, so the mask covers lanes 0 to 3, the left half.
    const __m128i lowHalf = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    const Fetch o(src, srcStep, own), l(src, srcStep, left), r(src, srcStep, right), a(src, srcStep, above),
        b(src, srcStep, below);
    for (int y = 0; y < 8; ++y) {
        const int off = y * srcStep;
        const __m128i po = HalfpelRow(o.base + off, srcStep, o.mode, round1, round2);
        const Fetch& v = y < 4 ? a : b;
        const __m128i pv = HalfpelRow(v.base + off, srcStep, v.mode, round1, round2);
        // Left and right predictions are fetched eight samples wide although half of each is
        // dropped, so the reference must be readable for the full width under both vectors.
        const __m128i pl = HalfpelRow(l.base + off, srcStep, l.mode, round1, round2);
        const __m128i pr = HalfpelRow(r.base + off, srcStep, r.mode, round1, round2);
        const __m128i ph = _mm_or_si128(_mm_and_si128(lowHalf, pl), _mm_andnot_si128(lowHalf, pr));
        __m128i sum = _mm_mullo_epi16(po, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOwn[y])));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(pv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kVert[y]))));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(ph, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHorz[y]))));
        // The weighted sum is at most 8 * 255 + 4 = 2044. This last rounding is fixed; the
        // rounding argument acts only on the half-sample averages.
        Store8(dst + y * dstStep, _mm_srli_epi16(_mm_add_epi16(sum, four), 3));
    }
}

void ippiCopyHalfpel_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode,
                             int rounding)
{
    if ((mode & 3) == 0) {
        ippiCopy_H263_8u(src, srcStep, dst, dstStep, width, height);
        return;
    }
    // The loop below writes eight samples at a time and would run past the edge of any other
    // width.
    if (width % 8 != 0) {
        ippiCopyHalfpel_8u(src, srcStep, dst, dstStep, width, height, mode, rounding);
        return;
    }
    const __m128i round1 = _mm_set1_epi16(static_cast<short>(1 - rounding));
    const __m128i round2 = _mm_set1_epi16(static_cast<short>(2 - rounding));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 8)
            Store8(dst + y * dstStep + x, HalfpelRow(src + y * srcStep + x, srcStep, mode & 3, round1, round2));
}

void ippiCopy_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height)
{
    // Unrolled: a row is one load and one store, the loop would cost as much again.
    if (width == 16) {
        #pragma GCC unroll 4
        for (int y = 0; y < height; ++y)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dstStep),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + y * srcStep)));
    } else if (width == 8) {
        #pragma GCC unroll 4
        for (int y = 0; y < height; ++y)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dstStep),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + y * srcStep)));
    } else {
        ippiCopy_8u(src, srcStep, dst, dstStep, width, height);
    }
}

// The residual is 64 contiguous values, eight per row, with no alignment needed. Sums are clamped
// when stored: 250 + 20 gives 255 and 5 - 9 gives 0.
void ippiAddResidual8x8_H263_8u(const Ipp16s* residual, Ipp8u* dst, int dstStep)
{
    for (int y = 0; y < 8; ++y) {
        Ipp8u* d = dst + y * dstStep;
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * y));
        Store8(d, _mm_add_epi16(Load8(d), r));
    }
}

void ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(Ipp8u* src, int srcStep, int quant)
{
    // All four rows are loaded before any is stored, because each result depends on the unfiltered
    // samples.
    __m128i A = Load8(src - 2 * srcStep), B = Load8(src - srcStep), C = Load8(src), D = Load8(src + srcStep);
    FilterLanes(A, B, C, D, ippiDeblockingStrength_H263(quant));
    Store8(src - 2 * srcStep, A);
    Store8(src - srcStep, B);
    Store8(src, C);
    Store8(src + srcStep, D);
}

void ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(Ipp8u* src, int srcStep, int quant)
{
    // Gathers the four columns around the edge into rows, so that the same lane filter serves both
    // directions. The aligned loads below require the alignas.
    alignas(16) Ipp16s a[8], b[8], c[8], d[8];
    for (int y = 0; y < 8; ++y) {
        const Ipp8u* p = src + y * srcStep;
        a[y] = p[-2], b[y] = p[-1], c[y] = p[0], d[y] = p[1];
    }
    __m128i A = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    __m128i B = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    __m128i C = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
    __m128i D = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
    FilterLanes(A, B, C, D, ippiDeblockingStrength_H263(quant));
    const __m128i zero = _mm_setzero_si128();
    // Each store writes 16 bytes, hence the row size; only the first eight hold samples.
    alignas(16) Ipp8u out[4][16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out[0]), _mm_packus_epi16(A, zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[1]), _mm_packus_epi16(B, zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[2]), _mm_packus_epi16(C, zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[3]), _mm_packus_epi16(D, zero));
    for (int y = 0; y < 8; ++y) {
        Ipp8u* p = src + y * srcStep;
        p[-2] = out[0][y], p[-1] = out[1][y], p[0] = out[2][y], p[1] = out[3][y];
    }
}

#else

// Without SSE2 the same names forward to the reference forms, so callers need no build switch of
// their own.
void ippiCopyHalfpel_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode,
                             int rounding)
{
    ippiCopyHalfpel_8u(src, srcStep, dst, dstStep, width, height, mode, rounding);
}

void ippiCopy_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height)
{
    ippiCopy_8u(src, srcStep, dst, dstStep, width, height);
}

void ippiAddResidual8x8_H263_8u(const Ipp16s* residual, Ipp8u* dst, int dstStep)
{
    // The first 8 is the residual's row step, the last two are the block size.
    ippiAddResidual_8u(residual, 8, dst, dstStep, 8, 8);
}

void ippiOBMC8x8_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppMotionVector& own,
                         const IppMotionVector& left, const IppMotionVector& right, const IppMotionVector& above,
                         const IppMotionVector& below, int rounding)
{
    ippiOBMC8x8_8u(src, srcStep, dst, dstStep, own, left, right, above, below, rounding, false);
}

void ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(Ipp8u* src, int srcStep, int quant)
{
    ippiFilterDeblockingHorEdge_H263_8u_C1IR(src, srcStep, quant);
}

void ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(Ipp8u* src, int srcStep, int quant)
{
    ippiFilterDeblockingVerEdge_H263_8u_C1IR(src, srcStep, quant);
}

#endif
