// SSE2 forms of the MPEG-4 block prediction: eight samples per step in 16-bit lanes, where
// every intermediate of the plain form fits (the 8-tap filter stays within -3570..11730).
#include "platform/ipp/VideoCodingInterpolateKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace {

// Reads exactly eight bytes, without any alignment need, and zero-extends them to 16-bit lanes.
inline __m128i Load8(const Ipp8u* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// The pack saturates signed lanes to 0..255, so it also serves as the final clip; only the low
// eight bytes are written.
inline void Store8(Ipp8u* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v)); }

// The 8-tap filter, rounded and saturated to 0..255, then averaged with the nearer full
// sample q unless f is 2.
inline __m128i Tap8(__m128i a0, __m128i a1, __m128i b0, __m128i b1, __m128i c0, __m128i c1, __m128i d0, __m128i d1,
                    __m128i q, int f, __m128i round, __m128i avgRound)
{
    // Adding each symmetric pair first leaves one multiplication per tap weight, and none for the
    // outermost pair, whose weight is 1.
    const __m128i a = _mm_add_epi16(a0, a1), b = _mm_add_epi16(b0, b1), c = _mm_add_epi16(c0, c1),
                  d = _mm_add_epi16(d0, d1);
    __m128i v = _mm_sub_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(20)), _mm_mullo_epi16(b, _mm_set1_epi16(6)));
    v = _mm_add_epi16(v, _mm_sub_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(3)), d));
    // The shift must be arithmetic, because the filter sum can be negative.
    v = _mm_srai_epi16(_mm_add_epi16(v, round), 5);
    // Clipped here, not just in Store8, because the average with q needs the clipped value to
    // match the plain form.
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    if (f == 2)
        return v;
    // Both inputs are within 0..255, so a logical shift is enough. q = 10 and v = 13 give 24 >> 1
    // = 12, or 23 >> 1 = 11 with rounding 1.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q, v), avgRound), 1);
}

} // namespace

void ippiQpelRows_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int rows, int f, int rounding)
{
    const __m128i round = _mm_set1_epi16(static_cast<short>(16 - rounding));
    const __m128i avgRound = _mm_set1_epi16(static_cast<short>(1 - rounding));
    for (int y = 0; y < rows; ++y) {
        const Ipp8u* p = src + y * srcStep;
        Ipp8u e[32] = {};
        Ipp8u* x = e + 3;
        // Only the w + 1 samples of the row are read from the source; the mirrored ends are then
        // built in the buffer. For w = 16 the furthest load, s + 4 at i = 8, ends exactly at x[w +
        // 3].
        std::memcpy(x, p, static_cast<size_t>(w) + 1);
        x[-1] = x[0], x[-2] = x[1], x[-3] = x[2];
        x[w + 1] = x[w], x[w + 2] = x[w - 1], x[w + 3] = x[w - 2];
        Ipp8u* o = dst + y * dstStep;
        // Each step writes eight samples, so w must be a multiple of 8; the width test in the
        // callers ensures this.
        for (int i = 0; i < w; i += 8) {
            const Ipp8u* s = x + i;
            const __m128i v = Tap8(Load8(s), Load8(s + 1), Load8(s - 1), Load8(s + 2), Load8(s - 2), Load8(s + 3),
                                   Load8(s - 3), Load8(s + 4), Load8(f == 3 ? s + 1 : s), f, round, avgRound);
            Store8(o + i, v);
        }
    }
}

void ippiQpelColumns_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int f, int rounding)
{
    const __m128i round = _mm_set1_epi16(static_cast<short>(16 - rounding));
    const __m128i avgRound = _mm_set1_epi16(static_cast<short>(1 - rounding));
    // Room for 17 row pointers and three mirrored ones at each end, so h may be at most 16.
    const Ipp8u* rowsStore[17 + 6];
    const Ipp8u** row = rowsStore + 3;
    for (int y = 0; y <= h; ++y)
        row[y] = src + y * srcStep;
    row[-1] = row[0], row[-2] = row[1], row[-3] = row[2];
    row[h + 1] = row[h], row[h + 2] = row[h - 1], row[h + 3] = row[h - 2];
    for (int y = 0; y < h; ++y) {
        Ipp8u* o = dst + y * dstStep;
        for (int x = 0; x < w; x += 8) {
            const __m128i a0 = Load8(row[y] + x), a1 = Load8(row[y + 1] + x);
            const __m128i v = Tap8(a0, a1, Load8(row[y - 1] + x), Load8(row[y + 2] + x), Load8(row[y - 2] + x),
                                   Load8(row[y + 3] + x), Load8(row[y - 3] + x), Load8(row[y + 4] + x),
                                   f == 3 ? a1 : a0, f, round, avgRound);
            Store8(o + x, v);
        }
    }
}

void ippiAddResidual_Sse2(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const Ipp16s* r = residual + y * resStep;
        Ipp8u* d = dst + y * dstStep;
        for (int x = 0; x < w; x += 8) {
            const __m128i res = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
            // The saturating add keeps a large residual from wrapping: 255 + 32767 stays at 32767,
            // which Store8 then packs to 255.
            Store8(d + x, _mm_adds_epi16(Load8(d + x), res));
        }
    }
}

void ippiCopyHalfpel_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int mode,
                          int rounding)
{
    const __m128i r1 = _mm_set1_epi16(static_cast<short>(1 - rounding));
    const __m128i r2 = _mm_set1_epi16(static_cast<short>(2 - rounding));
    // Offset to the second sample of the two-sample modes: mode 1 gives the right neighbour, mode
    // 2 the one a row below. Mode 3 addresses its four samples directly.
    const int down = (mode & 2) ? srcStep : 0, right = mode & 1;
    for (int y = 0; y < h; ++y) {
        const Ipp8u* s = src + y * srcStep;
        Ipp8u* d = dst + y * dstStep;
        for (int x = 0; x < w; x += 8) {
            const __m128i a = Load8(s + x);
            __m128i v;
            // All four samples are summed before one shift, as in the plain form; chaining two
            // averages would round twice. The sum is at most 4 * 255 + 2 = 1022, well within a
            // 16-bit lane.
            if (mode == 3) {
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, Load8(s + x + 1)),
                                                  _mm_add_epi16(Load8(s + x + srcStep), Load8(s + x + srcStep + 1)));
                v = _mm_srli_epi16(_mm_add_epi16(sum, r2), 2);
            } else {
                v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, Load8(s + x + down + right)), r1), 1);
            }
            Store8(d + x, v);
        }
    }
}

#endif
