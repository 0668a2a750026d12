#pragma once
// Constants and instruction-set kernels of the video inverse DCT.

// 2048 * sqrt(2) * cos(k * pi / 16)
constexpr int kIdctW1 = 2841, kIdctW2 = 2676, kIdctW3 = 2408, kIdctW5 = 1609, kIdctW6 = 1108, kIdctW7 = 565;

// Column pass over the 8x8 row results t (row-major) into out, results limited to
// -256..255; valid when the odd rows of t stay within 4238.
void ippiIdctColumns_Sse41(const int* t, int* out);
// The whole transform of one block (only its top-left 4x4 coefficients when small) into
// out16 (row-major, -256..255) or, when out16 is null, into out8 saturated to 0..255.
// False, with nothing written, for a block the plain transform must take.
bool ippiIdct8x8_Sse41(const short* in, bool small, short* out16, unsigned char* out8, int step8);
// The same with AVX2.
bool ippiIdct8x8_Avx2(const short* in, bool small, short* out16, unsigned char* out8, int step8);
// The whole transform of one block added to the 8x8 samples at dst, saturated to 0..255, with
// AVX2; false, with nothing written, for a block the plain transform must take.
bool ippiIdct8x8Add_Avx2(const short* in, unsigned char* dst, int step);
