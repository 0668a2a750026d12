// Intra inverse quantisation of MPEG-4 Part 2 with SSE4.1, eight coefficients per step in
// 32-bit lanes. Called only on processors that have it, with quant within 0..127 so that
// every product fits 32 bits; gives the same coefficients as the plain form.
#include <smmintrin.h>

#include <cstring>

#include "platform/ipp/VideoCodingVlcKernels.h"

void ippiQuantInvIntra_Sse41(Ipp16s* coef, const Ipp8u* matrix, int quant, Ipp16s dc)
{
    const __m128i zero = _mm_setzero_si128(), lo = _mm_set1_epi32(-2048), hi = _mm_set1_epi32(2047);
    const __m128i twiceQuant = _mm_set1_epi32(2 * quant);
    const __m128i h263Offset = _mm_set1_epi32(quant - ((quant & 1) ? 0 : 1));
    __m128i parity = zero;
    for (int i = 0; i < 64; i += 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i));
        if (i == 0)
            x = _mm_insert_epi16(x, 0, 0); // the DC is the caller's
        const __m128i a = _mm_abs_epi16(x), negative = _mm_cmplt_epi16(x, zero), isZero = _mm_cmpeq_epi16(x, zero);
        __m128i half[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i ak = _mm_cvtepu16_epi32(k ? _mm_srli_si128(a, 8) : a);
            const __m128i sk = _mm_cvtepi16_epi32(k ? _mm_srli_si128(negative, 8) : negative);
            __m128i v;
            if (matrix) {
                int four;
                std::memcpy(&four, matrix + i + 4 * k, 4);
                const __m128i m = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
                v = _mm_srli_epi32(_mm_mullo_epi32(ak, _mm_mullo_epi32(m, twiceQuant)), 4);
            } else {
                // quant * (2a + 1) - (1 for even quant), only where the level is not 0.
                const __m128i zk = _mm_cvtepi16_epi32(k ? _mm_srli_si128(isZero, 8) : isZero);
                v = _mm_andnot_si128(zk, _mm_add_epi32(_mm_mullo_epi32(ak, twiceQuant), h263Offset));
            }
            v = _mm_sub_epi32(_mm_xor_si128(v, sk), sk);
            half[k] = _mm_min_epi32(_mm_max_epi32(v, lo), hi);
        }
        parity = _mm_xor_si128(parity, _mm_xor_si128(half[0], half[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + i), _mm_packs_epi32(half[0], half[1]));
    }
    coef[0] = dc;
    if (!matrix)
        return;
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 8));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 4));
    if (((_mm_cvtsi128_si32(parity) ^ dc) & 1) == 0)
        coef[63] ^= 1;
}
