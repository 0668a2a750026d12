// The 4:2:0 to BGR conversion as it stood before it took a matrix table: BT.601 limited range
// with its coefficients as constants, kept as the benchmark's baseline (the reference form and
// the widest vector form, SSSE3/AVX2, which the program takes).
#include "bench/video/Yuv420Bt601Baseline.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace {

// Brings a channel into byte range after the shift by 8. The sums really do leave it: luma 255
// with cb 255 gives (71350 + 65532) >> 8 = 534 for blue, stored as 255.
inline Ipp8u Clip(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Fixed-point arithmetic with coefficients scaled by 256; the 128 added to the luma term is half a
// unit, so the shift rounds to nearest. With neutral chroma (128), luma 16 gives 128 >> 8 = 0 and
// luma 235 gives 65390 >> 8 = 255. The bytes are written in the order blue, green, red. The vector
// forms below repeat these sums, so a changed coefficient must be changed there too.
inline void ConvertPixel(int y, int cb, int cr, Ipp8u* out)
{
    const int c = 298 * (y - 16) + 128;
    const int d = cb - 128;
    const int e = cr - 128;
    out[0] = Clip((c + 516 * d) >> 8);
    out[1] = Clip((c - 100 * d - 208 * e) >> 8);
    out[2] = Clip((c + 409 * e) >> 8);
}

// Shared by both public forms, so they refuse the same input with the same status. The pointer
// arrays are tested before their elements are read, and the first failing group decides the code
// returned.
IppStatus CheckArguments(const Ipp8u* const src[3], const int srcStep[3], const Ipp8u* dst, int dstStep,
                         IppiSize roi)
{
    if (!src || !srcStep || !src[0] || !src[1] || !src[2] || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    // Chroma rows round up for odd widths: 5 pixels need 3 chroma samples. Negative steps are
    // refused as well, since they are below the row width.
    if (srcStep[0] < roi.width || srcStep[1] < (roi.width + 1) / 2 || srcStep[2] < (roi.width + 1) / 2 ||
        dstStep < 3 * roi.width)
        return ippStsStepErr;
    return ippStsNoErr;
}

// The pointers mark the start of the row, not pixel `from`, because x indexes luma, chroma and
// output alike. Pixels 2k and 2k + 1 share chroma sample k. When from equals to, nothing is
// written.
void ConvertRowRef(const Ipp8u* y, const Ipp8u* cb, const Ipp8u* cr, Ipp8u* out, int from, int to)
{
    for (int x = from; x < to; ++x)
        ConvertPixel(y[x], cb[x / 2], cr[x / 2], out + 3 * x);
}

#if defined(__SSE2__)
// Widens four 32-bit chroma terms so that each covers the two luma lanes of its sample.
inline void Duplicate(__m128i t, __m128i& lo, __m128i& hi)
{
    // Terms t0 t1 t2 t3 become t0 t0 t1 t1 in lo and t2 t2 t3 t3 in hi, the order of the luma
    // lanes they are added to.
    lo = _mm_unpacklo_epi32(t, t);
    hi = _mm_unpackhi_epi32(t, t);
}

// 16 pixels: Y from y[0..15], chroma from cb[0..7], cr[0..7], as blue, green and red bytes.
__attribute__((always_inline)) inline void Compute16(const Ipp8u* y, const Ipp8u* cb, const Ipp8u* cr, __m128i& b,
                                                     __m128i& g, __m128i& r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    // Loads exactly 8 chroma bytes, so nothing beyond the samples of these 16 pixels is read.
    // After widening and subtracting 128 the values are signed, -128..127.
    const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero),
                                    _mm_set1_epi16(128));
    const __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero),
                                    _mm_set1_epi16(128));

    // Luma term 298 C + 128 as 32-bit lanes, pairs (C, 1) against (298, 128).
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i one = _mm_set1_epi16(1);
    // Each multiply-add yields C * 298 + 1 * 128, rounding included. The sums need 32 bits: a luma
    // of 255 gives 239 * 298 = 71222, far beyond a 16-bit lane.
    const __m128i lumaK = _mm_setr_epi16(298, 128, 298, 128, 298, 128, 298, 128);
    const __m128i c0 = _mm_sub_epi16(_mm_unpacklo_epi8(yy, zero), sixteen);
    const __m128i c1 = _mm_sub_epi16(_mm_unpackhi_epi8(yy, zero), sixteen);
    __m128i l[4];
    l[0] = _mm_madd_epi16(_mm_unpacklo_epi16(c0, one), lumaK);
    l[1] = _mm_madd_epi16(_mm_unpackhi_epi16(c0, one), lumaK);
    l[2] = _mm_madd_epi16(_mm_unpacklo_epi16(c1, one), lumaK);
    l[3] = _mm_madd_epi16(_mm_unpackhi_epi16(c1, one), lumaK);

    // Chroma terms per sample.
    const __m128i rK = _mm_setr_epi16(409, 0, 409, 0, 409, 0, 409, 0);
    const __m128i bK = _mm_setr_epi16(516, 0, 516, 0, 516, 0, 516, 0);
    // Green depends on both chroma samples, so d and e are interleaved and one multiply-add gives
    // -100 d - 208 e. Red and blue need one sample each and pair it with zero.
    const __m128i gK = _mm_setr_epi16(-100, -208, -100, -208, -100, -208, -100, -208);
    const __m128i rt0 = _mm_madd_epi16(_mm_unpacklo_epi16(e, zero), rK);
    const __m128i rt1 = _mm_madd_epi16(_mm_unpackhi_epi16(e, zero), rK);
    const __m128i bt0 = _mm_madd_epi16(_mm_unpacklo_epi16(d, zero), bK);
    const __m128i bt1 = _mm_madd_epi16(_mm_unpackhi_epi16(d, zero), bK);
    const __m128i gt0 = _mm_madd_epi16(_mm_unpacklo_epi16(d, e), gK);
    const __m128i gt1 = _mm_madd_epi16(_mm_unpackhi_epi16(d, e), gK);

    // Adds each chroma term to its two luma terms and narrows the result. After the shift the
    // values lie within -277..534, so the signed pack to 16 bits loses nothing and the unsigned
    // pack to bytes clamps exactly as Clip does. The packs keep pixels 0..15 in order.
    auto channel = [&](__m128i t0, __m128i t1) {
        __m128i t[4];
        Duplicate(t0, t[0], t[1]);
        Duplicate(t1, t[2], t[3]);
        const __m128i s0 = _mm_srai_epi32(_mm_add_epi32(l[0], t[0]), 8);
        const __m128i s1 = _mm_srai_epi32(_mm_add_epi32(l[1], t[1]), 8);
        const __m128i s2 = _mm_srai_epi32(_mm_add_epi32(l[2], t[2]), 8);
        const __m128i s3 = _mm_srai_epi32(_mm_add_epi32(l[3], t[3]), 8);
        return _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
    };
    r = channel(rt0, rt1);
    g = channel(gt0, gt1);
    b = channel(bt0, bt1);
}

// Byte shuffles that spread 16 blue, green and red bytes over three 16-byte blocks of B G R.
struct InterleaveMasks {
    // Aligned to 16 bytes because the masks are read with the aligned load _mm_load_si128.
    alignas(16) int8_t m[3][3][16];   // [block][channel][byte]
    constexpr InterleaveMasks() : m {}
    {
        // Output byte `at` belongs to channel at % 3 of pixel at / 3. Block 1, byte 0 is at = 16:
        // channel 1 (green) of pixel 5. The other two channels get -128 there, whose set high bit
        // makes the byte shuffle write zero.
        for (int block = 0; block < 3; ++block)
            for (int k = 0; k < 16; ++k) {
                const int at = 16 * block + k;
                for (int c = 0; c < 3; ++c)
                    m[block][c][k] = at % 3 == c ? static_cast<int8_t>(at / 3) : static_cast<int8_t>(-128);
            }
    }
};
constexpr InterleaveMasks masks;

// Converts one row, 16 pixels into 48 bytes at a time. vectorWidth must be a multiple of 16, or
// the last step would run past it; zero does nothing. The function is compiled for SSSE3 whatever
// the build's own target, so it may be called only once HasSsse3 has said yes.
__attribute__((target("ssse3"))) void ConvertRowsSsse3(const Ipp8u* yRow, const Ipp8u* cbRow, const Ipp8u* crRow,
                                                       Ipp8u* out, int vectorWidth)
{
    for (int x = 0; x < vectorWidth; x += 16) {
        __m128i ch[3];
        // The order blue, green, red must match the channel index of the masks.
        Compute16(yRow + x, cbRow + x / 2, crRow + x / 2, ch[0], ch[1], ch[2]);
        for (int block = 0; block < 3; ++block) {
            // Each output byte is filled by one channel and zeroed by the other two, so OR merges
            // them without overlap.
            __m128i v = _mm_setzero_si128();
            for (int c = 0; c < 3; ++c)
                v = _mm_or_si128(v, _mm_shuffle_epi8(ch[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                 masks.m[block][c]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * block), v);
        }
    }
}

bool HasSsse3()
{
    // The processor is asked once, on the first call; later calls return the stored answer.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// One colour of 32 pixels from the luma terms and the per-sample chroma terms.
__attribute__((target("avx2"))) inline __m256i Channel32(const __m256i (&l)[4], __m256i t0, __m256i t1)
{
    // The AVX2 unpacks and packs work inside each 128-bit lane. Duplicating and narrowing
    // therefore stay in step, leaving pixels 0..15 in the low lane and 16..31 in the high one,
    // with no permute needed.
    const __m256i s0 = _mm256_srai_epi32(_mm256_add_epi32(l[0], _mm256_unpacklo_epi32(t0, t0)), 8);
    const __m256i s1 = _mm256_srai_epi32(_mm256_add_epi32(l[1], _mm256_unpackhi_epi32(t0, t0)), 8);
    const __m256i s2 = _mm256_srai_epi32(_mm256_add_epi32(l[2], _mm256_unpacklo_epi32(t1, t1)), 8);
    const __m256i s3 = _mm256_srai_epi32(_mm256_add_epi32(l[3], _mm256_unpackhi_epi32(t1, t1)), 8);
    return _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
}

// The same arithmetic on 32 pixels: each 128-bit lane works on 16 of them exactly as Compute16.
__attribute__((target("avx2"))) void ConvertRowsAvx2(const Ipp8u* yRow, const Ipp8u* cbRow, const Ipp8u* crRow,
                                                     Ipp8u* out, int width32)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i one = _mm256_set1_epi16(1);
    // Each 32-bit constant holds a pair of 16-bit factors, the low half first: 298 meets C and 128
    // meets the 1. In rK and bK the high half is zero.
    const __m256i lumaK = _mm256_set1_epi32((128 << 16) | 298);
    const __m256i rK = _mm256_set1_epi32(409);
    const __m256i bK = _mm256_set1_epi32(516);
    // The low half must be masked: sign-extended, -100 would set all the upper bits and wipe out
    // -208. The resulting word is 0xFF30FF9C.
    const __m256i gK = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-208) << 16) | (static_cast<uint32_t>(-100) & 0xFFFF)));
    // The byte shuffle also works per lane, so both lanes get the same mask and each interleaves
    // its own 16 pixels.
    __m256i shuffle[3][3];
    for (int block = 0; block < 3; ++block)
        for (int c = 0; c < 3; ++c)
            shuffle[block][c] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[block][c])));
    for (int x = 0; x < width32; x += 32) {
        const __m256i yy = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(yRow + x + 16),
                                               reinterpret_cast<const __m128i*>(yRow + x));
        // Places 8 chroma bytes at the bottom of each lane, since the unpack below widens only the
        // low half of a lane. A plain 16-byte load would put all the samples in one lane.
        const __m256i cb8 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + x / 2))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + x / 2 + 8)), 1);
        const __m256i cr8 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + x / 2))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + x / 2 + 8)), 1);
        const __m256i d = _mm256_sub_epi16(_mm256_unpacklo_epi8(cb8, zero), c128);
        const __m256i e = _mm256_sub_epi16(_mm256_unpacklo_epi8(cr8, zero), c128);
        const __m256i c0 = _mm256_sub_epi16(_mm256_unpacklo_epi8(yy, zero), sixteen);
        const __m256i c1 = _mm256_sub_epi16(_mm256_unpackhi_epi8(yy, zero), sixteen);
        __m256i l[4];
        l[0] = _mm256_madd_epi16(_mm256_unpacklo_epi16(c0, one), lumaK);
        l[1] = _mm256_madd_epi16(_mm256_unpackhi_epi16(c0, one), lumaK);
        l[2] = _mm256_madd_epi16(_mm256_unpacklo_epi16(c1, one), lumaK);
        l[3] = _mm256_madd_epi16(_mm256_unpackhi_epi16(c1, one), lumaK);
        const __m256i rt0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(e, zero), rK);
        const __m256i rt1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(e, zero), rK);
        const __m256i bt0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(d, zero), bK);
        const __m256i bt1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(d, zero), bK);
        const __m256i gt0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(d, e), gK);
        const __m256i gt1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(d, e), gK);
        const __m256i ch[3] = {Channel32(l, bt0, bt1), Channel32(l, gt0, gt1), Channel32(l, rt0, rt1)};
        for (int block = 0; block < 3; ++block) {
            __m256i v = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(ch[0], shuffle[block][0]), _mm256_shuffle_epi8(ch[1], shuffle[block][1])),
                _mm256_shuffle_epi8(ch[2], shuffle[block][2]));
            // The low lane holds pixels 0..15 and fills the first 48 bytes; the high lane goes 48
            // bytes further on. The three blocks together write 96 bytes for 32 pixels.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * block), _mm256_castsi256_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 48 + 16 * block), _mm256_extracti128_si256(v, 1));
        }
    }
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

// Scalar form for every pixel, and also the fallback of BaselineYuv420ToBgr. Nothing is written
// when the arguments are refused.
IppStatus BaselineYuv420ToBgrRef(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst,
                                         int dstStep, IppiSize roi)
{
    if (const IppStatus status = CheckArguments(src, srcStep, dst, dstStep, roi))
        return status;
    for (int y = 0; y < roi.height; ++y) {
        // Luma rows 2k and 2k + 1 use chroma row k. The row number is widened before the
        // multiplication so that the offset of a large picture does not overflow int.
        ConvertRowRef(src[0] + static_cast<std::ptrdiff_t>(y) * srcStep[0],
                      src[1] + static_cast<std::ptrdiff_t>(y / 2) * srcStep[1],
                      src[2] + static_cast<std::ptrdiff_t>(y / 2) * srcStep[2],
                      dst + static_cast<std::ptrdiff_t>(y) * dstStep, 0, roi.width);
    }
    return ippStsNoErr;
}

IppStatus BaselineYuv420ToBgr(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep, IppiSize roi)
{
    if (const IppStatus status = CheckArguments(src, srcStep, dst, dstStep, roi))
        return status;
    // This test must come before any vector call; the scalar form gives the same pixels on
    // processors without SSSE3.
    if (!HasSsse3())
        return BaselineYuv420ToBgrRef(src, srcStep, dst, dstStep, roi);
    // Each row is split into up to three runs. With AVX2 and a width of 1080, width32 is 1056 and
    // vectorWidth 1072: pixels 0..1055 go 32 at a time, 1056..1071 by SSSE3 and 1072..1079 one by
    // one. Without AVX2, width32 is 0 and SSSE3 starts at the left edge.
    const int vectorWidth = roi.width / 16 * 16;
    const int width32 = HasAvx2() ? roi.width / 32 * 32 : 0;
    for (int y = 0; y < roi.height; ++y) {
        const Ipp8u* yRow = src[0] + static_cast<std::ptrdiff_t>(y) * srcStep[0];
        const Ipp8u* cbRow = src[1] + static_cast<std::ptrdiff_t>(y / 2) * srcStep[1];
        const Ipp8u* crRow = src[2] + static_cast<std::ptrdiff_t>(y / 2) * srcStep[2];
        Ipp8u* out = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        if (width32 > 0)
            ConvertRowsAvx2(yRow, cbRow, crRow, out, width32);
        // Continues where AVX2 stopped, so all four pointers move on: by width32 in luma, half
        // that in chroma and three times that in output. After AVX2 at most one 16-pixel step is
        // left.
        ConvertRowsSsse3(yRow + width32, cbRow + width32 / 2, crRow + width32 / 2, out + 3 * width32,
                         vectorWidth - width32);
        // Takes the unshifted row pointers, because ConvertRowRef counts x from the start of the
        // row. Finishing here keeps the vector loops from reading or writing beyond the picture's
        // width.
        ConvertRowRef(yRow, cbRow, crRow, out, vectorWidth, roi.width);
    }
    return ippStsNoErr;
}
