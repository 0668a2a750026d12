// H.264 intra and inter reconstruction entries: one template per block structure, instantiated
// for 8-bit samples with 16-bit coefficients and 16-bit samples with 32-bit coefficients.
#include "platform/ipp/VideoCodingH264Recon.h"

#include "platform/ipp/VideoCodingH264IntraPred.h"
#include "platform/ipp/VideoCodingH264Residual.h"
#include "platform/ipp/VideoCodingH264ResidualKernels.h"

#include <type_traits>

namespace UMC {
namespace h264 {

// Rebuilds H.264 macroblocks in the picture plane by writing a prediction for intra blocks and
// then adding the residual, clipped to the sample range. The exported entries, made by one macro,
// pack their arguments into a job record, which clamps QP and bit depth and fills in flat level
// scales, and pass it to the template for that block structure. Coefficients come from one cursor
// that moves forward past each coded block, so blocks and planes must be visited in the order in
// which they were stored. Intra blocks also need that order because each predicts from neighbours
// already finished in the plane.
const FlatLevelScale& flatLevelScale()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. Later calls just return the reference, so the row pointers handed out by flat4
    // and flat8 stay valid for the rest of the program.
    static const FlatLevelScale flat = [] {
        FlatLevelScale f{};
        // There is one row for each value of qp % 6. The factor 16 is the flat weight of H.264
        // scaling lists, so a row holds what a caller without scaling matrices would otherwise
        // have to supply.
        for (int m = 0; m < 6; ++m) {
            for (int i = 0; i < 16; ++i)
                f.row4[m][i] = static_cast<Ipp16s>(16 * H264NormAdjust4x4[m][i]);
            for (int i = 0; i < 64; ++i)
                f.row8[m][i] = static_cast<Ipp16s>(16 * H264NormAdjust8x8[m][i]);
        }
        return f;
    }();
    return flat;
}

} // namespace h264

namespace {
using namespace h264;

// Raster index of the k-th 4x4 block in decoding order.
constexpr int kDecodeOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// The lower bound matters for table access as well as for scaling: flat4 and flat8 index with qp %
// 6, which would be negative for a negative qp. The upper bound equals 51 + 6 * 6, the highest QP'
// at 14 bits.
int sanitizeQp(int qp) { return std::clamp(qp, 0, 87); }
// With 8-bit samples the caller's depth is ignored and 8 is used, so the clipping limit can't
// exceed what the sample type holds. For 16-bit samples a depth of 0 becomes 8 and 16 becomes 14.
int sanitizeDepth(int bitDepth, bool wide) { return wide ? std::clamp(bitDepth, 8, 14) : 8; }

// Returns the current position and moves the caller's cursor n coefficients on. Blocks that aren't
// coded occupy no space in the buffer, so this must run exactly once per coded block; one call too
// many or too few shifts every later block of the macroblock.
template <class C>
C* take(C** pp, int n)
{
    C* p = *pp;
    *pp += n;
    return p;
}

// Lossless intra blocks predicted vertically (0) or horizontally (1) code the differences of
// their residual down the columns or along the rows; the sums restore it.
enum class Dpcm { None, Vertical, Horizontal };

// Turns differences into running sums in place. Rows or columns go in ascending order because each
// step adds the neighbour that has just been restored: a column 3, 1, -2 becomes 3, 4, 2. The
// first row or column is its own start value and isn't touched. The pitch is that of the residual
// array, not of the plane.
inline void undoDpcm(int* r, int width, int height, int pitch, Dpcm dpcm)
{
    if (dpcm == Dpcm::Vertical)
        for (int y = 1; y < height; ++y)
            for (int x = 0; x < width; ++x)
                r[y * pitch + x] += r[(y - 1) * pitch + x];
    else if (dpcm == Dpcm::Horizontal)
        for (int y = 0; y < height; ++y)
            for (int x = 1; x < width; ++x)
                r[y * pitch + x] += r[y * pitch + x - 1];
}

// Intra_NxN modes 0 and 1 take the lossless difference coding.
Dpcm dpcmOfNxNMode(bool bypass, int mode)
{
    // Modes other than 0 and 1 carry plain residuals even in a lossless block. Without bypass the
    // answer is None whatever the mode, since a transformed residual holds no differences to sum.
    return !bypass ? Dpcm::None : mode == 0 ? Dpcm::Vertical : mode == 1 ? Dpcm::Horizontal : Dpcm::None;
}

// Residual of one 4x4 block into r (pitch 4, raster): coefficients (when coded) plus an optional
// scaled DC; untransformed when bypassed. Returns false when the block is all zero.
template <class C>
bool residual4x4Values(C** pp, bool coded, bool hasDc, int dc, int* r, int qp, const Ipp16s* ls, bool bypass)
{
    // A block without coefficients still matters when its separately coded DC is nonzero, since
    // that DC alone changes all 16 samples after the transform. On false, r is left unwritten, so
    // callers must not read it.
    if (!coded && !(hasDc && dc != 0))
        return false;
    // The callers pass an uninitialised array, and a block that has just a DC writes no more than
    // r[0] below, so the other 15 values must be cleared first.
    std::fill(r, r + 16, 0);
    if (coded) {
        // The cursor moves by a full 16 places even when the DC comes separately, so a coded block
        // takes the same space in both layouts.
        const C* c = take(pp, 16);
        if (bypass) {
            for (int i = 0; i < 16; ++i)
                r[i] = clampScaled(c[i]);
        } else {
            // The last argument is false when the DC arrives separately. That DC has already been
            // through its own transform and scaling, so it must not be scaled a second time here.
            scale4x4(c, r, qp, ls, !hasDc);
        }
    }
    // This replaces whatever the coefficients left at position 0. It has to follow the scaling and
    // precede the inverse transform, which spreads the DC over the block.
    if (hasDc)
        r[0] = dc;
    // In a bypassed block the values are already sample differences, so they go back to the caller
    // unchanged.
    if (!bypass)
        inverse4x4(r);
    return true;
}

// Adds the residual of one block to the prediction already stored at dst. Whichever path is taken,
// the cursor must end 16 coefficients further on when the block is coded and stay where it was
// when it isn't; the caller relies on that for the next block.
template <class C, class T>
void residual4x4(C** pp, bool coded, bool hasDc, int dc, T* dst, int pitch, int qp, const Ipp16s* ls, bool bypass,
                 int bitDepth, Dpcm dpcm = Dpcm::None)
{
    // The vector kernels combine scaling, inverse transform and addition in one step, so they have
    // no place for untransformed residuals or for the running sums of difference coding. Those
    // cases go to the plain path below.
    if (H264VectorForm() && !bypass && dpcm == Dpcm::None) {
        // The same test as in residual4x4Values, repeated because this path doesn't go through it.
        // With no coefficients and a zero DC the prediction is already the result.
        if (!coded && !(hasDc && dc != 0))
            return;
        // The choice is made at compile time because the two kernels take different coefficient
        // and sample types. The 8-bit kernel returns no status and so finishes the block, and the
        // cursor can move right in the argument. A null pointer tells it that there is just a DC.
        if constexpr (std::is_same_v<C, Ipp16s> && std::is_same_v<T, Ipp8u>) {
            Residual4x4Add8u_Sse2(coded ? take(pp, 16) : nullptr, ls, qp, hasDc, dc, dst, pitch);
            return;
        } else {
            // This kernel can decline a block by returning false. It is therefore given *pp
            // without moving the cursor, which advances only on success; after a refusal the plain
            // path below still finds the block's coefficients at the cursor and takes them itself.
            if (Residual4x4Add16u_Sse2(coded ? *pp : nullptr, ls, qp, hasDc, dc, dst, pitch, bitDepth)) {
                if (coded)
                    take(pp, 16);
                return;
            }
        }
    }
    // The plain path: values first, then the difference sums if there are any, then the clipped
    // addition. The sums must come before the addition, because clipping to the sample range can't
    // be undone afterwards.
    int r[16];
    if (!residual4x4Values(pp, coded, hasDc, dc, r, qp, ls, bypass))
        return;
    undoDpcm(r, 4, 4, 4, dpcm);
    addResidual(dst, pitch, r, 4, bitDepth);
}

// Unlike residual4x4 this has no coded flag: it takes 64 coefficients unconditionally, so callers
// must test the mask bit before calling. There is no separate DC for this block size.
template <class C, class T>
void residual8x8(C** pp, T* dst, int pitch, int qp, const Ipp16s* ls, bool bypass, int bitDepth,
                 Dpcm dpcm = Dpcm::None)
{
    int d[64];
    const C* c = take(pp, 64);
    // Difference coding is undone just in this branch; in the transform branch the dpcm argument
    // has no effect. dpcmOfNxNMode gives None there anyway.
    if (bypass) {
        for (int i = 0; i < 64; ++i)
            d[i] = clampScaled(c[i]);
        undoDpcm(d, 8, 8, 8, dpcm);
    } else {
        scale8x8(c, d, qp, ls);
        inverse8x8(d);
    }
    addResidual(dst, pitch, d, 8, bitDepth);
}

// Adds a width x height residual (pitch 16) to the prediction in the plane.
template <class T>
void addRegion(T* dst, int pitch, const int* r, int width, int height, int bitDepth)
{
    // At 8 bits the limit is 255, so a prediction of 250 with a residual of 10 gives 255, and 3
    // with -9 gives 0. The sum is formed in int, so it can't wrap in the sample type before it is
    // clamped.
    const int maxValue = (1 << bitDepth) - 1;
    // The residual rows are 16 apart whatever the width, so that an 8-wide chroma block uses the
    // same array layout as a 16x16 luma block.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * pitch + x] = static_cast<T>(std::clamp(dst[y * pitch + x] + r[16 * y + x], 0, maxValue));
}

// Availability of a block of an intra macroblock (or half) from the macroblock's edge byte.
// (bx, by) in block units, blocksPerRow 4 (4x4 blocks) or 2 (8x8 blocks).
int blockEdge(int edge, int bx, int by, int blocksPerRow)
{
    // Starts with every neighbour available. Blocks away from the left and top edges keep left,
    // top and top-left that way, since those samples belong to blocks of the same macroblock that
    // are already rebuilt.
    int e = 0;
    if (bx == 0)
        e |= edge & kNoLeft;
    if (by == 0)
        e |= edge & kNoTop;
    // The top-left sample lies in a different neighbour depending on the position. For the corner
    // block it is in the diagonal macroblock and has its own flag. Further down the left column it
    // belongs to the left neighbour, and kInnerLeftCorners can declare it available even when
    // kNoLeft is set. Along the top row it belongs to the neighbour above.
    if (bx == 0 && by == 0)
        e |= (edge & kNoTopLeft) ? kNoTopLeft : 0;
    else if (bx == 0)
        e |= ((edge & kNoLeft) && !(edge & kInnerLeftCorners)) ? kNoTopLeft : 0;
    else if (by == 0)
        e |= (edge & kNoTop) ? kNoTopLeft : 0;
    // For 4x4 blocks last is 3, for 8x8 blocks 1. The same rules then serve both sizes.
    const int last = blocksPerRow - 1;
    // In the top row the samples above and to the right belong to the macroblock above, except for
    // the last column, where they belong to the one diagonally right. Below the top row the last
    // column would need the macroblock to the right, which isn't decoded yet. Among 4x4 blocks,
    // column 1 in odd rows has the same problem inside the macroblock: raster block 5 is fourth in
    // decoding order, while block 2, above and right of it, is fifth.
    if (by == 0)
        e |= (bx < last ? (edge & kNoTop) : (edge & kNoTopRight)) ? kNoTopRight : 0;
    else if (bx == last || (blocksPerRow == 4 && bx == 1 && (by & 1)))
        e |= kNoTopRight;
    return e;
}

template <class T>
void storePrediction(T* dst, int pitch, const int* pred, int n)
{
    // The prediction goes into the plane before the residual is handled, because the residual
    // functions add to what the plane holds. A block with no residual is then already complete.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            dst[y * pitch + x] = static_cast<T>(pred[n * y + x]);
}

// Intra_4x4 over rows x 4 blocks; mask bit k = the k-th block in decoding order.
template <class C, class T>
IppStatus intra4x4(const ReconstructParams<C, T>& job, const Ipp32s* modes, int edge, int rows)
{
    // The bindings name the fields of a copy of the record, but pp still points at the caller's
    // cursor, so taking coefficients here moves it for the caller too.
    const auto [pp, plane, pitch, mask, qp, ls, bypass, bitDepth] = job;
    // A null coefficient buffer is refused even when the mask is 0 and nothing would be read from
    // it.
    if (!pp || !*pp || !plane || !modes)
        return ippStsNullPtrErr;
    bool ok = true;
    // With rows equal to 2 the loop covers k 0 to 7, which are exactly raster blocks 0 to 7, the
    // upper eight rows, because decoding order finishes the upper half first. Each block must be
    // predicted and completed before the next, which may use its samples as neighbours.
    for (int k = 0; k < 4 * rows; ++k) {
        const int b = kDecodeOrder[k];
        const int bx = b & 3, by = b >> 2;
        // For k = 8 the raster index is 8, so the block starts 8 rows down at column 0; for k = 6
        // it is 6, which gives 4 rows down and 8 samples to the right.
        T* dst = plane + 4 * by * pitch + 4 * bx;
        Neighbours<4> nb;
        // Must run after the earlier blocks have received their residual and before this block is
        // overwritten, since the neighbours are read from the plane itself.
        gather(nb, dst, pitch, blockEdge(edge, bx, by, 4), bitDepth);
        int pred[16];
        // A rejected mode is remembered but doesn't stop the loop. The remaining blocks still take
        // their coefficients, so the cursor ends up behind this macroblock and whatever follows
        // stays in step.
        ok &= predictNxN(nb, modes[k], bitDepth, pred);
        storePrediction(dst, pitch, pred, 4);
        // The DC is part of the 16 coefficients here, hence hasDc false. The sums for lossless
        // modes 0 and 1 run within this one 4x4 block, unlike Intra_16x16, where they cross the
        // whole macroblock.
        residual4x4(pp, (mask >> k) & 1, false, 0, dst, pitch, qp, ls, bypass, bitDepth,
                    dpcmOfNxNMode(bypass, modes[k]));
    }
    return ok ? ippStsNoErr : ippStsBadArgErr;
}

// Intra_8x8 over rows x 2 blocks; mask bit q = quadrant q of the (half) macroblock coded.
template <class C, class T>
IppStatus intra8x8(const ReconstructParams<C, T>& job, const Ipp32s* modes, int edge, int rows)
{
    const auto [pp, plane, pitch, mask, qp, ls, bypass, bitDepth] = job;
    if (!pp || !*pp || !plane || !modes)
        return ippStsNullPtrErr;
    bool ok = true;
    // Raster and decoding order are the same for four quadrants, so no order table is needed. With
    // rows equal to 1 just the upper two quadrants are rebuilt.
    for (int q = 0; q < 2 * rows; ++q) {
        const int bx = q & 1, by = q >> 1;
        T* dst = plane + 8 * by * pitch + 8 * bx;
        Neighbours<8> nb;
        gather(nb, dst, pitch, blockEdge(edge, bx, by, 2), bitDepth);
        // Intra_8x8 predicts from smoothed neighbours. The filter works on the gathered copy, so
        // the finished samples in the plane keep their values for other blocks.
        filterNeighbours8x8(nb);
        int pred[64];
        ok &= predictNxN(nb, modes[q], bitDepth, pred);
        storePrediction(dst, pitch, pred, 8);
        // The mask is tested here because residual8x8 takes its 64 coefficients without asking.
        // Bit 0 is the first quadrant, with no DC bit in front of it.
        if ((mask >> q) & 1)
            residual8x8(pp, dst, pitch, qp, ls, bypass, bitDepth, dpcmOfNxNMode(bypass, modes[q]));
    }
    return ok ? ippStsNoErr : ippStsBadArgErr;
}

template <class C, class T>
IppStatus intra16x16(const ReconstructParams<C, T>& job, int mode, int edge)
{
    const auto [pp, plane, pitch, mask, qp, ls, bypass, bitDepth] = job;
    if (!pp || !*pp || !plane)
        return ippStsNullPtrErr;
    // The table follows the Intra_16x16 mode numbers. Chroma numbers the same predictions
    // differently, with DC first and vertical third, so the two tables can't be shared.
    static constexpr WholeMode kModes[4] = {WholeMode::Vertical, WholeMode::Horizontal, WholeMode::Dc16x16,
                                            WholeMode::Plane};
    // An invalid mode is predicted as DC and reported at the end rather than refused here, so the
    // residual is still read and the cursor still passes the macroblock.
    const bool valid = mode >= 0 && mode <= 3;
    // The edge byte goes in twice because predictWhole takes one for the upper and one for the
    // lower half. Here a single byte describes both.
    bool ok = predictWhole(plane, pitch, 16, 16, valid ? kModes[mode] : WholeMode::Dc16x16, edge, edge, bitDepth);
    // The 16 DC values start at zero, so when bit 0 of the mask is clear the blocks below see no
    // DC. The array is read by raster index, dc[b], not by decoding order.
    int dc[16] = {};
    // Mask bit 0 stands for the DC block, which comes first in the buffer; bits 1 to 16 stand for
    // the 4x4 blocks in decoding order. That is why the loops below test bit k + 1.
    if (mask & 1) {
        const C* c = take(pp, 16);
        if (bypass)
            for (int i = 0; i < 16; ++i)
                dc[i] = clampScaled(c[i]);
        else
            lumaDcTransform(c, dc, qp, ls[0]);
    }
    // The prediction of the whole macroblock is already in the plane and doesn't depend on the
    // residuals, so each block can be added as soon as it is transformed.
    if (!bypass) {
        for (int k = 0; k < 16; ++k) {
            const int b = kDecodeOrder[k];
            // hasDc is true even when the block's own bit is clear, so a block with no
            // coefficients of its own still gets its share from the DC block.
            residual4x4(pp, (mask >> (k + 1)) & 1, true, dc[b], plane + 4 * (b >> 2) * pitch + 4 * (b & 3), pitch,
                        qp, ls, false, bitDepth);
        }
        return ok && valid ? ippStsNoErr : ippStsBadArgErr;
    }
    // Lossless: the whole 16x16 residual first, its difference coding undone across the macroblock.
    int r[256] = {};
    // Collects the blocks in a 16x16 array instead of adding them one by one. The differences run
    // across block borders, so no block is final until its neighbours above or to the left are in
    // place.
    for (int k = 0; k < 16; ++k) {
        const int b = kDecodeOrder[k];
        int block[16];
        // A false result means a zero block and leaves block unwritten, so r keeps its zeros
        // there. Otherwise value i goes to its macroblock position: for b = 6 and i = 5 that is
        // row 4 + 1 and column 8 + 1, index 5 * 16 + 9 = 89.
        if (residual4x4Values(pp, (mask >> (k + 1)) & 1, true, dc[b], block, qp, ls, true))
            for (int i = 0; i < 16; ++i)
                r[(4 * (b >> 2) + i / 4) * 16 + 4 * (b & 3) + i % 4] = block[i];
    }
    // Just modes 0 and 1 carry differences. For DC and plane prediction the collected residual is
    // added as it stands.
    undoDpcm(r, 16, 16, 16, mode == 0 ? Dpcm::Vertical : mode == 1 ? Dpcm::Horizontal : Dpcm::None);
    addRegion(plane, pitch, r, 16, 16, bitDepth);
    return ok && valid ? ippStsNoErr : ippStsBadArgErr;
}

template <class C, class T>
IppStatus inter4x4(const ReconstructParams<C, T>& job)
{
    const auto [pp, plane, pitch, mask, qp, ls, bypass, bitDepth] = job;
    // The prediction must already be in the plane, put there by the caller's motion compensation.
    // These checks run before any coefficient is taken, so a refused call leaves the cursor alone.
    if (!pp || !*pp || !plane)
        return ippStsNullPtrErr;
    // Bit 0 of the mask is skipped, so the block bits sit at the same places as in an Intra_16x16
    // mask. intra4x4 instead expects them from bit 0, and its full-macroblock callers shift the
    // mask first.
    for (int k = 0; k < 16; ++k) {
        const int b = kDecodeOrder[k];
        residual4x4(pp, (mask >> (k + 1)) & 1, false, 0, plane + 4 * (b >> 2) * pitch + 4 * (b & 3), pitch, qp, ls,
                    bypass, bitDepth);
    }
    return ippStsNoErr;
}

template <class C, class T>
IppStatus inter8x8(const ReconstructParams<C, T>& job)
{
    const auto [pp, plane, pitch, mask, qp, ls, bypass, bitDepth] = job;
    if (!pp || !*pp || !plane)
        return ippStsNullPtrErr;
    // The mask has one bit per quadrant from bit 0 up, with no DC bit to skip. Quadrant 3 starts 8
    // rows down and 8 samples to the right.
    for (int q = 0; q < 4; ++q)
        if ((mask >> q) & 1)
            residual8x8(pp, plane + 8 * (q >> 1) * pitch + 8 * (q & 1), pitch, qp, ls, bypass, bitDepth);
    return ippStsNoErr;
}

// Both chroma planes of a 4:2:0 (height 8) or 4:2:2 (height 16) macroblock; mode < 0 for inter.
// The two records share the cursor, pitch, bypass decision and bit depth; dcScale is the 4:2:2
// DC level scale of each plane.
template <class C, class T>
IppStatus chroma(const ReconstructParams<C, T> (&planes)[2], const int (&dcScale)[2], int mode, int edgeUpper,
                 int edgeLower, int height)
{
    // The cursor, pitch, depth and bypass decision are read from the first record alone, so both
    // records must be built with the same ones. Plane pointer, mask, QP and level scales are taken
    // from each record.
    C** pp = planes[0].ppCoeffs;
    const int pitch = planes[0].pitch, bitDepth = planes[0].bitDepth;
    const bool bypass = planes[0].bypass != 0;
    if (!pp || !*pp || !planes[0].plane || !planes[1].plane)
        return ippStsNullPtrErr;
    bool ok = true;
    // Inter calls pass a negative mode and keep the motion-compensated prediction already in the
    // planes. Intra calls must never pass a negative value, which is why the entries turn one into
    // 4.
    if (mode >= 0) {
        static constexpr WholeMode kModes[4] = {WholeMode::DcChroma, WholeMode::Horizontal, WholeMode::Vertical,
                                                WholeMode::Plane};
        // A mode above 3 is predicted as DC and makes the call return an error at the end, while
        // the residual is still read so that the cursor moves on as it should.
        const bool valid = mode <= 3;
        ok = valid;
        for (const auto& p : planes)
            ok &= predictWhole(p.plane, pitch, 8, height, valid ? kModes[mode] : WholeMode::DcChroma, edgeUpper,
                               edgeLower, bitDepth);
    }
    // One DC value per 4x4 block of a plane: four blocks for 8x8 samples, eight for 8x16. The same
    // number therefore bounds the block loops below.
    const int dcCount = height == 8 ? 4 : 8;
    int dc[2][8] = {};
    // The buffer holds the DC values of Cb, then those of Cr, then the blocks of Cb, then those of
    // Cr. Both DC blocks must therefore be taken before any other block, so this can't be merged
    // into the loop over the planes below.
    for (int p = 0; p < 2; ++p) {
        if (!(planes[p].mask & 1))
            continue;
        // A plane whose DC bit is clear takes nothing and keeps its zeros. The 4:2:2 transform
        // works at QP'C + 3 with its own scale, for example 31 for a QP'C of 28, while the 4:2:0
        // one uses the plane's QP and first level scale and never looks at dcScale.
        const C* c = take(pp, dcCount);
        if (bypass)
            for (int i = 0; i < dcCount; ++i)
                dc[p][i] = clampScaled(c[i]);
        else if (height == 8)
            chromaDc420Transform(c, dc[p], planes[p].qp, planes[p].levelScale[0]);
        else
            chromaDc422Transform(c, dc[p], planes[p].qp + 3, dcScale[p]);
    }
    // Lossless intra chroma predicted horizontally (1) or vertically (2) undoes the difference
    // coding over the whole plane block.
    const Dpcm dpcm = !bypass || mode < 0 ? Dpcm::None
                      : mode == 1         ? Dpcm::Horizontal
                      : mode == 2         ? Dpcm::Vertical
                                          : Dpcm::None;
    // Second pass over the planes, now for the 4x4 blocks. The distance of the record from the
    // start of the array, 0 or 1, picks the plane's row of DC values.
    for (const auto& plane : planes) {
        // Without difference coding each block can be added on its own, including lossless blocks
        // of inter, DC and plane prediction. Blocks lie two to a row, so b = 5 starts 8 rows down
        // and 4 samples to the right.
        if (dpcm == Dpcm::None) {
            for (int b = 0; b < dcCount; ++b)
                residual4x4(pp, (plane.mask >> (b + 1)) & 1, true, dc[&plane - planes][b],
                            plane.plane + 4 * (b >> 1) * pitch + 4 * (b & 1), pitch, plane.qp, plane.levelScale,
                            bypass, bitDepth);
            continue;
        }
        // Only the left 8 columns are used, and in 4:2:0 only the upper 8 rows. The row distance
        // of 16 is the one addRegion expects.
        int r[16 * 16] = {};
        for (int b = 0; b < dcCount; ++b) {
            int block[16];
            if (residual4x4Values(pp, (plane.mask >> (b + 1)) & 1, true, dc[&plane - planes][b], block, plane.qp,
                                  plane.levelScale, true))
                for (int i = 0; i < 16; ++i)
                    r[(4 * (b >> 1) + i / 4) * 16 + 4 * (b & 1) + i % 4] = block[i];
        }
        // The sums cover the full height of the plane block, 8 or 16 rows, so in a vertical
        // prediction the differences carry on from one 4x4 block into the one below.
        undoDpcm(r, 8, height, 16, dpcm);
        addRegion(plane.plane, pitch, r, 8, height, bitDepth);
    }
    return ok ? ippStsNoErr : ippStsBadArgErr;
}

// The scale repeats every six QP steps, so just the remainder selects the row; the scaling
// functions receive the full qp as well. The argument must not be negative, which the callers
// ensure by clamping first.
const Ipp16s* flat4(int qp) { return flatLevelScale().row4[qp % 6]; }
const Ipp16s* flat8(int qp) { return flatLevelScale().row8[qp % 6]; }

// The transform is bypassed only at QP' 0 when the sequence asks for it.
bool bypassAt(Ipp8u bypass, int qp) { return bypass && qp == 0; }

// The record of a call on one plane: QP and bit depth held to their ranges, the flat rows
// standing in for missing level scales, the bypass decision given.
template <class C, class T>
ReconstructParams<C, T> planeJob(C** pp, T* plane, int pitch, Ipp32u mask, int qp, const Ipp16s* ls, bool bypass,
                                 int bitDepth, bool eightByEight)
{
    // The row comes from the 4x4 or the 8x8 table, so the eightByEight flag must match the
    // function that receives the record; the two kinds of row differ in length. qp is used as
    // given: lumaJob and the 4:4:4 functions clamp it before they call.
    if (!ls)
        ls = eightByEight ? flat8(qp) : flat4(qp);
    // The sample type, not the bitDepth argument, decides whether a depth above 8 is possible.
    const bool wide = sizeof(T) > 1;
    return {pp, plane, pitch, mask, qp, ls, bypass, sanitizeDepth(bitDepth, wide)};
}

// A luma call decides the bypass itself from the sequence flag and its QP'Y.
template <class C, class T>
ReconstructParams<C, T> lumaJob(C** pp, T* plane, int pitch, Ipp32u mask, int qp, const Ipp16s* ls, Ipp8u bypass,
                                int bitDepth, bool eightByEight)
{
    // The clamp comes first because both the bypass test and the choice of the flat row depend on
    // the value. Bypass then needs the flag and a clamped QP of 0; with the flag set and a QP of 1
    // the transform runs as usual.
    qp = sanitizeQp(qp);
    return planeJob(pp, plane, pitch, mask, qp, ls, bypassAt(bypass, qp), bitDepth, eightByEight);
}

// 4:4:4 chroma residual: each plane like luma (4x4 or 8x8 transform), Cb then Cr, with the
// caller's bypass decision.
template <class C, class T>
IppStatus chroma444Inter(C** pp, T* cb, T* cr, int pitch, Ipp32u cbMask, Ipp32u crMask, int qpCb, int qpCr,
                         const Ipp16s* lsCb, const Ipp16s* lsCr, bool eightByEight, Ipp8u bypass, int bitDepth)
{
    // Each plane is treated as a luma plane with its own mask, QP and level scales. Both share the
    // one cursor, so all coefficients of Cb must be consumed before the first of Cr.
    T* const planes[2] = {cb, cr};
    const Ipp32u masks[2] = {cbMask, crMask};
    const int qps[2] = {sanitizeQp(qpCb), sanitizeQp(qpCr)};
    const Ipp16s* const rows[2] = {lsCb, lsCr};
    for (int p = 0; p < 2; ++p) {
        const auto job = planeJob(pp, planes[p], pitch, masks[p], qps[p], rows[p], bypass != 0, bitDepth, eightByEight);
        const IppStatus st = eightByEight ? inter8x8(job) : inter4x4(job);
        // The called functions fail just on null pointers. After such a failure on Cb the cursor
        // hasn't moved, and trying Cr from there would read the wrong coefficients.
        if (st != ippStsNoErr)
            return st;
    }
    return ippStsNoErr;
}

// 4:4:4 intra chroma: each plane predicted with the macroblock's luma modes and its residual added
// like luma's, Cb then Cr. kind: 0 Intra_4x4, 1 Intra_8x8, 2 Intra_16x16.
// Intra_4x4 (mask in decoding order) or Intra_8x8 (quadrant mask) over the upper and then the
// lower 8 rows, each with its own edge byte: the halves of an MBAFF field macroblock whose left
// frame pair has one intra and one inter macroblock.
template <class C, class T>
IppStatus intraNxNHalves(const ReconstructParams<C, T>& job, const Ipp32s* modes, bool eightByEight, int edgeUpper,
                         int edgeLower)
{
    // The copy shares the cursor with the original, since both hold the same pointer to it. The
    // lower half therefore continues with the coefficient after the last one of the upper half.
    ReconstructParams<C, T> lower = job;
    // A null plane stays null instead of becoming an offset from null, so the null check in the
    // function called still catches it.
    lower.plane = job.plane ? job.plane + 8 * job.pitch : nullptr;
    // Brings the lower half's bits down to bit 0: quadrants 2 and 3 after a shift of 2, or blocks
    // 8 to 15 after a shift of 8. The mode list advances by the same counts below.
    lower.mask = job.mask >> (eightByEight ? 2 : 8);
    // The upper half goes first for two reasons: its coefficients come first, and the lower half
    // predicts from its last rows. Each half sees its own first block row as the top row, so
    // edgeLower has to describe what lies above row 8.
    const IppStatus upperStatus =
        eightByEight ? intra8x8(job, modes, edgeUpper, 1) : intra4x4(job, modes, edgeUpper, 2);
    // The null test must precede the pointer arithmetic on modes, because modes + 2 or modes + 8
    // would no longer compare equal to null. The lower half runs even if the upper one reported a
    // bad mode.
    const IppStatus lowerStatus = !modes ? ippStsNullPtrErr
                                  : eightByEight ? intra8x8(lower, modes + 2, edgeLower, 1)
                                                 : intra4x4(lower, modes + 8, edgeLower, 2);
    // The first error wins, so a failure in the upper half isn't hidden by success in the lower
    // one.
    return upperStatus != ippStsNoErr ? upperStatus : lowerStatus;
}

template <class C, class T>
IppStatus chroma444Intra(C** pp, T* cb, T* cr, int pitch, int kind, const Ipp32s* modes, Ipp32u cbMask,
                         Ipp32u crMask, int qpCb, int qpCr, Ipp8u edge, Ipp8u edgeLower, const Ipp16s* lsCb,
                         const Ipp16s* lsCr, Ipp8u bypass, int bitDepth)
{
    T* const planes[2] = {cb, cr};
    const Ipp32u masks[2] = {cbMask, crMask};
    const int qps[2] = {sanitizeQp(qpCb), sanitizeQp(qpCr)};
    const Ipp16s* const rows[2] = {lsCb, lsCr};
    IppStatus result = ippStsNoErr;
    // Each plane gets the same modes and edge bytes but its own mask, QP and level scales.
    for (int p = 0; p < 2; ++p) {
        // Both planes are always reconstructed so that the cursor passes all their blocks.
        IppStatus st;
        // Intra_16x16 predicts the macroblock as a whole, so the edge bytes are merged and a
        // neighbour missing beside either half counts as missing. Without a mode list it falls
        // back to mode 2, DC. Its mask keeps bit 0 for the DC block, whereas the 4x4 calls shift
        // that bit out and the 8x8 calls have none.
        if (kind == 2)
            st = intra16x16(planeJob(pp, planes[p], pitch, masks[p], qps[p], rows[p], bypass != 0, bitDepth, false),
                            modes ? modes[0] : 2, edge | edgeLower);
        else if (edge != edgeLower)
            st = intraNxNHalves(planeJob(pp, planes[p], pitch, kind == 1 ? masks[p] : masks[p] >> 1, qps[p], rows[p],
                                         bypass != 0, bitDepth, kind == 1),
                                modes, kind == 1, edge, edgeLower);
        else if (kind == 1)
            st = intra8x8(planeJob(pp, planes[p], pitch, masks[p], qps[p], rows[p], bypass != 0, bitDepth, true),
                          modes, edge, 2);
        else
            st = intra4x4(planeJob(pp, planes[p], pitch, masks[p] >> 1, qps[p], rows[p], bypass != 0, bitDepth, false),
                          modes, edge, 4);
        // An error is kept while the loop goes on, so success on Cr doesn't erase a failure on Cb.
        // If both fail, the status of Cr is returned.
        if (st != ippStsNoErr)
            result = st;
    }
    return result;
}

template <class C, class T>
IppStatus chromaFlat(C** pp, T* cb, T* cr, int pitch, int mode, Ipp32u cbMask, Ipp32u crMask, int qp, int edgeU,
                     int edgeL, int bitDepth)
{
    // One QP serves both planes and the flat row derives from it, so it must be clamped before the
    // records are built.
    qp = sanitizeQp(qp);
    bitDepth = sanitizeDepth(bitDepth, sizeof(T) > 1);
    // The bypass field is 0, so this path always transforms. The zero DC scales passed below are
    // never read, since height 8 selects the 4:2:0 DC transform.
    const ReconstructParams<C, T> planes[2] = {{pp, cb, pitch, cbMask, qp, flat4(qp), 0, bitDepth},
                                               {pp, cr, pitch, crMask, qp, flat4(qp), 0, bitDepth}};
    return chroma(planes, {0, 0}, mode, edgeU, edgeL, 8);
}

template <class C, class T>
IppStatus chromaHigh(C** pp, T* cb, T* cr, int pitch, int mode, Ipp32u cbMask, Ipp32u crMask, int qpCb, int qpCr,
                     int dcScaleCb, int dcScaleCr, int edgeU, int edgeL, const Ipp16s* lsCb, const Ipp16s* lsCr,
                     Ipp8u bypass, int height, int bitDepth)
{
    // Each plane has its own QP here. The clamps must precede the table lookups below, which index
    // by the remainder of the QP.
    qpCb = sanitizeQp(qpCb);
    qpCr = sanitizeQp(qpCr);
    bitDepth = sanitizeDepth(bitDepth, sizeof(T) > 1);
    // Without the caller's level scales the DC scale is the flat one at QP'C + 3.
    if (!lsCb)
        dcScaleCb = flat4(qpCb + 3)[0];
    // The caller's DC scale is used just when that plane's level scales come with it. Otherwise it
    // is entry 0 of the flat row for QP + 3: a QP of 28 gives 31, hence row 1. Each plane is
    // decided separately, so one may be flat and the other not.
    if (!lsCr)
        dcScaleCr = flat4(qpCr + 3)[0];
    // The chroma planes follow the luma decision, which the caller passes (flag and QP'Y 0).
    const Ipp32s decided = bypass != 0;
    // The decision is taken as given and not checked against the chroma QPs, which can differ from
    // 0 while luma is lossless. Testing them here would make luma and chroma disagree about the
    // bypass.
    const ReconstructParams<C, T> planes[2] = {
        {pp, cb, pitch, cbMask, qpCb, lsCb ? lsCb : flat4(qpCb), decided, bitDepth},
        {pp, cr, pitch, crMask, qpCr, lsCr ? lsCr : flat4(qpCr), decided, bitDepth}};
    return chroma(planes, {dcScaleCb, dcScaleCr}, mode, edgeU, edgeL, height);
}

} // namespace

// Defines the exported entries for one sample type; S is pasted onto the names. Entries without
// High pass no level scales and no bypass, giving flat scaling. Full-macroblock Intra_4x4 masks
// carry an unused bit 0 and are shifted right by one, whereas the Half forms count from bit 0 and
// rebuild eight rows per call. Chroma intra entries replace a negative mode by 4, so that it is
// reported as invalid instead of being taken for inter, which is marked by -1. The 4:2:0 entries
// pass zero DC scales, which go unread at height 8.
#define LUMO_H264_DEFINE_ENTRIES(S, C, T)                                                                         \
    IppStatus ReconstructLumaIntra16x16_##S(C** pp, T* plane, Ipp32s pitch, Ipp32s mode, Ipp32u mask, Ipp32s qp,  \
                                            Ipp8u edge, Ipp32s bitDepth)                                          \
    {                                                                                                             \
        return intra16x16(lumaJob(pp, plane, pitch, mask, qp, nullptr, 0, bitDepth, false), mode, edge);          \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra4x4_##S(C** pp, T* plane, Ipp32s pitch, const Ipp32s* modes, Ipp32u mask,       \
                                          Ipp32s qp, Ipp8u edge, Ipp32s bitDepth)                                 \
    {                                                                                                             \
        return intra4x4(lumaJob(pp, plane, pitch, mask >> 1, qp, nullptr, 0, bitDepth, false), modes, edge, 4);   \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra4x4Half_##S(C** pp, T* plane, Ipp32s pitch, const Ipp32s* modes, Ipp32u mask,   \
                                              Ipp32s qp, Ipp8u edge, Ipp32s bitDepth)                             \
    {                                                                                                             \
        return intra4x4(lumaJob(pp, plane, pitch, mask, qp, nullptr, 0, bitDepth, false), modes, edge, 2);        \
    }                                                                                                             \
    IppStatus ReconstructLumaInter4x4_##S(C** pp, T* plane, Ipp32s pitch, Ipp32u mask, Ipp32s qp, Ipp32s bitDepth) \
    {                                                                                                             \
        return inter4x4(lumaJob(pp, plane, pitch, mask, qp, nullptr, 0, bitDepth, false));                       \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra16x16High_##S(C** pp, T* plane, Ipp32s pitch, Ipp32s mode, Ipp32u mask,         \
                                                Ipp32s qp, Ipp8u edge, const Ipp16s* ls, Ipp8u bypass,            \
                                                Ipp32s bitDepth)                                                  \
    {                                                                                                             \
        return intra16x16(lumaJob(pp, plane, pitch, mask, qp, ls, bypass, bitDepth, false), mode, edge);          \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra4x4High_##S(C** pp, T* plane, Ipp32s pitch, const Ipp32s* modes, Ipp32u mask,   \
                                              Ipp32s qp, Ipp8u edge, const Ipp16s* ls, Ipp8u bypass,              \
                                              Ipp32s bitDepth)                                                    \
    {                                                                                                             \
        return intra4x4(lumaJob(pp, plane, pitch, mask >> 1, qp, ls, bypass, bitDepth, false), modes, edge, 4);   \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra8x8High_##S(C** pp, T* plane, Ipp32s pitch, const Ipp32s* modes, Ipp32u mask,   \
                                              Ipp32s qp, Ipp8u edge, const Ipp16s* ls, Ipp8u bypass,              \
                                              Ipp32s bitDepth)                                                    \
    {                                                                                                             \
        return intra8x8(lumaJob(pp, plane, pitch, mask, qp, ls, bypass, bitDepth, true), modes, edge, 2);         \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra4x4HalfHigh_##S(C** pp, T* plane, Ipp32s pitch, const Ipp32s* modes,            \
                                                  Ipp32u mask, Ipp32s qp, Ipp8u edge, const Ipp16s* ls,           \
                                                  Ipp8u bypass, Ipp32s bitDepth)                                  \
    {                                                                                                             \
        return intra4x4(lumaJob(pp, plane, pitch, mask, qp, ls, bypass, bitDepth, false), modes, edge, 2);        \
    }                                                                                                             \
    IppStatus ReconstructLumaIntra8x8HalfHigh_##S(C** pp, T* plane, Ipp32s pitch, const Ipp32s* modes,            \
                                                  Ipp32u mask, Ipp32s qp, Ipp8u edge, const Ipp16s* ls,           \
                                                  Ipp8u bypass, Ipp32s bitDepth)                                  \
    {                                                                                                             \
        return intra8x8(lumaJob(pp, plane, pitch, mask, qp, ls, bypass, bitDepth, true), modes, edge, 1);         \
    }                                                                                                             \
    IppStatus ReconstructLumaInter4x4High_##S(C** pp, T* plane, Ipp32s pitch, Ipp32u mask, Ipp32s qp,             \
                                              const Ipp16s* ls, Ipp8u bypass, Ipp32s bitDepth)                    \
    {                                                                                                             \
        return inter4x4(lumaJob(pp, plane, pitch, mask, qp, ls, bypass, bitDepth, false));                        \
    }                                                                                                             \
    IppStatus ReconstructLumaInter8x8High_##S(C** pp, T* plane, Ipp32s pitch, Ipp32u mask, Ipp32s qp,             \
                                              const Ipp16s* ls, Ipp8u bypass, Ipp32s bitDepth)                    \
    {                                                                                                             \
        return inter8x8(lumaJob(pp, plane, pitch, mask, qp, ls, bypass, bitDepth, true));                         \
    }                                                                                                             \
    IppStatus ReconstructChromaInter_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask, Ipp32u crMask,        \
                                         Ipp32s qp, Ipp32s bitDepth)                                              \
    {                                                                                                             \
        return chromaFlat(pp, cb, cr, pitch, -1, cbMask, crMask, qp, 0, 0, bitDepth);        \
    }                                                                                                             \
    IppStatus ReconstructChromaIntra_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s mode, Ipp32u cbMask,          \
                                         Ipp32u crMask, Ipp32s qp, Ipp8u edge, Ipp32s bitDepth)                   \
    {                                                                                                             \
        return chromaFlat(pp, cb, cr, pitch, mode < 0 ? 4 : mode, cbMask, crMask, qp, edge, edge,                 \
                          bitDepth);                                                         \
    }                                                                                                             \
    IppStatus ReconstructChromaIntraHalf_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s mode, Ipp32u cbMask,      \
                                             Ipp32u crMask, Ipp32s qp, Ipp8u edgeUpper, Ipp8u edgeLower,          \
                                             Ipp32s bitDepth)                                                     \
    {                                                                                                             \
        return chromaFlat(pp, cb, cr, pitch, mode < 0 ? 4 : mode, cbMask, crMask, qp, edgeUpper, edgeLower,      \
                          bitDepth);                                                         \
    }                                                                                                             \
    IppStatus ReconstructChromaInterHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask, Ipp32u crMask,    \
                                             Ipp32s qpCb, Ipp32s qpCr, const Ipp16s* lsCb, const Ipp16s* lsCr,    \
                                             Ipp8u bypass, Ipp32s bitDepth)                                       \
    {                                                                                                             \
        return chromaHigh(pp, cb, cr, pitch, -1, cbMask, crMask, qpCb, qpCr, 0, 0, 0, 0, lsCb, lsCr, bypass, 8,   \
                          bitDepth);                                                         \
    }                                                                                                             \
    IppStatus ReconstructChromaIntraHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s mode, Ipp32u cbMask,      \
                                             Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr, Ipp8u edge,                 \
                                             const Ipp16s* lsCb, const Ipp16s* lsCr, Ipp8u bypass,                \
                                             Ipp32s bitDepth)                                                     \
    {                                                                                                             \
        return chromaHigh(pp, cb, cr, pitch, mode < 0 ? 4 : mode, cbMask, crMask, qpCb, qpCr, 0, 0, edge, edge,   \
                          lsCb, lsCr, bypass, 8, bitDepth);                                  \
    }                                                                                                             \
    IppStatus ReconstructChromaIntraHalfHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s mode, Ipp32u cbMask,  \
                                                 Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr, Ipp8u edgeUpper,        \
                                                 Ipp8u edgeLower, const Ipp16s* lsCb, const Ipp16s* lsCr,         \
                                                 Ipp8u bypass, Ipp32s bitDepth)                                   \
    {                                                                                                             \
        return chromaHigh(pp, cb, cr, pitch, mode < 0 ? 4 : mode, cbMask, crMask, qpCb, qpCr, 0, 0, edgeUpper,    \
                          edgeLower, lsCb, lsCr, bypass, 8, bitDepth);                       \
    }                                                                                                             \
    IppStatus ReconstructChroma422InterHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask, Ipp32u crMask, \
                                                Ipp32s qpCb, Ipp32s qpCr, Ipp32s dcScaleCb, Ipp32s dcScaleCr,     \
                                                const Ipp16s* lsCb, const Ipp16s* lsCr, Ipp8u bypass,             \
                                                Ipp32s bitDepth)                                                  \
    {                                                                                                             \
        return chromaHigh(pp, cb, cr, pitch, -1, cbMask, crMask, qpCb, qpCr, dcScaleCb, dcScaleCr, 0, 0, lsCb,    \
                          lsCr, bypass, 16, bitDepth);                                       \
    }                                                                                                             \
    IppStatus ReconstructChroma422IntraHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s mode, Ipp32u cbMask,   \
                                                Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr, Ipp32s dcScaleCb,        \
                                                Ipp32s dcScaleCr, Ipp8u edge, const Ipp16s* lsCb,                 \
                                                const Ipp16s* lsCr, Ipp8u bypass, Ipp32s bitDepth)                \
    {                                                                                                             \
        return chromaHigh(pp, cb, cr, pitch, mode < 0 ? 4 : mode, cbMask, crMask, qpCb, qpCr, dcScaleCb,          \
                          dcScaleCr, edge, edge, lsCb, lsCr, bypass, 16, bitDepth);          \
    }                                                                                                             \
    IppStatus ReconstructChroma422IntraHalfHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s mode,              \
                                                    Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr,       \
                                                    Ipp32s dcScaleCb, Ipp32s dcScaleCr, Ipp8u edgeUpper,          \
                                                    Ipp8u edgeLower, const Ipp16s* lsCb, const Ipp16s* lsCr,      \
                                                    Ipp8u bypass, Ipp32s bitDepth)                                \
    {                                                                                                             \
        return chromaHigh(pp, cb, cr, pitch, mode < 0 ? 4 : mode, cbMask, crMask, qpCb, qpCr, dcScaleCb,          \
                          dcScaleCr, edgeUpper, edgeLower, lsCb, lsCr, bypass, 16, bitDepth);                     \
    }                                                                                                             \
    IppStatus ReconstructChroma444InterHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask, Ipp32u crMask, \
                                                Ipp32s qpCb, Ipp32s qpCr, const Ipp16s* lsCb, const Ipp16s* lsCr, \
                                                Ipp8u transform8x8, Ipp8u bypass, Ipp32s bitDepth)                \
    {                                                                                                             \
        return chroma444Inter(pp, cb, cr, pitch, cbMask, crMask, qpCb, qpCr, lsCb, lsCr, transform8x8 != 0,       \
                              bypass, bitDepth);                                                                  \
    }                                                                                                             \
    IppStatus ReconstructChroma444IntraHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s kind,                  \
                                                const Ipp32s* modes, Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb,   \
                                                Ipp32s qpCr, Ipp8u edge, const Ipp16s* lsCb, const Ipp16s* lsCr,  \
                                                Ipp8u bypass, Ipp32s bitDepth)                                    \
    {                                                                                                             \
        return chroma444Intra(pp, cb, cr, pitch, kind, modes, cbMask, crMask, qpCb, qpCr, edge, edge, lsCb, lsCr, \
                              bypass, bitDepth);                                                                  \
    }                                                                                                             \
    IppStatus ReconstructChroma444IntraHalfHigh_##S(C** pp, T* cb, T* cr, Ipp32s pitch, Ipp32s kind,              \
                                                    const Ipp32s* modes, Ipp32u cbMask, Ipp32u crMask,            \
                                                    Ipp32s qpCb, Ipp32s qpCr, Ipp8u edgeUpper, Ipp8u edgeLower,   \
                                                    const Ipp16s* lsCb, const Ipp16s* lsCr, Ipp8u bypass,         \
                                                    Ipp32s bitDepth)                                              \
    {                                                                                                             \
        return chroma444Intra(pp, cb, cr, pitch, kind, modes, cbMask, crMask, qpCb, qpCr, edgeUpper, edgeLower,   \
                              lsCb, lsCr, bypass, bitDepth);                                                      \
    }

// In the 8-bit set the bitDepth argument has no influence, as the depth is fixed by the sample
// type. A change to a signature in the macro alters both sets at once, so their declarations must
// change together.
LUMO_H264_DEFINE_ENTRIES(8u, Ipp16s, Ipp8u)
LUMO_H264_DEFINE_ENTRIES(16u, Ipp32s, Ipp16u)
#undef LUMO_H264_DEFINE_ENTRIES

} // namespace UMC
