// SSE2 forms of the H.264 inverse transforms and residual additions: four 32-bit lanes per
// step, the plain forms in VideoCodingH264Residual.h / VideoCodingH264Recon.cpp stay the
// reference.
#include "platform/ipp/VideoCodingH264Kernels.h"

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

void Inverse4x4_Sse2(int*) {}
void Inverse8x8_Sse2(int*) {}

#endif

} // namespace UMC
