// Motion vectors: difference reading, prediction from neighbours, wrap into the f_code
// range, block fetches at half- and quarter-sample positions and OBMC.
#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingTables.h"
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

namespace {

// Reads motion vector differences and adds them to a predictor taken from the left, above and
// above-right macroblocks, then stores the result in the macroblock's record, where later
// macroblocks find it as their own neighbour. Macroblocks must therefore be decoded in raster
// order. Layers with resync markers ask each neighbour's predictorValid flag; layers without them
// go by position alone. Mpeg4ObmcMacroblock uses the finished vectors to build overlapped luma,
// and so also needs the right neighbour's record.
int ReadComponent(Mpeg4DecoderState& s, int fcode, int& out)
{
    const uint32_t w = Mpeg4PeekBits(s, 12);
    const IppMvdEntry e = ippMvdLookup()[w];
    // The test comes before any bits are skipped, so an invalid code leaves the reader where it
    // was and out unset.
    if (w < 2 || e.magnitude < 0)
        return MPEG4_ERROR;
    Mpeg4SkipBits(s, e.length);
    // A zero difference has neither a sign bit nor extra bits, so reading must stop here.
    if (e.magnitude == 0) {
        out = 0;
        return MPEG4_OK;
    }
    const int sign = static_cast<int>(Mpeg4ReadBit(s));
    int m = e.magnitude;
    // The table gives the coarse step and fcode - 1 extra bits give the position within it. With
    // fcode 3, magnitude 5 and extra bits 2, the result is (4 << 2) + 2 + 1 = 19.
    if (fcode > 1)
        m = ((m - 1) << (fcode - 1)) + static_cast<int>(Mpeg4ReadBits(s, fcode - 1)) + 1;
    out = sign ? -m : m;
    return MPEG4_OK;
}

inline int16_t Wrap(int v, int fcode)
{
    // The valid interval is [-high, high). For fcode 1 that is -32 to 31, so 35 becomes 35 - 64 =
    // -29. One correction is made at most, so v must lie within one range of the interval.
    const int high = 16 << fcode, range = 2 * high;
    if (v < -high)
        v += range;
    else if (v >= high)
        v -= range;
    return static_cast<int16_t>(v);
}

// Predictor from candidates L, A, R with their availability (step-4 table).
Mpeg4Vector Predict(bool hasL, Mpeg4Vector L, bool hasA, Mpeg4Vector A, bool hasR, Mpeg4Vector R)
{
    const int n = hasL + hasA + hasR;
    if (n == 0)
        return {0, 0};
    // A single available neighbour is used as it is; a median with two zeros would always give
    // zero.
    if (n == 1)
        return hasL ? L : (hasA ? A : R);
    const Mpeg4Vector zero{0, 0};
    // With two neighbours the missing one counts as zero: 4 and 6 give the median of 4, 6 and 0,
    // which is 4.
    if (!hasL)
        L = zero;
    if (!hasA)
        A = zero;
    if (!hasR)
        R = zero;
    return {Mpeg4Median(L.x, A.x, R.x), Mpeg4Median(L.y, A.y, R.y)};
}

// The pointers are set even where no neighbour exists, so they may be followed only after the
// matching flag or a position test.
struct Candidates {
    bool hasL, hasA, hasR;
    const Mpeg4MacroblockInfo *left, *above, *aboveRight;
};

Candidates Neighbours(const Mpeg4DecoderState& s, const Mpeg4MacroblockInfo* mb, int row, int column)
{
    Candidates c{};
    c.left = mb - 1;
    c.above = mb - s.mbColumns;
    c.aboveRight = mb - s.mbColumns + 1;
    // Without packets nothing inside the picture is ever cut off, so position decides and
    // predictorValid is not read. With packets, a neighbour from an earlier packet must not be
    // used, and the cleared flag says so.
    if (s.resync_marker_disable) {
        c.hasL = column > 0;
        c.hasA = row > 0;
        c.hasR = row > 0 && column < s.mbColumns - 1;
        // Position rules: the right edge takes a zero above-right candidate.
        if (row > 0 && column == s.mbColumns - 1)
            c.hasR = false;
    } else {
        c.hasL = column > 0 && c.left->predictorValid;
        c.hasA = row > 0 && c.above->predictorValid;
        c.hasR = row > 0 && column < s.mbColumns - 1 && c.aboveRight->predictorValid;
    }
    return c;
}

// Position-only rules of a layer without packets.
Mpeg4Vector PredictByPosition(const Mpeg4DecoderState& s, int row, int column, Mpeg4Vector L, Mpeg4Vector A,
                              Mpeg4Vector R)
{
    const Mpeg4Vector zero{0, 0};
    if (row == 0 && column == 0)
        return zero;
    if (row == 0)
        return L;
    // A missing left neighbour counts as zero here, while in row 0 the left vector is taken
    // unchanged. The corner and row 0 have to be tested before the columns.
    if (column == 0)
        return {Mpeg4Median(0, A.x, R.x), Mpeg4Median(0, A.y, R.y)};
    if (column == s.mbColumns - 1)
        return {Mpeg4Median(0, L.x, A.x), Mpeg4Median(0, L.y, A.y)};
    return {Mpeg4Median(L.x, A.x, R.x), Mpeg4Median(L.y, A.y, R.y)};
}

} // namespace

int Mpeg4ReadMvDifference(Mpeg4DecoderState& s, int fcode, int& dx, int& dy)
{
    if (ReadComponent(s, fcode, dx) != MPEG4_OK)
        return MPEG4_ERROR;
    return ReadComponent(s, fcode, dy);
}

// v goes in as the predictor and comes out as the vector. On failure it is left unchanged.
int Mpeg4DecodeMv(Mpeg4DecoderState& s, Mpeg4Vector& v, int fcode)
{
    int dx, dy;
    if (Mpeg4ReadMvDifference(s, fcode, dx, dy) != MPEG4_OK)
        return MPEG4_ERROR;
    v.x = Wrap(v.x + dx, fcode);
    v.y = Wrap(v.y + dy, fcode);
    return MPEG4_OK;
}

// Writes mv[0] alone; the caller has to copy it to the other three blocks, because neighbours read
// mv[1], mv[2] and mv[3].
int Mpeg4PredictDecodeMv(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int row, int column)
{
    const Candidates c = Neighbours(s, mb, row, column);
    // The blocks that touch this macroblock's top-left block are used: the left one's top-right
    // block, and the bottom-left blocks of the two above.
    const Mpeg4Vector L = c.hasL ? c.left->mv[1] : Mpeg4Vector{0, 0};
    const Mpeg4Vector A = row > 0 ? c.above->mv[2] : Mpeg4Vector{0, 0};
    const Mpeg4Vector R = (row > 0 && column < s.mbColumns - 1) ? c.aboveRight->mv[2] : Mpeg4Vector{0, 0};
    Mpeg4Vector p = s.resync_marker_disable ? PredictByPosition(s, row, column, L, A, R)
                                            : Predict(c.hasL, L, c.hasA, A, c.hasR, R);
    if (Mpeg4DecodeMv(s, p, s.vop_fcode_forward) != MPEG4_OK)
        return MPEG4_ERROR;
    mb->mv[0] = p;
    return MPEG4_OK;
}

// Each block is predicted from the blocks before it, so the four must be decoded in order. If one
// fails, the earlier ones have already been stored.
int Mpeg4PredictDecodeMv4(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int row, int column)
{
    const Candidates c = Neighbours(s, mb, row, column);
    const Mpeg4Vector zero{0, 0};
    // Block 0.
    {
        const Mpeg4Vector L = c.hasL ? c.left->mv[1] : zero;
        const Mpeg4Vector A = row > 0 ? c.above->mv[2] : zero;
        const Mpeg4Vector R = (row > 0 && column < s.mbColumns - 1) ? c.aboveRight->mv[2] : zero;
        Mpeg4Vector p = s.resync_marker_disable ? PredictByPosition(s, row, column, L, A, R)
                                                : Predict(c.hasL, L, c.hasA, A, c.hasR, R);
        if (Mpeg4DecodeMv(s, p, s.vop_fcode_forward) != MPEG4_OK)
            return MPEG4_ERROR;
        mb->mv[0] = p;
    }
    const Mpeg4Vector b0 = mb->mv[0];
    // Block 1.
    {
        Mpeg4Vector p;
        // Block 1 lies under the right half of the macroblock above, hence mv[3]; its left
        // neighbour is block 0.
        const Mpeg4Vector A = row > 0 ? c.above->mv[3] : zero;
        const Mpeg4Vector R = (row > 0 && column < s.mbColumns - 1) ? c.aboveRight->mv[2] : zero;
        if (s.resync_marker_disable) {
            if (row == 0)
                p = b0;
            else if (column == s.mbColumns - 1)
                p = {Mpeg4Median(b0.x, A.x, 0), Mpeg4Median(b0.y, A.y, 0)};
            else
                p = {Mpeg4Median(b0.x, A.x, R.x), Mpeg4Median(b0.y, A.y, R.y)};
        } else {
            // Block 0 is always there, so it stands alone if both upper candidates are missing;
            // otherwise a missing one counts as zero.
            if (!c.hasA && !c.hasR)
                p = b0;
            else
                p = {Mpeg4Median(b0.x, c.hasA ? A.x : 0, c.hasR ? R.x : 0),
                     Mpeg4Median(b0.y, c.hasA ? A.y : 0, c.hasR ? R.y : 0)};
        }
        if (Mpeg4DecodeMv(s, p, s.vop_fcode_forward) != MPEG4_OK)
            return MPEG4_ERROR;
        mb->mv[1] = p;
    }
    const Mpeg4Vector b1 = mb->mv[1];
    // Block 2.
    {
        // Blocks 0 and 1 serve as the above and above-right candidates, so only the left one can
        // be missing.
        const Mpeg4Vector L = c.hasL ? c.left->mv[3] : zero;
        Mpeg4Vector p = {Mpeg4Median(L.x, b0.x, b1.x), Mpeg4Median(L.y, b0.y, b1.y)};
        if (Mpeg4DecodeMv(s, p, s.vop_fcode_forward) != MPEG4_OK)
            return MPEG4_ERROR;
        mb->mv[2] = p;
    }
    const Mpeg4Vector b2 = mb->mv[2];
    {
        Mpeg4Vector p = {Mpeg4Median(b2.x, b0.x, b1.x), Mpeg4Median(b2.y, b0.y, b1.y)};
        if (Mpeg4DecodeMv(s, p, s.vop_fcode_forward) != MPEG4_OK)
            return MPEG4_ERROR;
        mb->mv[3] = p;
    }
    return MPEG4_OK;
}

int Mpeg4PredictDecodeFieldMv(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int row, int column, Mpeg4Vector* field)
{
    const Candidates c = Neighbours(s, mb, row, column);
    // Neighbours hold frame vectors, and a field has half as many lines, so y is halved towards
    // zero: 5 gives 2 and -5 gives -2.
    auto half = [](Mpeg4Vector v) {
        return Mpeg4Vector{v.x, static_cast<int16_t>(v.y >= 0 ? v.y >> 1 : -((-v.y) >> 1))};
    };
    const Mpeg4Vector zero{0, 0};
    const Mpeg4Vector L = c.hasL ? half(c.left->mv[1]) : zero;
    const Mpeg4Vector A = row > 0 ? half(c.above->mv[2]) : zero;
    const Mpeg4Vector R = (row > 0 && column < s.mbColumns - 1) ? half(c.aboveRight->mv[2]) : zero;
    const Mpeg4Vector p = s.resync_marker_disable ? PredictByPosition(s, row, column, L, A, R)
                                                  : Predict(c.hasL, L, c.hasA, A, c.hasR, R);
    // Both fields start from the same predictor; the first field's vector does not help to predict
    // the second.
    field[0] = p;
    field[1] = p;
    if (Mpeg4DecodeMv(s, field[0], s.vop_fcode_forward) != MPEG4_OK)
        return MPEG4_ERROR;
    if (Mpeg4DecodeMv(s, field[1], s.vop_fcode_forward) != MPEG4_OK)
        return MPEG4_ERROR;
    // The record keeps one frame vector for later prediction. An x average that ends in one half
    // goes to the odd neighbour: sums 3 and 5 give 1 and 3. The y components are added, not
    // averaged, because field lines are twice as far apart.
    const int sx = field[0].x + field[1].x;
    const Mpeg4Vector frame{static_cast<int16_t>((sx >> 1) | (sx & 1)), static_cast<int16_t>(field[0].y + field[1].y)};
    for (auto& v : mb->mv)
        v = frame;
    return MPEG4_OK;
}

// Only mv[0] of each neighbour is read, and predictorValid plays no part. Rows above gobFirstRow
// count as missing, so prediction does not reach across the start of a group of blocks.
int Mpeg4PredictDecodeShortMv(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int gobFirstRow, int row, int column)
{
    const bool firstRow = row == gobFirstRow;
    const Mpeg4Vector zero{0, 0};
    const Mpeg4Vector L = column > 0 ? (mb - 1)->mv[0] : zero;
    const Mpeg4Vector A = !firstRow ? (mb - s.mbColumns)->mv[0] : zero;
    const Mpeg4Vector R = (!firstRow && column < s.mbColumns - 1) ? (mb - s.mbColumns + 1)->mv[0] : zero;
    Mpeg4Vector p;
    if (firstRow && column == 0)
        p = zero;
    else if (column == 0)
        p = {Mpeg4Median(0, A.x, R.x), Mpeg4Median(0, A.y, R.y)};
    else if (firstRow)
        p = L;
    else if (column == s.mbColumns - 1)
        p = {Mpeg4Median(0, L.x, A.x), Mpeg4Median(0, L.y, A.y)};
    else
        p = {Mpeg4Median(L.x, A.x, R.x), Mpeg4Median(L.y, A.y, R.y)};
    // Short-header pictures have no f_code of their own, so the range is fixed at that of fcode 1.
    if (Mpeg4DecodeMv(s, p, 1) != MPEG4_OK)
        return MPEG4_ERROR;
    mb->mv[0] = p;
    return MPEG4_OK;
}

// Predicts the four luma blocks by blending their own vectors with those of the four sides, then
// adds the residual. The record to the right must already hold this picture's type and vectors, or
// be marked as intra.
void Mpeg4ObmcMacroblock(Mpeg4DecoderState& s, const Mpeg4MacroblockInfo* mb, const Mpeg4Vector* own, int row,
                         int column, uint8_t* cur, int curPitch, const uint8_t* ref, int refPitch, int cbpy,
                         const int16_t* residual, bool fieldDct)
{
    const bool quarter = s.quarter_sample != 0;
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    // Inter types are numbered below MB_INTRA. An intra neighbour has no motion to offer, so the
    // block's own vector takes its place.
    auto usable = [](const Mpeg4MacroblockInfo* n) { return n->mbType < MB_INTRA; };
    const bool hasLeft = column > 0 && usable(mb - 1);
    const bool hasAbove = row > 0 && usable(mb - s.mbColumns);
    const bool hasRight = column < s.mbColumns - 1 && usable(mb + 1);
    for (int b = 0; b < 4; ++b) {
        const int bx = 16 * column + 8 * (b & 1), by = 16 * row + 8 * (b >> 1);
        auto clip = [&](Mpeg4Vector v) { return Mpeg4ClipVector(v, -16, -16, W + 32, H + 32, 8, bx, by, quarter); };
        auto neighbour = [&](bool has, const Mpeg4MacroblockInfo* n, int idx) {
            if (!has)
                return own[b];
            // A not-coded neighbour counts as standing still.
            if (n->notCoded)
                return clip(Mpeg4Vector{0, 0});
            return clip(n->mv[idx]);
        };
        Mpeg4Vector left, right, above, below;
        switch (b) {
        case 0:
            left = neighbour(hasLeft, mb - 1, 1), right = own[1];
            above = neighbour(hasAbove, mb - s.mbColumns, 2), below = own[2];
            break;
        case 1:
            left = own[0], right = neighbour(hasRight, mb + 1, 0);
            above = neighbour(hasAbove, mb - s.mbColumns, 3), below = own[3];
            break;
        case 2:
            left = neighbour(hasLeft, mb - 1, 3), right = own[3];
            // The macroblock below has not been decoded yet, so the two lower blocks use their own
            // vector on that side.
            above = own[0], below = own[2];
            break;
        default:
            left = own[2], right = neighbour(hasRight, mb + 1, 2);
            above = own[1], below = own[3];
            break;
        }
        // Neighbour vectors inside the macroblock are clipped for this block's position too.
        right = clip(right);
        left = clip(left);
        above = clip(above);
        below = clip(below);
        const int off = 8 * (b >> 1) * refPitch + 8 * (b & 1);
        const int doff = 8 * (b >> 1) * curPitch + 8 * (b & 1);
        auto toIpp = [](Mpeg4Vector v) { return IppMotionVector{v.x, v.y}; };
        ippiOBMC8x8_8u(ref + off, refPitch, cur + doff, curPitch, toIpp(own[b]), toIpp(left), toIpp(right),
                       toIpp(above), toIpp(below), s.vop_rounding_type, quarter);
    }
    for (int b = 0; b < 4; ++b) {
        // Bit 3 of cbpy belongs to block 0 and bit 0 to block 3; residuals of uncoded blocks are
        // not added.
        if (!(cbpy & (8 >> b)))
            continue;
        uint8_t* dst;
        int pitch;
        // With field DCT the upper two blocks hold the even lines and the lower two the odd lines,
        // so block 2 starts one line down and steps two lines at a time.
        if (fieldDct) {
            dst = cur + (b & 1) * 8 + (b >> 1) * curPitch;
            pitch = 2 * curPitch;
        } else {
            dst = cur + (b & 1) * 8 + (b >> 1) * 8 * curPitch;
            pitch = curPitch;
        }
        ippiAddResidual_8u(residual + 64 * b, 8, dst, pitch, 8, 8);
    }
}

} // namespace UMC
