// SSE2 forms of the H.264 inter prediction primitives (interpolation, averaging, weighting):
// eight samples per step in 16-bit lanes where every intermediate fits (a six-tap sum of 8-bit
// samples stays within -2550..10710), 32-bit lanes for the second six-tap pass of the centre
// position and for weighted sums.
#include "platform/ipp/VideoCodingH264Kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/ipp/VideoCodingH264Sse2Lanes.h"

namespace UMC {

#if defined(__SSE2__)

namespace {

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
template <int N, bool Centre, bool Avg>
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
    void store(int y, __m128i v) const
    {
        Ipp8u* d = dst + y * dstPitch;
        storePacked<N>(d, Avg ? _mm_avg_epu8(v, loadPacked<N>(d)) : v);
    }
};

template <int N, int Kind, bool Avg>
void lumaStripOf(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int h)
{
    LumaStrip8<N, centreKind(Kind), Avg> k; // the row arrays stay unset: only the rows a kind reads are filled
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

template <int N, bool Avg>
struct LumaStrip8Of {
    using Fn = void (*)(const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int);
    template <int Kind>
    struct Of {
        static void run(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int h)
        {
            lumaStripOf<N, Kind, Avg>(g, gs, dst, dstPitch, h);
        }
    };
    static constexpr auto table = kindTable<Fn, Of>(std::make_index_sequence<16>());
};

template <int N>
void lumaStrip(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int h, int kind, bool average)
{
    (average ? LumaStrip8Of<N, true>::table : LumaStrip8Of<N, false>::table)[kind & 15](g, gs, dst, dstPitch, h);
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
template <int N, bool Centre, bool Avg>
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
    void store(int y, __m128i v) const
    {
        Ipp16u* d = dst + y * dstPitch;
        store16<N>(d, Avg ? _mm_avg_epu16(v, load16<N>(d)) : v);
    }
};

template <int N, int Kind, bool Avg>
void lumaStrip16Of(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int h, int bitDepth)
{
    LumaStrip16<N, centreKind(Kind), Avg> k; // the row arrays stay unset: only the rows a kind reads are filled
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

template <int N, bool Avg>
struct LumaStrip16Of {
    using Fn = void (*)(const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int);
    template <int Kind>
    struct Of {
        static void run(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int h, int bitDepth)
        {
            lumaStrip16Of<N, Kind, Avg>(g, gs, dst, dstPitch, h, bitDepth);
        }
    };
    static constexpr auto table = kindTable<Fn, Of>(std::make_index_sequence<16>());
};

template <int N>
void lumaStrip16(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int h, int kind, int bitDepth,
                 bool average)
{
    (average ? LumaStrip16Of<N, true>::table : LumaStrip16Of<N, false>::table)[kind & 15](g, gs, dst, dstPitch, h,
                                                                                          bitDepth);
}
// One row of Bytes bytes of samples T copied, or averaged into the destination.
template <int Bytes, class T>
inline void copyRow(const T* src, T* dst, bool average)
{
    constexpr int kStep = Bytes > 16 ? 16 : Bytes;
    const auto* s = reinterpret_cast<const Ipp8u*>(src);
    auto* d = reinterpret_cast<Ipp8u*>(dst);
    for (int x = 0; x < Bytes; x += kStep) {
        __m128i v = loadPacked<kStep>(s + x);
        if (average)
            v = sizeof(T) == 1 ? _mm_avg_epu8(v, loadPacked<kStep>(d + x)) : _mm_avg_epu16(v, loadPacked<kStep>(d + x));
        storePacked<kStep>(d + x, v);
    }
}

// Rows of Bytes bytes of one plane (or of two planes alike) copied or averaged.
template <int Bytes, int Planes = 1, class T>
void copyRows(const T* const src[], ptrdiff_t srcPitch, T* const dst[], ptrdiff_t dstPitch, int h, bool average)
{
    // Local copies: the stores could alias the pointer arrays, which would be read again per row.
    const T* from[Planes];
    T* to[Planes];
    for (int p = 0; p < Planes; ++p) {
        from[p] = src[p];
        to[p] = dst[p];
    }
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < Planes; ++p)
            copyRow<Bytes>(from[p] + y * srcPitch, to[p] + y * dstPitch, average);
}

} // namespace

void InterpolateLuma8u_Sse2(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int w, int h, int kind,
                            bool average)
{
    if (kind == 0) { // a whole-sample vector: rows copied (or averaged) whole
        switch (w) {
        case 16: return copyRows<16>(&g, gs, &dst, dstPitch, h, average);
        case 8: return copyRows<8>(&g, gs, &dst, dstPitch, h, average);
        default: return copyRows<4>(&g, gs, &dst, dstPitch, h, average);
        }
    }
    if (w == 4) {
        lumaStrip<4>(g, gs, dst, dstPitch, h, kind, average);
        return;
    }
    for (int x = 0; x < w; x += 8)
        lumaStrip<8>(g + x, gs, dst + x, dstPitch, h, kind, average);
}

void InterpolateLuma16u_Sse2(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int w, int h, int kind,
                             int bitDepth, bool average)
{
    if (kind == 0) {
        switch (w) {
        case 16: return copyRows<32>(&g, gs, &dst, dstPitch, h, average);
        case 8: return copyRows<16>(&g, gs, &dst, dstPitch, h, average);
        default: return copyRows<8>(&g, gs, &dst, dstPitch, h, average);
        }
    }
    if (w == 4) {
        lumaStrip16<4>(g, gs, dst, dstPitch, h, kind, bitDepth, average);
        return;
    }
    for (int x = 0; x < w; x += 8)
        lumaStrip16<8>(g + x, gs, dst + x, dstPitch, h, kind, bitDepth, average);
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

// The samples one step of the chroma filter takes, in 16-bit lanes: W (2 or 4) samples of each
// plane side by side (Cb low, Cr above) when Both, else W (2, 4 or 8) samples of the first plane.
// A store splits them again; with Average it keeps the rounded average with the destination.
template <class T, int W, bool Both, bool Average>
struct ChromaUnit {
    static __m128i load(const T* const s[2], ptrdiff_t at)
    {
        if constexpr (!Both)
            return widen<W>(s[0] + at);
        else if constexpr (W == 4)
            return _mm_unpacklo_epi64(widen<4>(s[0] + at), widen<4>(s[1] + at));
        else
            return _mm_unpacklo_epi32(widen<2>(s[0] + at), widen<2>(s[1] + at));
    }
    static void store(T* const d[2], ptrdiff_t at, __m128i v)
    {
        if constexpr (Average)
            v = _mm_avg_epu16(v, load(d, at));
        narrow<W>(d[0] + at, v);
        if constexpr (Both)
            narrow<W>(d[1] + at, _mm_srli_si128(v, 2 * W));
    }
};

// Chroma prediction with at least one fraction set, of 8-bit samples or of samples of at most 10
// bits: every product and the sum stay below 2^16, so unsigned 16-bit lanes hold them. With one
// fraction 0 the two taps of the other direction suffice (the other weights are 0).
template <class T, class U>
void chromaRows(const T* const srcPlanes[2], ptrdiff_t srcPitch, T* const dstPlanes[2], ptrdiff_t dstPitch, int h,
                int xFrac, int yFrac)
{
    // Local copies: the stores could alias the pointer arrays, which would be read again per row.
    const T* const src[2] = {srcPlanes[0], srcPlanes[1]};
    T* const dst[2] = {dstPlanes[0], dstPlanes[1]};
    const ptrdiff_t second = xFrac ? 1 : srcPitch; // where the other tap of a two-tap filter lies
    if (xFrac == 0 || yFrac == 0) {
        if (xFrac + yFrac == 4) { // half way: (32 a + 32 b + 32) >> 6 is the rounded average
            for (int y = 0; y < h; ++y)
                U::store(dst, y * dstPitch, _mm_avg_epu16(U::load(src, y * srcPitch), U::load(src, y * srcPitch + second)));
            return;
        }
        const __m128i w0 = _mm_set1_epi16(static_cast<short>(8 * (8 - xFrac - yFrac)));
        const __m128i w1 = _mm_set1_epi16(static_cast<short>(8 * (xFrac + yFrac)));
        const __m128i round = _mm_set1_epi16(32);
        for (int y = 0; y < h; ++y) {
            const __m128i v = _mm_add_epi16(_mm_mullo_epi16(U::load(src, y * srcPitch), w0),
                                            _mm_mullo_epi16(U::load(src, y * srcPitch + second), w1));
            U::store(dst, y * dstPitch, _mm_srli_epi16(_mm_add_epi16(v, round), 6));
        }
        return;
    }
    // Both fractions set: the filter is separable. The horizontal sums H of a row
    // ((8 - xFrac) A + xFrac B, at most 8 (2^10 - 1)) serve two output rows, and
    // (8 - yFrac) H(y) + yFrac H(y + 1) + 32 equals the four-tap sum, still below 2^16.
    const __m128i hx0 = _mm_set1_epi16(static_cast<short>(8 - xFrac));
    const __m128i hx1 = _mm_set1_epi16(static_cast<short>(xFrac));
    const __m128i vy0 = _mm_set1_epi16(static_cast<short>(8 - yFrac));
    const __m128i vy1 = _mm_set1_epi16(static_cast<short>(yFrac));
    const __m128i round = _mm_set1_epi16(32);
    auto horizontal = [&](ptrdiff_t at) {
        return _mm_add_epi16(_mm_mullo_epi16(U::load(src, at), hx0), _mm_mullo_epi16(U::load(src, at + 1), hx1));
    };
    __m128i top = horizontal(0);
    for (int y = 0; y < h; ++y) {
        const __m128i bottom = horizontal((y + 1) * srcPitch);
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, vy0), _mm_mullo_epi16(bottom, vy1));
        U::store(dst, y * dstPitch, _mm_srli_epi16(_mm_add_epi16(v, round), 6));
        top = bottom;
    }
}

// Both planes of a chroma block: a whole-sample vector copies rows (or averages them into the
// destination); blocks 2 or 4 wide filter both planes in one vector, wider ones each plane in
// steps of 8 samples (then 4 and 2).
template <class T, bool Average>
void chromaBlock(const T* const src[2], ptrdiff_t srcPitch, T* const dst[2], ptrdiff_t dstPitch, int w, int h,
                 int xFrac, int yFrac)
{
    if (xFrac == 0 && yFrac == 0) {
        constexpr int kSize = static_cast<int>(sizeof(T));
        if (w == 8)
            return copyRows<8 * kSize, 2>(src, srcPitch, dst, dstPitch, h, Average);
        if (w == 4)
            return copyRows<4 * kSize, 2>(src, srcPitch, dst, dstPitch, h, Average);
        for (int x = 0; x < w; x += 2) { // any even width, two samples at a time
            const T* const from[2] = {src[0] + x, src[1] + x};
            T* const to[2] = {dst[0] + x, dst[1] + x};
            copyRows<2 * kSize, 2>(from, srcPitch, to, dstPitch, h, Average);
        }
        return;
    }
    if (w == 2 || w == 4) {
        if (w == 2)
            chromaRows<T, ChromaUnit<T, 2, true, Average>>(src, srcPitch, dst, dstPitch, h, xFrac, yFrac);
        else
            chromaRows<T, ChromaUnit<T, 4, true, Average>>(src, srcPitch, dst, dstPitch, h, xFrac, yFrac);
        return;
    }
    for (int p = 0; p < 2; ++p) {
        int x = 0;
        auto piece = [&]<int N>() {
            const T* const from[2] = {src[p] + x, nullptr};
            T* const to[2] = {dst[p] + x, nullptr};
            chromaRows<T, ChromaUnit<T, N, false, Average>>(from, srcPitch, to, dstPitch, h, xFrac, yFrac);
            x += N;
        };
        while (x + 8 <= w)
            piece.template operator()<8>();
        if (x + 4 <= w)
            piece.template operator()<4>();
        if (x + 2 <= w)
            piece.template operator()<2>();
    }
}

} // namespace

void InterpolateChroma16u_Sse2(const Ipp16u* const src[2], ptrdiff_t srcPitch, Ipp16u* const dst[2],
                               ptrdiff_t dstPitch, int w, int h, int xFrac, int yFrac, bool average)
{
    (average ? chromaBlock<Ipp16u, true> : chromaBlock<Ipp16u, false>)(src, srcPitch, dst, dstPitch, w, h, xFrac,
                                                                         yFrac);
}

void InterpolateChroma8u_Sse2(const Ipp8u* const src[2], ptrdiff_t srcPitch, Ipp8u* const dst[2], ptrdiff_t dstPitch,
                              int w, int h, int xFrac, int yFrac, bool average)
{
    (average ? chromaBlock<Ipp8u, true> : chromaBlock<Ipp8u, false>)(src, srcPitch, dst, dstPitch, w, h, xFrac,
                                                                       yFrac);
}

namespace {

// The weighted pair in 16-bit lanes (the caller has checked that the sums fit).
void weightPair16Lanes(const Ipp8u* a, ptrdiff_t pitchA, const Ipp8u* b, ptrdiff_t pitchB, Ipp8u* d, ptrdiff_t pitchD,
                       int w, int h, int w0, int w1, int round, int shift, int offset)
{
    const __m128i k0 = _mm_set1_epi16(static_cast<short>(w0)), k1 = _mm_set1_epi16(static_cast<short>(w1));
    const __m128i r = _mm_set1_epi16(static_cast<short>(round)), o = _mm_set1_epi16(static_cast<short>(offset));
    const __m128i n = _mm_cvtsi32_si128(shift);
    const __m128i zero = _mm_setzero_si128();
    auto eight = [&](__m128i va, __m128i vb) { // 16-bit lanes in and out
        const __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(va, k0), _mm_mullo_epi16(vb, k1)), r);
        return _mm_adds_epi16(_mm_sra_epi16(v, n), o);
    };
    for (int y = 0; y < h; ++y) {
        const Ipp8u* pa = a + y * pitchA;
        const Ipp8u* pb = b + y * pitchB;
        Ipp8u* pd = d + y * pitchD;
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m128i va = loadPacked<16>(pa + x), vb = loadPacked<16>(pb + x);
            const __m128i lo = eight(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
            const __m128i hi = eight(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
            storePacked<16>(pd + x, _mm_packus_epi16(lo, hi));
        }
        auto part = [&]<int N>() {
            const __m128i v = eight(load<N>(pa + x), load<N>(pb + x));
            storePacked<N>(pd + x, _mm_packus_epi16(v, v));
            x += N;
        };
        if (x + 8 <= w)
            part.template operator()<8>();
        if (x + 4 <= w)
            part.template operator()<4>();
        if (x + 2 <= w)
            part.template operator()<2>();
        for (; x < w; ++x)
            pd[x] = static_cast<Ipp8u>(std::clamp(((pa[x] * w0 + pb[x] * w1 + round) >> shift) + offset, 0, 255));
    }
}

} // namespace

void WeightPair8u_Sse2(const Ipp8u* a, ptrdiff_t pitchA, const Ipp8u* b, ptrdiff_t pitchB, Ipp8u* d,
                       ptrdiff_t pitchD, int w, int h, int w0, int w1, int round, int shift, int offset)
{
    // When every a * w0 + b * w1 + round fits in 16 bits (implicit weights, one list), eight
    // samples per step in 16-bit lanes; the offset is added with saturation, which the clipping
    // to 0..255 makes exact.
    if (255 * (std::max(w0, 0) + std::max(w1, 0)) + round <= 32767 && 255 * (std::min(w0, 0) + std::min(w1, 0)) >= -32768 &&
        round >= 0 && offset >= -32768 && offset <= 32767) {
        weightPair16Lanes(a, pitchA, b, pitchB, d, pitchD, w, h, w0, w1, round, shift, offset);
        return;
    }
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

namespace {

// Rows of 16-bit samples combined from two blocks: eight and then four samples per vector step
// (lanes maps two vectors of samples to one), the rest one by one (sample maps two samples).
template <class Lanes, class Sample>
void pairRows16(const Ipp16u* a, ptrdiff_t pitchA, const Ipp16u* b, ptrdiff_t pitchB, Ipp16u* d, ptrdiff_t pitchD,
                int w, int h, Lanes lanes, Sample sample)
{
    for (int y = 0; y < h; ++y) {
        const Ipp16u* pa = a + y * pitchA;
        const Ipp16u* pb = b + y * pitchB;
        Ipp16u* pd = d + y * pitchD;
        int x = 0;
        for (; x + 8 <= w; x += 8)
            store16<8>(pd + x, lanes(load16<8>(pa + x), load16<8>(pb + x)));
        for (; x + 4 <= w; x += 4)
            store16<4>(pd + x, lanes(load16<4>(pa + x), load16<4>(pb + x)));
        for (; x < w; ++x)
            pd[x] = static_cast<Ipp16u>(sample(pa[x], pb[x]));
    }
}

} // namespace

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
    pairRows16(a, pitchA, b, pitchB, d, pitchD, w, h, eight, [&](int p, int q) {
        return std::clamp(((p * w0 + q * w1 + round) >> shift) + offset, 0, maxValue);
    });
}

void Average16u_Sse2(const Ipp16u* a, ptrdiff_t pitchA, const Ipp16u* b, ptrdiff_t pitchB, Ipp16u* d,
                     ptrdiff_t pitchD, int w, int h)
{
    pairRows16(a, pitchA, b, pitchB, d, pitchD, w, h, [](__m128i va, __m128i vb) { return _mm_avg_epu16(va, vb); },
               [](int p, int q) { return (p + q + 1) >> 1; });
}

#else // no SSE2: the entries keep their plain forms

void InterpolateLuma8u_Sse2(const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int, int, int, bool) {}
void InterpolateLuma16u_Sse2(const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int, int, int, bool) {}
void InterpolateChroma8u_Sse2(const Ipp8u* const[2], ptrdiff_t, Ipp8u* const[2], ptrdiff_t, int, int, int, int, bool) {}
void InterpolateChroma16u_Sse2(const Ipp16u* const[2], ptrdiff_t, Ipp16u* const[2], ptrdiff_t, int, int, int, int,
                               bool)
{
}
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

#endif

} // namespace UMC
