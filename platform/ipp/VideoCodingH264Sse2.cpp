// SSE2 forms of the 8-bit H.264 block primitives: eight samples per step in 16-bit lanes where
// every intermediate fits (a six-tap sum of 8-bit samples stays within -2550..10710), 32-bit
// lanes for the second six-tap pass of the centre position and for weighted sums.
#include "platform/ipp/VideoCodingH264Kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UMC {

#if defined(__SSE2__)
bool g_h264VectorForm = true;
#else
bool g_h264VectorForm = false;
#endif

#if defined(__SSE2__)

namespace {

// N (4 or 8) samples widened to 16-bit lanes.
template <int N>
inline __m128i load(const Ipp8u* p)
{
    if constexpr (N == 8)
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// N (4 or 8) packed samples.
template <int N>
inline __m128i loadPacked(const Ipp8u* p)
{
    if constexpr (N == 8)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

template <int N>
inline void storePacked(Ipp8u* p, __m128i v)
{
    if constexpr (N == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        const int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    }
}

// a - 5b + 20c + 20d - 5e + f in 16-bit lanes.
inline __m128i sixTap(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f)
{
    const __m128i cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e);
    const __m128i v = _mm_sub_epi16(_mm_slli_epi16(cd, 2), be); // 4(c+d) - (b+e)
    return _mm_add_epi16(_mm_add_epi16(a, f), _mm_add_epi16(v, _mm_slli_epi16(v, 2)));
}

// (v + 16) >> 5 saturated to 0..255, packed.
inline __m128i round5(__m128i v)
{
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
    return _mm_packus_epi16(r, r);
}

// Unrounded horizontal six-tap sums at the N positions from p.
template <int N>
inline __m128i horizontal(const Ipp8u* p)
{
    return sixTap(load<N>(p - 2), load<N>(p - 1), load<N>(p), load<N>(p + 1), load<N>(p + 2), load<N>(p + 3));
}

// The centre sample from six rows of horizontal sums: the second pass in 32-bit lanes,
// (sum + 512) >> 10 saturated to 0..255, packed.
inline __m128i centre(const __m128i r[6])
{
    const __m128i k01 = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
    const __m128i k23 = _mm_set1_epi16(20);
    const __m128i k45 = _mm_set_epi16(1, -5, 1, -5, 1, -5, 1, -5);
    const __m128i round = _mm_set1_epi32(512);
    const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r[0], r[1]), k01),
                                                   _mm_madd_epi16(_mm_unpacklo_epi16(r[2], r[3]), k23)),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(r[4], r[5]), k45));
    const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r[0], r[1]), k01),
                                                   _mm_madd_epi16(_mm_unpackhi_epi16(r[2], r[3]), k23)),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(r[4], r[5]), k45));
    const __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 10),
                                      _mm_srai_epi32(_mm_add_epi32(hi, round), 10));
    return _mm_packus_epi16(v, v);
}

constexpr bool centreKind(int kind) { return kind == 6 || kind == 9 || kind == 10 || kind == 11 || kind == 14; }

// The rows of one column strip of a luma block of position kind Kind; K gives the integer samples
// G(y, dx), the half samples b(y) and h(y, dx), the centre j(y), the rounding average and the
// row store (as the plain form names them).
template <int Kind, class K>
void lumaRows(const K& k, int h)
{
    for (int y = 0; y < h; ++y) {
        __m128i v;
        if constexpr (Kind == 0) v = k.G(y, 0);
        else if constexpr (Kind == 1) v = k.avg(k.G(y, 0), k.b(y));
        else if constexpr (Kind == 2) v = k.b(y);
        else if constexpr (Kind == 3) v = k.avg(k.G(y, 1), k.b(y));
        else if constexpr (Kind == 4) v = k.avg(k.G(y, 0), k.h(y, 0));
        else if constexpr (Kind == 5) v = k.avg(k.b(y), k.h(y, 0));
        else if constexpr (Kind == 6) v = k.avg(k.b(y), k.j(y));
        else if constexpr (Kind == 7) v = k.avg(k.b(y), k.h(y, 1));
        else if constexpr (Kind == 8) v = k.h(y, 0);
        else if constexpr (Kind == 9) v = k.avg(k.h(y, 0), k.j(y));
        else if constexpr (Kind == 10) v = k.j(y);
        else if constexpr (Kind == 11) v = k.avg(k.j(y), k.h(y, 1));
        else if constexpr (Kind == 12) v = k.avg(k.G(y + 1, 0), k.h(y, 0));
        else if constexpr (Kind == 13) v = k.avg(k.h(y, 0), k.b(y + 1));
        else if constexpr (Kind == 14) v = k.avg(k.j(y), k.b(y + 1));
        else v = k.avg(k.h(y, 1), k.b(y + 1));
        k.store(y, v);
    }
}

// The strip function of each position kind, chosen once per block.
template <class Fn, template <int> class Of, size_t... K>
constexpr auto kindTable(std::index_sequence<K...>)
{
    return std::array<Fn, sizeof...(K)>{&Of<K>::run...};
}

// A column strip of N 8-bit samples (N 4 or 8): 16-bit lanes, results packed to bytes.
template <int N, bool Centre>
struct LumaStrip8 {
    const Ipp8u* g;
    ptrdiff_t gs;
    Ipp8u* dst;
    ptrdiff_t dstPitch;
    __m128i rows[16 + 5]; // horizontal sums of rows -2 .. h + 2, for the centre positions
    __m128i half[16];     // the vertical half samples of the kind's column, rows 0 .. h - 1

    __m128i G(int y, int dx) const { return loadPacked<N>(g + y * gs + dx); }
    __m128i b(int y) const { return round5(Centre ? rows[y + 2] : horizontal<N>(g + y * gs)); }
    __m128i h(int y, int) const { return half[y]; }
    __m128i j(int y) const { return UMC::centre(rows + y); }
    static __m128i avg(__m128i a, __m128i c) { return _mm_avg_epu8(a, c); }
    void store(int y, __m128i v) const { storePacked<N>(dst + y * dstPitch, v); }
};

template <int N, int Kind>
void lumaStripOf(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int h)
{
    LumaStrip8<N, centreKind(Kind)> k; // the row arrays stay unset: only the rows a kind reads are filled
    k.g = g;
    k.gs = gs;
    k.dst = dst;
    k.dstPitch = dstPitch;
    if constexpr (centreKind(Kind))
        for (int y = -2; y < h + 3; ++y)
            k.rows[y + 2] = horizontal<N>(g + y * gs);
    constexpr int yFrac = Kind >> 2, xFrac = Kind & 3;
    if constexpr (yFrac && xFrac != 2) { // the kinds reading h: each window row loaded once
        const Ipp8u* column = g + (xFrac == 3 ? 1 : 0) - 2 * gs;
        __m128i window[16 + 5];
        for (int y = 0; y < h + 5; ++y)
            window[y] = load<N>(column + y * gs);
        for (int y = 0; y < h; ++y)
            k.half[y] =
                round5(sixTap(window[y], window[y + 1], window[y + 2], window[y + 3], window[y + 4], window[y + 5]));
    }
    lumaRows<Kind>(k, h);
}

template <int N>
struct LumaStrip8Of {
    using Fn = void (*)(const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int);
    template <int Kind>
    struct Of {
        static void run(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int h)
        {
            lumaStripOf<N, Kind>(g, gs, dst, dstPitch, h);
        }
    };
    static constexpr auto table = kindTable<Fn, Of>(std::make_index_sequence<16>());
};

template <int N>
void lumaStrip(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int h, int kind)
{
    LumaStrip8Of<N>::table[kind & 15](g, gs, dst, dstPitch, h);
}

// N 16-bit samples (N 4 or 8); the upper lanes of a 4-sample load are 0.
template <int N>
inline __m128i load16(const Ipp16u* p)
{
    if constexpr (N == 8)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int N>
inline void store16(Ipp16u* p, __m128i v)
{
    if constexpr (N == 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Six-tap sums of samples up to 14 bits in 32-bit lanes: t[k] holds the k-th tap's sample of
// each of N positions; the sums of positions 0..3 in [0], 4..7 in [1].
template <int N>
inline void sixTap32(const __m128i t[6], __m128i out[2])
{
    const __m128i k01 = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
    const __m128i k23 = _mm_set1_epi16(20);
    const __m128i k45 = _mm_set_epi16(1, -5, 1, -5, 1, -5, 1, -5);
    out[0] = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t[0], t[1]), k01),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(t[2], t[3]), k23)),
                           _mm_madd_epi16(_mm_unpacklo_epi16(t[4], t[5]), k45));
    if constexpr (N == 8)
        out[1] = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t[0], t[1]), k01),
                                             _mm_madd_epi16(_mm_unpackhi_epi16(t[2], t[3]), k23)),
                               _mm_madd_epi16(_mm_unpackhi_epi16(t[4], t[5]), k45));
    else
        out[1] = _mm_setzero_si128();
}

// A column strip of N 16-bit samples of at most 14 bits: 32-bit sums, 16-bit results.
template <int N, bool Centre>
struct LumaStrip16 {
    const Ipp16u* g;
    ptrdiff_t gs;
    Ipp16u* dst;
    ptrdiff_t dstPitch;
    __m128i maxValue;
    __m128i rows[16 + 5][2]; // horizontal sums of rows -2 .. h + 2, for the centre positions

    // (sum + round) >> shift in 0..maxValue, as 16-bit lanes
    __m128i clip(const __m128i sum[2], int round, int shift) const
    {
        const __m128i r = _mm_set1_epi32(round);
        const __m128i n = _mm_cvtsi32_si128(shift);
        const __m128i v = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(sum[0], r), n),
                                          _mm_sra_epi32(_mm_add_epi32(sum[1], r), n));
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), maxValue);
    }
    void horizontalSums(int y, __m128i out[2]) const
    {
        const Ipp16u* p = g + y * gs;
        const __m128i t[6] = {load16<N>(p - 2), load16<N>(p - 1), load16<N>(p),
                              load16<N>(p + 1), load16<N>(p + 2), load16<N>(p + 3)};
        sixTap32<N>(t, out);
    }
    __m128i G(int y, int dx) const { return load16<N>(g + y * gs + dx); }
    __m128i b(int y) const
    {
        if constexpr (Centre)
            return clip(rows[y + 2], 16, 5);
        __m128i sum[2];
        horizontalSums(y, sum);
        return clip(sum, 16, 5);
    }
    __m128i half[16]; // the vertical half samples of the kind's column, rows 0 .. h - 1
    __m128i h(int y, int) const { return half[y]; }
    __m128i j(int y) const
    {
        __m128i sum[2];
        for (int i = 0; i < 2; ++i) {
            const __m128i* r[6] = {&rows[y][i], &rows[y + 1][i], &rows[y + 2][i],
                                   &rows[y + 3][i], &rows[y + 4][i], &rows[y + 5][i]};
            // a + f + 5 (4 (c + d) - (b + e))
            const __m128i v =
                _mm_sub_epi32(_mm_slli_epi32(_mm_add_epi32(*r[2], *r[3]), 2), _mm_add_epi32(*r[1], *r[4]));
            sum[i] = _mm_add_epi32(_mm_add_epi32(*r[0], *r[5]), _mm_add_epi32(v, _mm_slli_epi32(v, 2)));
        }
        return clip(sum, 512, 10);
    }
    static __m128i avg(__m128i a, __m128i c) { return _mm_avg_epu16(a, c); }
    void store(int y, __m128i v) const { store16<N>(dst + y * dstPitch, v); }
};

template <int N, int Kind>
void lumaStrip16Of(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int h, int bitDepth)
{
    LumaStrip16<N, centreKind(Kind)> k; // the row arrays stay unset: only the rows a kind reads are filled
    k.g = g;
    k.gs = gs;
    k.dst = dst;
    k.dstPitch = dstPitch;
    k.maxValue = _mm_set1_epi16(static_cast<short>((1 << bitDepth) - 1));
    if constexpr (centreKind(Kind))
        for (int y = -2; y < h + 3; ++y)
            k.horizontalSums(y, k.rows[y + 2]);
    constexpr int yFrac = Kind >> 2, xFrac = Kind & 3;
    if constexpr (yFrac && xFrac != 2) { // the kinds reading h: each window row loaded once
        const Ipp16u* column = g + (xFrac == 3 ? 1 : 0) - 2 * gs;
        __m128i window[16 + 5];
        for (int y = 0; y < h + 5; ++y)
            window[y] = load16<N>(column + y * gs);
        for (int y = 0; y < h; ++y) {
            __m128i sum[2];
            sixTap32<N>(window + y, sum);
            k.half[y] = k.clip(sum, 16, 5);
        }
    }
    lumaRows<Kind>(k, h);
}

template <int N>
struct LumaStrip16Of {
    using Fn = void (*)(const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int);
    template <int Kind>
    struct Of {
        static void run(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int h, int bitDepth)
        {
            lumaStrip16Of<N, Kind>(g, gs, dst, dstPitch, h, bitDepth);
        }
    };
    static constexpr auto table = kindTable<Fn, Of>(std::make_index_sequence<16>());
};

template <int N>
void lumaStrip16(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int h, int kind, int bitDepth)
{
    LumaStrip16Of<N>::table[kind & 15](g, gs, dst, dstPitch, h, bitDepth);
}

} // namespace

void H264SetVectorForm(bool on) { g_h264VectorForm = on; }

void InterpolateLuma8u_Sse2(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int w, int h, int kind)
{
    if (kind == 0 && w == 16) { // a whole-sample vector: rows copied whole
        for (int y = 0; y < h; ++y)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dstPitch),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + y * gs)));
        return;
    }
    if (w == 4) {
        lumaStrip<4>(g, gs, dst, dstPitch, h, kind);
        return;
    }
    for (int x = 0; x < w; x += 8)
        lumaStrip<8>(g + x, gs, dst + x, dstPitch, h, kind);
}

void InterpolateLuma16u_Sse2(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int w, int h, int kind,
                             int bitDepth)
{
    if (w == 4) {
        lumaStrip16<4>(g, gs, dst, dstPitch, h, kind, bitDepth);
        return;
    }
    for (int x = 0; x < w; x += 8)
        lumaStrip16<8>(g + x, gs, dst + x, dstPitch, h, kind, bitDepth);
}

namespace {

// N samples of T widened to 16-bit lanes, and back (bytes saturated).
template <int N>
inline __m128i widen(const Ipp8u* p) { return load<N>(p); }
template <int N>
inline __m128i widen(const Ipp16u* p) { return load16<N>(p); }
template <int N>
inline void narrow(Ipp8u* p, __m128i v) { storePacked<N>(p, _mm_packus_epi16(v, v)); }
template <int N>
inline void narrow(Ipp16u* p, __m128i v) { store16<N>(p, v); }

// Chroma prediction of 8-bit samples or of samples of at most 10 bits: every product and the
// sum stay below 2^16, so unsigned 16-bit lanes hold them. A whole-sample vector is a copy;
// with one fraction 0 the two taps of the other direction suffice (the other weights are 0).
template <class T>
void chromaBlock(const T* src, ptrdiff_t srcPitch, T* dst, ptrdiff_t dstPitch, int w, int h, int xFrac, int yFrac)
{
    if (xFrac == 0 && yFrac == 0) { // rows copied in pieces of 8 bytes (4 when that is all)
        const int bytes = static_cast<int>((w & ~3) * sizeof(T));
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const Ipp8u*>(src + y * srcPitch);
            auto* d = reinterpret_cast<Ipp8u*>(dst + y * dstPitch);
            int x = 0;
            for (; x + 8 <= bytes; x += 8)
                storePacked<8>(d + x, loadPacked<8>(s + x));
            if (x < bytes)
                storePacked<4>(d + x, loadPacked<4>(s + x));
        }
        return;
    }
    const ptrdiff_t second = xFrac ? 1 : srcPitch; // where the other tap of a two-tap filter lies
    // Half way in one direction only: (32 a + 32 b + 32) >> 6 is the rounded average.
    if (xFrac + yFrac == 4 && (xFrac == 0 || yFrac == 0)) {
        for (int y = 0; y < h; ++y) {
            const T* s = src + y * srcPitch;
            T* d = dst + y * dstPitch;
            int x = 0;
            if constexpr (sizeof(T) == 1) {
                for (; x + 8 <= w; x += 8)
                    storePacked<8>(d + x, _mm_avg_epu8(loadPacked<8>(s + x), loadPacked<8>(s + x + second)));
                if (x + 4 <= w)
                    storePacked<4>(d + x, _mm_avg_epu8(loadPacked<4>(s + x), loadPacked<4>(s + x + second)));
            } else {
                for (; x + 8 <= w; x += 8)
                    store16<8>(d + x, _mm_avg_epu16(load16<8>(s + x), load16<8>(s + x + second)));
                if (x + 4 <= w)
                    store16<4>(d + x, _mm_avg_epu16(load16<4>(s + x), load16<4>(s + x + second)));
            }
        }
        return;
    }
    const __m128i round = _mm_set1_epi16(32);
    const __m128i w0 = _mm_set1_epi16(static_cast<short>(8 * (8 - xFrac - yFrac)));
    const __m128i w1 = _mm_set1_epi16(static_cast<short>(8 * (xFrac + yFrac)));
    // With both fractions set the filter is separable: the horizontal sums H of a row
    // ((8 - xFrac) A + xFrac B, at most 8 (2^10 - 1)) serve two output rows, and
    // (8 - yFrac) H(y) + yFrac H(y + 1) + 32 equals the four-tap sum, still below 2^16.
    const __m128i hx0 = _mm_set1_epi16(static_cast<short>(8 - xFrac));
    const __m128i hx1 = _mm_set1_epi16(static_cast<short>(xFrac));
    const __m128i vy0 = _mm_set1_epi16(static_cast<short>(8 - yFrac));
    const __m128i vy1 = _mm_set1_epi16(static_cast<short>(yFrac));
    const bool twoTaps = xFrac == 0 || yFrac == 0;
    auto rows = [&]<int N>(int x) {
        if (twoTaps) {
            for (int y = 0; y < h; ++y) {
                const T* s = src + y * srcPitch + x;
                const __m128i v =
                    _mm_add_epi16(_mm_mullo_epi16(widen<N>(s), w0), _mm_mullo_epi16(widen<N>(s + second), w1));
                narrow<N>(dst + y * dstPitch + x, _mm_srli_epi16(_mm_add_epi16(v, round), 6));
            }
            return;
        }
        const T* s = src + x;
        __m128i top = _mm_add_epi16(_mm_mullo_epi16(widen<N>(s), hx0), _mm_mullo_epi16(widen<N>(s + 1), hx1));
        for (int y = 0; y < h; ++y) {
            s += srcPitch;
            const __m128i bottom =
                _mm_add_epi16(_mm_mullo_epi16(widen<N>(s), hx0), _mm_mullo_epi16(widen<N>(s + 1), hx1));
            const __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, vy0), _mm_mullo_epi16(bottom, vy1));
            narrow<N>(dst + y * dstPitch + x, _mm_srli_epi16(_mm_add_epi16(v, round), 6));
            top = bottom;
        }
    };
    int x = 0;
    for (; x + 8 <= w; x += 8)
        rows.template operator()<8>(x);
    if (x + 4 <= w)
        rows.template operator()<4>(x);
}

} // namespace

void InterpolateChroma16u_Sse2(const Ipp16u* src, ptrdiff_t srcPitch, Ipp16u* dst, ptrdiff_t dstPitch, int w, int h,
                               int xFrac, int yFrac)
{
    chromaBlock(src, srcPitch, dst, dstPitch, w, h, xFrac, yFrac);
}

void InterpolateChroma8u_Sse2(const Ipp8u* src, ptrdiff_t srcPitch, Ipp8u* dst, ptrdiff_t dstPitch, int w, int h,
                              int xFrac, int yFrac)
{
    chromaBlock(src, srcPitch, dst, dstPitch, w, h, xFrac, yFrac);
}

void WeightPair8u_Sse2(const Ipp8u* a, ptrdiff_t pitchA, const Ipp8u* b, ptrdiff_t pitchB, Ipp8u* d,
                       ptrdiff_t pitchD, int w, int h, int w0, int w1, int round, int shift, int offset)
{
    const __m128i weights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(w1) << 16) | (w0 & 0xFFFF)));
    const __m128i r = _mm_set1_epi32(round);
    const __m128i o = _mm_set1_epi32(offset);
    const __m128i n = _mm_cvtsi32_si128(shift);
    const __m128i zero = _mm_setzero_si128();
    // a * w0 + b * w1 of four samples from interleaved (a, b) pairs, shifted and offset.
    auto four = [&](__m128i pairs) {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), r), n), o);
    };
    for (int y = 0; y < h; ++y) {
        const Ipp8u* pa = a + y * pitchA;
        const Ipp8u* pb = b + y * pitchB;
        Ipp8u* pd = d + y * pitchD;
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const bool eight = x + 8 <= w;
            const __m128i va = eight ? loadPacked<8>(pa + x) : loadPacked<4>(pa + x);
            const __m128i vb = eight ? loadPacked<8>(pb + x) : loadPacked<4>(pb + x);
            const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(va, vb), zero);
            const __m128i pairsHi = _mm_unpackhi_epi8(_mm_unpacklo_epi8(va, vb), zero);
            const __m128i v16 = _mm_packs_epi32(four(pairs), four(pairsHi));
            const __m128i v8 = _mm_packus_epi16(v16, v16);
            if (eight) {
                storePacked<8>(pd + x, v8);
                x += 4;
            } else {
                storePacked<4>(pd + x, v8);
            }
        }
        for (; x < w; ++x)
            pd[x] = static_cast<Ipp8u>(std::clamp(((pa[x] * w0 + pb[x] * w1 + round) >> shift) + offset, 0, 255));
    }
}

void Average8u_Sse2(const Ipp8u* a, ptrdiff_t pitchA, const Ipp8u* b, ptrdiff_t pitchB, Ipp8u* d, ptrdiff_t pitchD,
                    int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const Ipp8u* pa = a + y * pitchA;
        const Ipp8u* pb = b + y * pitchB;
        Ipp8u* pd = d + y * pitchD;
        int x = 0;
        for (; x + 16 <= w; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pd + x),
                             _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + x))));
        for (; x + 8 <= w; x += 8)
            storePacked<8>(pd + x, _mm_avg_epu8(loadPacked<8>(pa + x), loadPacked<8>(pb + x)));
        for (; x + 4 <= w; x += 4)
            storePacked<4>(pd + x, _mm_avg_epu8(loadPacked<4>(pa + x), loadPacked<4>(pb + x)));
        for (; x < w; ++x)
            pd[x] = static_cast<Ipp8u>((pa[x] + pb[x] + 1) >> 1);
    }
}

void WeightPair16u_Sse2(const Ipp16u* a, ptrdiff_t pitchA, const Ipp16u* b, ptrdiff_t pitchB, Ipp16u* d,
                        ptrdiff_t pitchD, int w, int h, int w0, int w1, int round, int shift, int offset, int maxValue)
{
    // Samples below 2^14 are non-negative 16-bit lanes: madd takes (a, b) pairs as they are.
    const __m128i weights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(w1) << 16) | (w0 & 0xFFFF)));
    const __m128i r = _mm_set1_epi32(round);
    const __m128i o = _mm_set1_epi32(offset);
    const __m128i n = _mm_cvtsi32_si128(shift);
    const __m128i top = _mm_set1_epi16(static_cast<short>(maxValue));
    auto four = [&](__m128i pairs) {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), r), n), o);
    };
    // Eight or four results, saturated to 16 bits and then clipped to the sample range.
    auto eight = [&](__m128i va, __m128i vb) {
        const __m128i v = _mm_packs_epi32(four(_mm_unpacklo_epi16(va, vb)), four(_mm_unpackhi_epi16(va, vb)));
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), top);
    };
    for (int y = 0; y < h; ++y) {
        const Ipp16u* pa = a + y * pitchA;
        const Ipp16u* pb = b + y * pitchB;
        Ipp16u* pd = d + y * pitchD;
        int x = 0;
        for (; x + 8 <= w; x += 8)
            store16<8>(pd + x, eight(load16<8>(pa + x), load16<8>(pb + x)));
        for (; x + 4 <= w; x += 4)
            store16<4>(pd + x, eight(load16<4>(pa + x), load16<4>(pb + x)));
        for (; x < w; ++x)
            pd[x] = static_cast<Ipp16u>(std::clamp(((pa[x] * w0 + pb[x] * w1 + round) >> shift) + offset, 0, maxValue));
    }
}

void Average16u_Sse2(const Ipp16u* a, ptrdiff_t pitchA, const Ipp16u* b, ptrdiff_t pitchB, Ipp16u* d,
                     ptrdiff_t pitchD, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const Ipp16u* pa = a + y * pitchA;
        const Ipp16u* pb = b + y * pitchB;
        Ipp16u* pd = d + y * pitchD;
        int x = 0;
        for (; x + 8 <= w; x += 8)
            store16<8>(pd + x, _mm_avg_epu16(load16<8>(pa + x), load16<8>(pb + x)));
        for (; x + 4 <= w; x += 4)
            store16<4>(pd + x, _mm_avg_epu16(load16<4>(pa + x), load16<4>(pb + x)));
        for (; x < w; ++x)
            pd[x] = static_cast<Ipp16u>((pa[x] + pb[x] + 1) >> 1);
    }
}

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
void DeblockLuma8u_Sse2(Ipp8u*, ptrdiff_t, const int[2], const int[2], const int[16], const Ipp8u[16], bool) {}
void DeblockChroma8u_Sse2(Ipp8u*, ptrdiff_t, const int[2], const int[2], const int[8], const Ipp8u[16], bool) {}
void DeblockLumaLines16u_Sse2(Ipp16u*, ptrdiff_t, bool, int, int, const Ipp8u[8], const int[8], int) {}
void DeblockChromaLines16u_Sse2(Ipp16u*, ptrdiff_t, bool, int, int, const Ipp8u[8], const int[8], int) {}

#endif

} // namespace UMC
