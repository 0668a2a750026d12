/*
 * Converts planar 4:2:0 YCbCr pictures to packed BGR by a plain per-pixel form and by SSE2, SSSE3
 * and AVX2 forms that do the same integer arithmetic on 16 or 32 pixels. Arguments are checked at
 * the entry points, before any pixel is read, and the row code relies on that. The vector forms
 * repack the coefficient table into lanes once per picture, and every row takes its pointers from
 * RowAt. Each row runs from left to right in whole blocks, and the columns left over go to
 * ConvertRowRef, so no vector load or store reaches past the row's width.
 */
#include "platform/ipp/ColorYuv420.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace {

inline Ipp8u Clip(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The 128 rounds the later shift by 8. With the BT.601 limited table, Y 81, Cb 90, Cr 240 gives c
// = 19498: red is 65306 >> 8 = 255, green 2 >> 8 = 0, and blue -110 >> 8 = -1, which Clip raises
// to 0.
inline void ConvertPixel(int y, int cb, int cr, const IppYCbCrToBgrTable& k, Ipp8u* out)
{
    const int c = k.luma * (y - k.lumaOffset) + 128;
    const int d = cb - 128;
    const int e = cr - 128;
    out[0] = Clip((c + k.cbToB * d) >> 8);
    out[1] = Clip((c + k.cbToG * d + k.crToG * e) >> 8);
    out[2] = Clip((c + k.crToR * e) >> 8);
}

IppStatus CheckArguments(const Ipp8u* const src[3], const int srcStep[3], const Ipp8u* dst, int dstStep,
                         IppiSize roi)
{
    // The arrays themselves are tested before their elements, so the order of this chain matters.
    if (!src || !srcStep || !src[0] || !src[1] || !src[2] || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    // Chroma rows round up, as an odd last column still needs its own sample: width 5 needs 3.
    // Negative steps fail here too, because the width is already known to be positive.
    if (srcStep[0] < roi.width || srcStep[1] < (roi.width + 1) / 2 || srcStep[2] < (roi.width + 1) / 2 ||
        dstStep < 3 * roi.width)
        return ippStsStepErr;
    return ippStsNoErr;
}

// Row y of the picture: its luma, the chroma rows it shares with its pair, and its output.
struct Row {
    const Ipp8u* y;
    const Ipp8u* cb;
    const Ipp8u* cr;
    Ipp8u* out;
};
inline Row RowAt(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep, int y)
{
    // Halving y makes rows 0 and 1 share chroma row 0, rows 2 and 3 row 1. The offsets are widened
    // before multiplying, so a tall picture with a long step does not overflow int.
    return {src[0] + static_cast<std::ptrdiff_t>(y) * srcStep[0], src[1] + static_cast<std::ptrdiff_t>(y / 2) * srcStep[1],
            src[2] + static_cast<std::ptrdiff_t>(y / 2) * srcStep[2], dst + static_cast<std::ptrdiff_t>(y) * dstStep};
}

// Converts columns from up to but not including to. The pointers are those of the row's start, not
// of column from, because x also selects the chroma sample and the output place. An empty range
// writes nothing.
void ConvertRowRef(const Ipp8u* y, const Ipp8u* cb, const Ipp8u* cr, const IppYCbCrToBgrTable& table, Ipp8u* out,
                   int from, int to)
{
    // A copy of its own: the byte stores could alias the caller's table, which would then be read
    // again for every pixel.
    const IppYCbCrToBgrTable k = table;
    for (int x = from; x < to; ++x)
        ConvertPixel(y[x], cb[x / 2], cr[x / 2], k, out + 3 * x);
}

#if defined(__SSE2__)
inline int32_t Pair(int lo, int hi)
{
    // The low half is masked because a negative lo would otherwise set all the upper bits and wipe
    // out hi: Pair(-100, -208) is 0xFF30FF9C. The shift is done unsigned so that a negative hi is
    // well defined.
    return static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFF));
}

// The table's coefficients as 16-bit lanes, made once per picture: luma pairs (luma, 128) against
// (C, 1), chroma pairs (k, 0) against (D or E, 0), and green's (cbToG, crToG) against (D, E).
struct Coefficients128 {
    __m128i offset, lumaK, rK, gK, bK;
    explicit Coefficients128(const IppYCbCrToBgrTable& k)
        : offset(_mm_set1_epi16(k.lumaOffset)),
          lumaK(_mm_set1_epi32(Pair(k.luma, 128))),
          rK(_mm_set1_epi32(Pair(k.crToR, 0))),
          gK(_mm_set1_epi32(Pair(k.cbToG, k.crToG))),
          bK(_mm_set1_epi32(Pair(k.cbToB, 0)))
    {
    }
};

// Widens four 32-bit chroma terms so that each covers the two luma lanes of its sample.
inline void Duplicate(__m128i t, __m128i& lo, __m128i& hi)
{
    // Lanes t0 t1 t2 t3 become t0 t0 t1 t1 in lo and t2 t2 t3 t3 in hi, the vector counterpart of
    // indexing chroma by x / 2.
    lo = _mm_unpacklo_epi32(t, t);
    hi = _mm_unpackhi_epi32(t, t);
}

// 16 pixels: Y from y[0..15], chroma from cb[0..7], cr[0..7], as blue, green and red bytes.
__attribute__((always_inline)) inline void Compute16(const Ipp8u* y, const Ipp8u* cb, const Ipp8u* cr,
                                                     const Coefficients128& k, __m128i& b, __m128i& g, __m128i& r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    // The 64-bit load takes just the eight samples that these 16 pixels use; a full 16-byte load
    // could run past the end of the chroma row.
    const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero),
                                    _mm_set1_epi16(128));
    const __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero),
                                    _mm_set1_epi16(128));

    // Luma term luma C + 128 as 32-bit lanes.
    const __m128i one = _mm_set1_epi16(1);
    // The lanes must be treated as signed from here on, since luma below the offset goes negative:
    // Y = 0 gives -16 in limited range.
    const __m128i c0 = _mm_sub_epi16(_mm_unpacklo_epi8(yy, zero), k.offset);
    const __m128i c1 = _mm_sub_epi16(_mm_unpackhi_epi8(yy, zero), k.offset);
    __m128i l[4];
    // Multiplying (C, 1) by (luma, 128) and adding the pair gives the scaled luma and the rounding
    // term in one step. 32 bits are needed: Y = 255 with luma 298 and offset 16 gives 71350.
    l[0] = _mm_madd_epi16(_mm_unpacklo_epi16(c0, one), k.lumaK);
    l[1] = _mm_madd_epi16(_mm_unpackhi_epi16(c0, one), k.lumaK);
    l[2] = _mm_madd_epi16(_mm_unpacklo_epi16(c1, one), k.lumaK);
    l[3] = _mm_madd_epi16(_mm_unpackhi_epi16(c1, one), k.lumaK);

    // Chroma terms per sample.
    const __m128i rt0 = _mm_madd_epi16(_mm_unpacklo_epi16(e, zero), k.rK);
    const __m128i rt1 = _mm_madd_epi16(_mm_unpackhi_epi16(e, zero), k.rK);
    const __m128i bt0 = _mm_madd_epi16(_mm_unpacklo_epi16(d, zero), k.bK);
    const __m128i bt1 = _mm_madd_epi16(_mm_unpackhi_epi16(d, zero), k.bK);
    // Cb sits in the low half of each pair and Cr in the high half, the order in which gK was
    // packed; swapping either one alone would exchange the two green factors.
    const __m128i gt0 = _mm_madd_epi16(_mm_unpacklo_epi16(d, e), k.gK);
    const __m128i gt1 = _mm_madd_epi16(_mm_unpackhi_epi16(d, e), k.gK);

    // Adds a colour's chroma to the shared luma terms, l[i] and t[i] both covering pixels 4i to 4i
    // + 3. The two saturating packs do the work of Clip: the first keeps the sign while narrowing
    // to 16 bits, the second limits to 0..255.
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

inline void Convert16(const Ipp8u* y, const Ipp8u* cb, const Ipp8u* cr, const Coefficients128& k, Ipp8u* out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i b, g, r;
    Compute16(y, cb, cr, k, b, g, r);
    // Interleave to B G R bytes: build B G R 0 quads, then drop every fourth byte.
    const __m128i bg0 = _mm_unpacklo_epi8(b, g);
    const __m128i bg1 = _mm_unpackhi_epi8(b, g);
    const __m128i r00 = _mm_unpacklo_epi8(r, zero);
    const __m128i r01 = _mm_unpackhi_epi8(r, zero);
    // Each quad reads as blue + green * 256 + red * 65536 on this little-endian processor, with a
    // zero top byte. The packing below depends on that zero, as it joins neighbours with OR.
    alignas(16) uint32_t quads[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(quads + 0), _mm_unpacklo_epi16(bg0, r00));
    _mm_store_si128(reinterpret_cast<__m128i*>(quads + 4), _mm_unpackhi_epi16(bg0, r00));
    _mm_store_si128(reinterpret_cast<__m128i*>(quads + 8), _mm_unpacklo_epi16(bg1, r01));
    _mm_store_si128(reinterpret_cast<__m128i*>(quads + 12), _mm_unpackhi_epi16(bg1, r01));
    // Four pixels (12 bytes) at a time as one 64-bit and one 32-bit store.
    for (int i = 0; i < 16; i += 4) {
        // Bits 0 to 23 hold the first pixel, 24 to 47 the second and 48 to 63 blue and green of
        // the third; its red opens hi, followed by the fourth pixel.
        const uint64_t lo = static_cast<uint64_t>(quads[i]) | (static_cast<uint64_t>(quads[i + 1]) << 24) |
                            (static_cast<uint64_t>(quads[i + 2] & 0xFFFF) << 48);
        const uint32_t hi = (quads[i + 2] >> 16) | (quads[i + 3] << 8);
        // Copying through memcpy allows for unaligned output. Writing 8 and then 4 bytes ends
        // exactly at the fourth pixel, so nothing is written beyond the 48 bytes of the block.
        __builtin_memcpy(out + 3 * i, &lo, 8);
        __builtin_memcpy(out + 3 * i + 8, &hi, 4);
    }
}

// Byte shuffles that spread 16 blue, green and red bytes over three 16-byte blocks of B G R.
struct InterleaveMasks {
    alignas(16) int8_t m[3][3][16];   // [block][channel][byte]
    constexpr InterleaveMasks() : m {}
    {
        for (int block = 0; block < 3; ++block)
            for (int k = 0; k < 16; ++k) {
                // Output byte at belongs to channel at % 3 of pixel at / 3. Block 1, byte 0 is
                // byte 16, so it takes green of pixel 5. Other channels get -128, whose set top
                // bit makes the shuffle write zero there.
                const int at = 16 * block + k;
                for (int c = 0; c < 3; ++c)
                    m[block][c][k] = at % 3 == c ? static_cast<int8_t>(at / 3) : static_cast<int8_t>(-128);
            }
    }
};
constexpr InterleaveMasks masks;

// Converts one row, and vectorWidth must be a multiple of 16 because every pass reads and writes a
// whole block. Compute16 is forced inline so that it is compiled for this function's target.
__attribute__((target("ssse3"))) void ConvertRowsSsse3(const Ipp8u* yRow, const Ipp8u* cbRow, const Ipp8u* crRow,
                                                       const Coefficients128& coefficients, Ipp8u* out, int vectorWidth)
{
    // A copy of its own, held in registers: the stores could alias the caller's.
    const Coefficients128 k = coefficients;
    for (int x = 0; x < vectorWidth; x += 16) {
        __m128i ch[3];
        Compute16(yRow + x, cbRow + x / 2, crRow + x / 2, k, ch[0], ch[1], ch[2]);
        for (int block = 0; block < 3; ++block) {
            __m128i v = _mm_setzero_si128();
            // The masks give each output byte to one channel and zero to the other two, so OR
            // merges them without mixing.
            for (int c = 0; c < 3; ++c)
                v = _mm_or_si128(v, _mm_shuffle_epi8(ch[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                 masks.m[block][c]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * block), v);
        }
    }
}

bool HasSsse3()
{
    // The processor is asked on the first call and the answer kept, since it cannot change during
    // a run.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// One colour of 32 pixels from the luma terms and the per-sample chroma terms.
__attribute__((target("avx2"))) inline __m256i Channel32(const __m256i (&l)[4], __m256i t0, __m256i t1)
{
    // The 256-bit unpacks and packs work inside each 128-bit lane. Pixels 0 to 15 therefore stay
    // in the low lane and 16 to 31 in the high one, and no permute is needed afterwards.
    const __m256i s0 = _mm256_srai_epi32(_mm256_add_epi32(l[0], _mm256_unpacklo_epi32(t0, t0)), 8);
    const __m256i s1 = _mm256_srai_epi32(_mm256_add_epi32(l[1], _mm256_unpackhi_epi32(t0, t0)), 8);
    const __m256i s2 = _mm256_srai_epi32(_mm256_add_epi32(l[2], _mm256_unpacklo_epi32(t1, t1)), 8);
    const __m256i s3 = _mm256_srai_epi32(_mm256_add_epi32(l[3], _mm256_unpackhi_epi32(t1, t1)), 8);
    return _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
}

// The table's coefficients and the interleaving shuffles in 256-bit lanes, made once per picture.
struct Coefficients256 {
    __m256i offset, lumaK, rK, gK, bK;
    __m256i shuffle[3][3];
    __attribute__((target("avx2"))) explicit Coefficients256(const Coefficients128& k)
        : offset(_mm256_broadcastsi128_si256(k.offset)),
          lumaK(_mm256_broadcastsi128_si256(k.lumaK)),
          rK(_mm256_broadcastsi128_si256(k.rK)),
          gK(_mm256_broadcastsi128_si256(k.gK)),
          bK(_mm256_broadcastsi128_si256(k.bK))
    {
        // The 256-bit byte shuffle also indexes within its own lane, so both lanes take the same
        // 16-byte mask.
        for (int block = 0; block < 3; ++block)
            for (int c = 0; c < 3; ++c)
                shuffle[block][c] =
                    _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[block][c])));
    }
};

// The same arithmetic on 32 pixels: each 128-bit lane works on 16 of them exactly as Compute16.
__attribute__((target("avx2"), always_inline)) inline void ConvertRowsAvx2(const Ipp8u* yRow, const Ipp8u* cbRow,
                                                                           const Ipp8u* crRow, const Coefficients256& k,
                                                                           Ipp8u* out, int width32)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i one = _mm256_set1_epi16(1);
    for (int x = 0; x < width32; x += 32) {
        const __m256i yy = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(yRow + x + 16),
                                               reinterpret_cast<const __m128i*>(yRow + x));
        // The second eight samples go to the low half of the upper lane, because the unpack below
        // widens the low eight bytes of each lane.
        const __m256i cb8 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + x / 2))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + x / 2 + 8)), 1);
        const __m256i cr8 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + x / 2))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + x / 2 + 8)), 1);
        const __m256i d = _mm256_sub_epi16(_mm256_unpacklo_epi8(cb8, zero), c128);
        const __m256i e = _mm256_sub_epi16(_mm256_unpacklo_epi8(cr8, zero), c128);
        const __m256i c0 = _mm256_sub_epi16(_mm256_unpacklo_epi8(yy, zero), k.offset);
        const __m256i c1 = _mm256_sub_epi16(_mm256_unpackhi_epi8(yy, zero), k.offset);
        __m256i l[4];
        l[0] = _mm256_madd_epi16(_mm256_unpacklo_epi16(c0, one), k.lumaK);
        l[1] = _mm256_madd_epi16(_mm256_unpackhi_epi16(c0, one), k.lumaK);
        l[2] = _mm256_madd_epi16(_mm256_unpacklo_epi16(c1, one), k.lumaK);
        l[3] = _mm256_madd_epi16(_mm256_unpackhi_epi16(c1, one), k.lumaK);
        const __m256i rt0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(e, zero), k.rK);
        const __m256i rt1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(e, zero), k.rK);
        const __m256i bt0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(d, zero), k.bK);
        const __m256i bt1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(d, zero), k.bK);
        const __m256i gt0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(d, e), k.gK);
        const __m256i gt1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(d, e), k.gK);
        const __m256i ch[3] = {Channel32(l, bt0, bt1), Channel32(l, gt0, gt1), Channel32(l, rt0, rt1)};
        for (int block = 0; block < 3; ++block) {
            __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(ch[0], k.shuffle[block][0]),
                                                        _mm256_shuffle_epi8(ch[1], k.shuffle[block][1])),
                                        _mm256_shuffle_epi8(ch[2], k.shuffle[block][2]));
            // The low lane holds bytes of the first 16 pixels and the high lane the same block of
            // the next 16, which starts 48 bytes further on.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * block), _mm256_castsi256_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 48 + 16 * block), _mm256_extracti128_si256(v, 1));
        }
    }
}

// Every row of a picture: 32 pixels at a time, the rest as the SSSE3 and plain forms have them.
// The coefficients are set up once, before the rows.
__attribute__((target("avx2"))) void ConvertPictureAvx2(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst,
                                                        int dstStep, IppiSize roi, const IppYCbCrToBgrTable& table,
                                                        const Coefficients128& coefficients)
{
    const Coefficients256 k(coefficients);
    // Width 50 gives width32 = 32 and vectorWidth = 48: AVX2 takes columns 0 to 31, SSSE3 32 to 47
    // and the plain form 48 and 49.
    const int vectorWidth = roi.width / 16 * 16;
    const int width32 = roi.width / 32 * 32;
    for (int y = 0; y < roi.height; ++y) {
        const Row row = RowAt(src, srcStep, dst, dstStep, y);
        const Ipp8u *yRow = row.y, *cbRow = row.cb, *crRow = row.cr;
        Ipp8u* out = row.out;
        ConvertRowsAvx2(yRow, cbRow, crRow, k, out, width32);
        // The SSSE3 form counts columns from zero, so all its pointers are moved along, chroma by
        // half as much as luma. The plain call below keeps the row's start and passes column
        // numbers.
        if (vectorWidth > width32)
            ConvertRowsSsse3(yRow + width32, cbRow + width32 / 2, crRow + width32 / 2, coefficients,
                             out + 3 * width32, vectorWidth - width32);
        if (vectorWidth < roi.width)
            ConvertRowRef(yRow, cbRow, crRow, table, out, vectorWidth, roi.width);
    }
}

bool HasAvx2()
{
    // Guards the entry to the AVX2 form; running those instructions on a processor that lacks them
    // would stop the program.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

IppStatus ippiYCbCr420ToBGR_8u_P3C3R_Ref(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst,
                                         int dstStep, IppiSize roi, const IppYCbCrToBgrTable& table)
{
    // ippStsNoErr is zero, so the branch is taken just for errors, before anything is written.
    if (const IppStatus status = CheckArguments(src, srcStep, dst, dstStep, roi))
        return status;
    for (int y = 0; y < roi.height; ++y) {
        const Row row = RowAt(src, srcStep, dst, dstStep, y);
        ConvertRowRef(row.y, row.cb, row.cr, table, row.out, 0, roi.width);
    }
    return ippStsNoErr;
}

IppStatus ippiYCbCr420ToBGR_8u_P3C3R_Using(YuvToBgrPath path, const Ipp8u* const src[3], const int srcStep[3],
                                           Ipp8u* dst, int dstStep, IppiSize roi, const IppYCbCrToBgrTable& table)
{
#if defined(__SSE2__)
    if (const IppStatus status = CheckArguments(src, srcStep, dst, dstStep, roi))
        return status;
    // The tests go from widest to narrowest, so a path lowered here is tested again below and can
    // drop two steps, from Avx2 to Sse2.
    if (path == YuvToBgrPath::Avx2 && !HasAvx2())
        path = YuvToBgrPath::Ssse3;
    if (path == YuvToBgrPath::Ssse3 && !HasSsse3())
        path = YuvToBgrPath::Sse2;
    if (path == YuvToBgrPath::Reference)
        return ippiYCbCr420ToBGR_8u_P3C3R_Ref(src, srcStep, dst, dstStep, roi, table);
    const Coefficients128 k(table);
    if (path == YuvToBgrPath::Avx2) {
        ConvertPictureAvx2(src, srcStep, dst, dstStep, roi, table, k);
        return ippStsNoErr;
    }
    // Rounds down to whole blocks; a picture narrower than 16 gets 0 and is converted wholly by
    // ConvertRowRef.
    const int vectorWidth = roi.width / 16 * 16;
    for (int y = 0; y < roi.height; ++y) {
        const Row row = RowAt(src, srcStep, dst, dstStep, y);
        const Ipp8u *yRow = row.y, *cbRow = row.cb, *crRow = row.cr;
        Ipp8u* out = row.out;
        if (path == YuvToBgrPath::Sse2) {
            for (int x = 0; x < vectorWidth; x += 16)
                Convert16(yRow + x, cbRow + x / 2, crRow + x / 2, k, out + 3 * x);
        } else {
            ConvertRowsSsse3(yRow, cbRow, crRow, k, out, vectorWidth);
        }
        ConvertRowRef(yRow, cbRow, crRow, table, out, vectorWidth, roi.width);
    }
    return ippStsNoErr;
#else
    // Without SSE2 at compile time the requested path is ignored; the result is the same.
    return ippiYCbCr420ToBGR_8u_P3C3R_Ref(src, srcStep, dst, dstStep, roi, table);
#endif
}

IppStatus ippiYCbCr420ToBGR_8u_P3C3R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                     IppiSize roi, const IppYCbCrToBgrTable& table)
{
    // Asks for the widest form and leaves it to the fall-back tests to settle on what the
    // processor can run.
    return ippiYCbCr420ToBGR_8u_P3C3R_Using(YuvToBgrPath::Avx2, src, srcStep, dst, dstStep, roi, table);
}
