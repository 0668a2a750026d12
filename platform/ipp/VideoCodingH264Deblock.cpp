// H.264 deblocking edge filters, written once over the sample type, and the two entry tables.
#include "platform/ipp/VideoCodingH264Deblock.h"

#include "platform/ipp/VideoCodingH264Kernels.h"

#include <algorithm>
#include <cstdlib>

namespace UMC {
namespace {

// Filters one line of samples across an edge: q points at q0, p0 is q[-step]. Strong is bS 4.
// Written without early exits (every sample is stored, changed or not) so that runs of lines
// along a horizontal edge can be vectorised.
template <class T, bool Chroma, bool Strong>
inline void filterLine(T* q, int step, int alpha, int beta, int tc0, int maxValue)
{
    // All samples are read into locals before the first store, so each output is computed from
    // unfiltered values, whatever order the stores run in.
    const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
    // The comparisons are strict, so a zero alpha or beta turns the line off: no absolute
    // difference is below 0. An off line is stored back unchanged.
    const bool on = std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
    if constexpr (Chroma) {
        int np0, nq0;
        if constexpr (!Strong) {
            // Chroma has no flatness test to widen the clip, so it adds a fixed 1; a tc0 of 0
            // still lets p0 and q0 move by one.
            const int tc = tc0 + 1;
            const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
            np0 = std::clamp(p0 + delta, 0, maxValue);
            nq0 = std::clamp(q0 - delta, 0, maxValue);
        } else {
            // The strong chroma form changes only p0 and q0. The weights 2, 1, 1 add up to 4, so
            // the result is an average of in-range samples and needs no clamp to maxValue.
            np0 = (2 * p1 + p0 + q1 + 2) >> 2;
            nq0 = (2 * q1 + q0 + p1 + 2) >> 2;
        }
        q[-step] = static_cast<T>(on ? np0 : p0);
        q[0] = static_cast<T>(on ? nq0 : q0);
    } else {
        const int p2 = q[-3 * step], q2 = q[2 * step];
        // Each side is tested for flatness on its own. A flat side widens the clip in the normal
        // filter and qualifies for the long taps in the strong one.
        const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
        if constexpr (!Strong) {
            const int tc = tc0 + ap + aq;
            // Worked line: p2 p1 p0 at 60, q0 q1 q2 at 70, tc0 1 and both sides flat give tc 3.
            // The raw delta is (40 - 10 + 4) >> 3 = 4, clipped to 3, so p0 becomes 63 and q0 67.
            const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
            const int avg = (p0 + q0 + 1) >> 1;
            // The second sample is limited by tc0, not by the widened tc. It moves towards the
            // mean of p2 and avg and cannot pass it, so it stays in range without a maxValue
            // clamp. In the line above avg is 65, the raw step 2 is cut to 1, and p1 becomes 61.
            const int np1 = p1 + std::clamp((p2 + avg - (p1 << 1)) >> 1, -tc0, tc0);
            const int nq1 = q1 + std::clamp((q2 + avg - (q1 << 1)) >> 1, -tc0, tc0);
            q[-2 * step] = static_cast<T>(on && ap ? np1 : p1);
            q[-step] = static_cast<T>(on ? std::clamp(p0 + delta, 0, maxValue) : p0);
            q[0] = static_cast<T>(on ? std::clamp(q0 - delta, 0, maxValue) : q0);
            q[step] = static_cast<T>(on && aq ? nq1 : q1);
        } else {
            const int p3 = q[-4 * step], q3 = q[3 * step];
            // The long taps also need a small step across the edge, to keep real picture edges
            // sharp: with alpha 40 the step must be below 12.
            const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
            // The sides choose separately, so one may get the long taps while the other changes
            // only its nearest sample.
            const bool pStrong = on && ap && small, qStrong = on && aq && small;
            const int weakP0 = (2 * p1 + p0 + q1 + 2) >> 2, weakQ0 = (2 * q1 + q0 + p1 + 2) >> 2;
            // p3 and q3 are read but not changed. With four samples at 60, four at 70 and alpha
            // 40, the long taps on both sides give 60 61 63 64 | 66 68 69 70.
            q[-3 * step] = static_cast<T>(pStrong ? (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3 : p2);
            q[-2 * step] = static_cast<T>(pStrong ? (p2 + p1 + p0 + q0 + 2) >> 2 : p1);
            q[-step] = static_cast<T>(pStrong ? (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3 : on ? weakP0 : p0);
            q[0] = static_cast<T>(qStrong ? (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3 : on ? weakQ0 : q0);
            q[step] = static_cast<T>(qStrong ? (p0 + q0 + q1 + q2 + 2) >> 2 : q1);
            q[2 * step] = static_cast<T>(qStrong ? (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3 : q2);
        }
    }
}

// Thresholds of one call, already at the plane's bit depth.
struct Thresholds {
    // Entry 0 serves the first edge of the block, entry 1 all edges after it; beta is split the
    // same way.
    int alpha[2];
    int beta[2];
    // Four clip values per edge, edge after edge, whatever the spacing of the bS bytes.
    int tc0[16];
};

// One set of edges of a block: `edges` edges spaced 4 samples apart, each `length` samples
// long; edge e takes bS[bsEdgeStep x e + i / perBs] and tC0[4 e + i / perBs].
struct EdgeLayout {
    int edges;
    int length;
    int perBs;      // samples covered by one bS byte
    int bsEdgeStep; // bS bytes from one edge to the next (4, or 8 when chroma edges skip luma edges)
    bool vertical;
    bool chroma;
};

// The layout is a template argument, so its fields are compile-time constants: loop counts are
// fixed and the luma or chroma filter is chosen without a run-time test.
template <class T, EdgeLayout L>
void filterEdges(T* plane, int pitch, const Thresholds& th, const Ipp8u* bs, int bitDepth)
{
    const int maxValue = (1 << bitDepth) - 1;
    const int along = L.vertical ? pitch : 1;  // from one line to the next
    const int across = L.vertical ? 1 : pitch; // from p0 to q0
    // Edges must run in ascending order. A luma edge can change three samples beyond it, and the
    // next edge, four samples on, reads those as its p1 to p3.
    for (int e = 0; e < L.edges; ++e) {
        const int a = th.alpha[e > 0], b = th.beta[e > 0];
        T* edge = L.vertical ? plane + 4 * e : plane + 4 * e * pitch;
        for (int seg = 0; seg < L.length / L.perBs; ++seg) {
            // bS and tC0 are indexed with different strides: with bsEdgeStep 8, edge 1 reads
            // bs[8..11] but tc0[4..7].
            const int strength = bs[L.bsEdgeStep * e + seg];
            if (strength == 0)
                continue;
            const int tc0 = th.tc0[4 * e + seg];
            T* line = edge + seg * L.perBs * along;
            // Strengths 1 to 3 differ here only through the tc0 the caller supplied; from 4 up the
            // strong filter runs and tc0 has no effect.
            if (strength < 4)
                for (int i = 0; i < L.perBs; ++i, line += along)
                    filterLine<T, L.chroma, false>(line, across, a, b, tc0, maxValue);
            else
                for (int i = 0; i < L.perBs; ++i, line += along)
                    filterLine<T, L.chroma, true>(line, across, a, b, tc0, maxValue);
        }
    }
}

constexpr EdgeLayout kLumaVer{4, 16, 4, 4, true, false};
constexpr EdgeLayout kLumaHor{4, 16, 4, 4, false, false};
// Two edges of eight samples, two samples per bS byte. The step of 8 takes bS bytes 0..3 and
// 8..11, the rows of luma edges 0 and 2.
constexpr EdgeLayout kChromaVer{2, 8, 2, 8, true, true};
constexpr EdgeLayout kChromaHor{2, 8, 2, 8, false, true};
constexpr EdgeLayout kChroma422Ver{2, 16, 4, 8, true, true};
// Eight samples wide but sixteen high, so there are four horizontal edges, and each takes its own
// four consecutive bS bytes.
constexpr EdgeLayout kChroma422Hor{4, 8, 2, 4, false, true};
constexpr EdgeLayout kLumaHalf{1, 8, 2, 4, true, false};
constexpr EdgeLayout kChromaHalf{1, 4, 1, 4, true, true};

// The alpha and beta values an entry reads (one pair for the half edges) and its clip values.
template <class A>
Thresholds loadThresholds(const A* alpha, const A* beta, const A* tc0, int alphaCount, int tcCount)
{
    Thresholds th{};
    for (int i = 0; i < 2; ++i) {
        // With alphaCount 1 the single value fills both entries, and the caller's array is not
        // read past its first element.
        th.alpha[i] = alpha[i < alphaCount ? i : 0];
        th.beta[i] = beta[i < alphaCount ? i : 0];
    }
    // tcCount bounds the read from the caller's array; the remaining entries keep the zeros set
    // above.
    for (int i = 0; i < tcCount; ++i)
        th.tc0[i] = tc0[i];
    return th;
}

template <EdgeLayout L>
IppStatus deblock8(const DeblockingParams_8u& p, int alphaCount, int tcCount)
{
    if (!p.plane || !p.alpha || !p.beta || !p.tc0 || !p.bs)
        return ippStsNullPtrErr;
    // Both layout tests are settled at compile time. Full luma blocks, hence 4:4:4 chroma too, and
    // 4:2:0 chroma have a vector form; 4:2:2 and the half edges go on to the scalar code below.
    if constexpr (L.edges == 4 && L.length == 16 && L.perBs == 4 && L.bsEdgeStep == 4 && !L.chroma) {
        if (H264VectorForm()) {
            DeblockLuma8u_Sse2(p.plane, p.pitch, p.alpha, p.beta, p.tc0, p.bs, L.vertical);
            return ippStsNoErr;
        }
    } else if constexpr (L.edges == 2 && L.length == 8 && L.perBs == 2 && L.bsEdgeStep == 8 && L.chroma) {
        if (H264VectorForm()) {
            // One plane as both planes of the pair form.
            const Ipp8u alpha[4] = {p.alpha[0], p.alpha[1], p.alpha[0], p.alpha[1]};
            const Ipp8u beta[4] = {p.beta[0], p.beta[1], p.beta[0], p.beta[1]};
            // The pair form keeps the second plane's clip values at offset 8, while a single-plane
            // entry receives only eight, so they are repeated.
            Ipp8u tc0[16];
            std::copy(p.tc0, p.tc0 + 8, tc0);
            std::copy(p.tc0, p.tc0 + 8, tc0 + 8);
            DeblockChromaPair8u_Sse2(p.plane, p.plane, p.pitch, alpha, beta, tc0, p.bs, L.vertical);
            return ippStsNoErr;
        }
    }
    const Thresholds th = loadThresholds(p.alpha, p.beta, p.tc0, alphaCount, tcCount);
    filterEdges<Ipp8u, L>(p.plane, p.pitch, th, p.bs, 8);
    return ippStsNoErr;
}

// The vector form of filterEdges for 16-bit samples: eight lines at a time.
template <EdgeLayout L>
void filterEdgesVector16(Ipp16u* plane, int pitch, const Thresholds& th, const Ipp8u* bs, int bitDepth)
{
    const int maxValue = (1 << bitDepth) - 1;
    for (int e = 0; e < L.edges; ++e) {
        Ipp16u* edge = L.vertical ? plane + 4 * e : plane + 4 * e * pitch;
        // Groups are whole sets of eight lines, so the layout's length must be a multiple of 8;
        // deblock16 checks this before calling.
        for (int group = 0; group < L.length / 8; ++group) {
            Ipp8u lineBs[8];
            int lineTc[8];
            int any = 0;
            for (int i = 0; i < 8; ++i) {
                const int seg = (8 * group + i) / L.perBs;
                lineBs[i] = bs[L.bsEdgeStep * e + seg];
                lineTc[i] = th.tc0[4 * e + seg];
                any |= lineBs[i];
            }
            // A group is skipped only when all eight strengths are 0. In a mixed group the
            // unfiltered lines go along with strength 0 in lineBs.
            if (!any)
                continue;
            Ipp16u* q0 = edge + (L.vertical ? 8 * group * pitch : 8 * group);
            if constexpr (L.chroma)
                DeblockChromaLines16u_Sse2(q0, pitch, L.vertical, th.alpha[e > 0], th.beta[e > 0], lineBs, lineTc,
                                           maxValue);
            else
                DeblockLumaLines16u_Sse2(q0, pitch, L.vertical, th.alpha[e > 0], th.beta[e > 0], lineBs, lineTc,
                                         maxValue);
        }
    }
}

template <EdgeLayout L>
IppStatus deblock16(const DeblockingParams_16u& p, int alphaCount, int tcCount)
{
    // Only plane and bs are tested: the threshold pointers come from deblockScaled, which has
    // checked the caller's and passes its own arrays.
    if (!p.plane || !p.bs)
        return ippStsNullPtrErr;
    const Thresholds th = loadThresholds(p.alpha, p.beta, p.tc0, alphaCount, tcCount);
    // Sums of the strong filter stay within 16-bit lanes up to 12 bits.
    if (L.length % 8 == 0 && p.bitDepth <= 12 && H264VectorForm())
        filterEdgesVector16<L>(p.plane, p.pitch, th, p.bs, p.bitDepth);
    else
        filterEdges<Ipp16u, L>(p.plane, p.pitch, th, p.bs, p.bitDepth);
    return ippStsNoErr;
}

// The 16-bit filters take the thresholds scaled to the bit depth: x (1 << (bitDepth - 8)).
template <EdgeLayout L>
IppStatus deblockScaled(Ipp16u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta, const Ipp8u* tc0,
                        const Ipp8u* bs, Ipp32s bitDepth, int alphaCount, int tcCount)
{
    if (!alpha || !beta || !tc0)
        return ippStsNullPtrErr;
    // The clamp keeps the shift within 0..8, so the largest scaled threshold, 255 x 256 = 65280,
    // still fits in 16 bits. The clamped depth is also the one passed on, so maxValue agrees with
    // the scale.
    bitDepth = std::clamp(bitDepth, 8, 16);
    const int scale = 1 << (bitDepth - 8);
    Ipp16u alpha16[2] = {}, beta16[2] = {}, tc16[16] = {};
    for (int i = 0; i < alphaCount; ++i) {
        // At 10 bits the scale is 4: alpha 40 becomes 160 and a tc0 of 3 becomes 12. The extra
        // steps of 1 added to tc0 in filterLine are not scaled.
        alpha16[i] = static_cast<Ipp16u>(alpha[i] * scale);
        beta16[i] = static_cast<Ipp16u>(beta[i] * scale);
    }
    for (int i = 0; i < tcCount; ++i)
        tc16[i] = static_cast<Ipp16u>(tc0[i] * scale);
    const DeblockingParams_16u params{plane, pitch, alpha16, beta16, tc16, bs, bitDepth};
    return deblock16<L>(params, alphaCount, tcCount);
}

} // namespace

// Defines the 8-bit and 16-bit entry of one layout with matching parameter lists. The 8-bit one
// ignores the depth argument. alphaCount and tcCount say how many elements are read from the
// caller's arrays.
#define LUMO_H264_DEBLOCK_DEFINE(name, layout, alphaCount, tcCount)                                                \
    IppStatus name##_8u(Ipp8u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta, const Ipp8u* tc0,      \
                        const Ipp8u* bs, Ipp32s)                                                                  \
    {                                                                                                             \
        return deblock8<layout>(DeblockingParams_8u{plane, pitch, alpha, beta, tc0, bs}, alphaCount, tcCount);    \
    }                                                                                                             \
    IppStatus name##_16u(Ipp16u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta, const Ipp8u* tc0,    \
                         const Ipp8u* bs, Ipp32s bitDepth)                                                        \
    {                                                                                                             \
        return deblockScaled<layout>(plane, pitch, alpha, beta, tc0, bs, bitDepth, alphaCount, tcCount);          \
    }

// tcCount has to be four times the layout's edge count, since filterEdges reads tc0[4 e +
// segment]: 16 for four edges, 8 for two, 4 for one.
LUMO_H264_DEBLOCK_DEFINE(DeblockLumaVerEdge, kLumaVer, 2, 16)
LUMO_H264_DEBLOCK_DEFINE(DeblockLumaHorEdge, kLumaHor, 2, 16)
LUMO_H264_DEBLOCK_DEFINE(DeblockChromaVerEdge, kChromaVer, 2, 8)
LUMO_H264_DEBLOCK_DEFINE(DeblockChromaHorEdge, kChromaHor, 2, 8)
LUMO_H264_DEBLOCK_DEFINE(DeblockChroma422VerEdge, kChroma422Ver, 2, 8)
LUMO_H264_DEBLOCK_DEFINE(DeblockChroma422HorEdge, kChroma422Hor, 2, 16)
// 4:4:4 chroma planes are filtered as luma is, edge for edge (the standard's rule for them).
LUMO_H264_DEBLOCK_DEFINE(DeblockChroma444VerEdge, kLumaVer, 2, 16)
LUMO_H264_DEBLOCK_DEFINE(DeblockChroma444HorEdge, kLumaHor, 2, 16)
LUMO_H264_DEBLOCK_DEFINE(DeblockLumaVerEdgeMBAFF, kLumaHalf, 1, 4)
LUMO_H264_DEBLOCK_DEFINE(DeblockChromaVerEdgeMBAFF, kChromaHalf, 1, 4)
#undef LUMO_H264_DEBLOCK_DEFINE

IppStatus DeblockChromaPair420_8u(Ipp8u* cb, Ipp8u* cr, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta,
                                  const Ipp8u* tc0, const Ipp8u* bs, bool vertical)
{
    if (!cb || !cr || !alpha || !beta || !tc0 || !bs)
        return ippStsNullPtrErr;
    if (H264VectorForm()) {
        DeblockChromaPair8u_Sse2(cb, cr, pitch, alpha, beta, tc0, bs, vertical);
        return ippStsNoErr;
    }
    // Without the vector form each plane goes through the single-plane entry. Cb uses alpha and
    // beta 0..1 and tc0 0..7, Cr uses 2..3 and 8..15, and both share the bS bytes.
    const DeblockingFunction_8u plane = DeblockingPrimitiveTable_8u[vertical ? 2 : 3];
    // The status for Cb can be dropped: a null pointer is the only error this entry reports, and
    // that was ruled out above.
    plane(cb, pitch, alpha, beta, tc0, bs, 8);
    return plane(cr, pitch, alpha + 2, beta + 2, tc0 + 8, bs, 8);
}

// The order is part of the interface: a vertical-edge filter and its horizontal partner sit side
// by side in entries 0 to 7, then come the two half edges. DeblockChromaPair420_8u relies on
// entries 2 and 3.
DeblockingFunction_8u DeblockingPrimitiveTable_8u[10] = {
    DeblockLumaVerEdge_8u,        DeblockLumaHorEdge_8u,        DeblockChromaVerEdge_8u,
    DeblockChromaHorEdge_8u,      DeblockChroma422VerEdge_8u,   DeblockChroma422HorEdge_8u,
    DeblockChroma444VerEdge_8u,   DeblockChroma444HorEdge_8u,   DeblockLumaVerEdgeMBAFF_8u,
    DeblockChromaVerEdgeMBAFF_8u,
};
// Same order as the 8-bit table, so one index picks the same kind of edge at either sample size.
// These entries also take unscaled 8-bit thresholds and scale them internally.
DeblockingFunction_16u DeblockingPrimitiveTable_16u[10] = {
    DeblockLumaVerEdge_16u,       DeblockLumaHorEdge_16u,       DeblockChromaVerEdge_16u,
    DeblockChromaHorEdge_16u,     DeblockChroma422VerEdge_16u,  DeblockChroma422HorEdge_16u,
    DeblockChroma444VerEdge_16u,  DeblockChroma444HorEdge_16u,  DeblockLumaVerEdgeMBAFF_16u,
    DeblockChromaVerEdgeMBAFF_16u,
};

} // namespace UMC
