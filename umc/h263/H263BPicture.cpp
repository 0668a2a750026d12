// True B pictures of the base layer (temporal scalability): forward, backward,
// bidirectional and direct prediction between the two latest reference pictures.
#include <algorithm>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263GobWalk.h"
#include "umc/h263/H263MacroblockTools.h"
#include "umc/h263/H263Picture.h"

namespace UMC {

namespace {

// One MBTYPE code word: its bits as text, the macroblock type it stands for, and whether CBP and
// DQUANT follow it in the stream. By the paths below, 9 predicts forward, 8 backward, 7 both ways,
// 6 is direct, and 3 and 4 are intra.
struct MbtypeCode {
    const char* bits;
    int type;
    bool cbp, dquant;
};

// MBTYPE of B pictures (255: stuffing).
const MbtypeCode kMbtypeB[] = {
    {"11", 6, true, false},     {"0001", 6, true, true},      {"010", 8, false, false},  {"011", 8, true, false},
    {"00111", 8, true, true},   {"100", 9, false, false},     {"101", 9, true, false},   {"00110", 9, true, true},
    {"00100", 7, false, false}, {"00101", 7, true, false},    {"00001", 7, true, true},  {"000001", 3, true, false},
    {"0000001", 4, true, true}, {"000000001", 255, false, false},
};

// The product is formed in 64 bits, and the division truncates toward zero: num 1, v -5, den 3
// gives -1, not -2. den must not be 0, so the caller bypasses this when both references share one
// instant.
inline int16_t Scale(int64_t num, int v, int64_t den) { return static_cast<int16_t>((num * v) / den); }

// Copies an n by n prediction displaced by v, which counts half pixels. The shift rounds down and
// the low bit adds the half: -3 gives -2 whole pixels plus a half, that is -1.5. Nothing is
// bounds-checked here, so v must already be clipped to the picture's window.
void Fetch(const uint8_t* plane, int pitch, int x, int y, H263Vector v, uint8_t* dst, int dstPitch, int n, int rounding)
{
    const uint8_t* src = plane + (y + (v.y >> 1)) * pitch + x + (v.x >> 1);
    ippiCopyHalfpel_H263_8u(src, pitch, dst, dstPitch, n, n, ((v.y & 1) << 1) | (v.x & 1), rounding);
}

} // namespace

// Reads one vector difference and adds it to the prediction from the neighbours. predictorRow is
// updated in place: left of column it holds this row, from column on still the row above.
// Macroblocks must therefore come left to right, and each must write its entry, even if only with
// zero. The vector is stored unclipped; the caller clips its own copy.
int H263PredictMVB(H263DecoderState& s, H263Vector* predictorRow, H263Vector* out, int column, int row,
                   int segmentStart)
{
    const H263Vector zero{};
    const int W = s.mbWidth;
    const H263Vector pred =
        H263VectorPredictor(s, segmentStart, row, column, column > 0 ? predictorRow[column - 1] : zero,
                            predictorRow[column], column < W - 1 ? predictorRow[column + 1] : zero);
    int dx = 0, dy = 0;
    H263Vector v;
    if (s.options.umv) {
        H263DecodeMVDRvlc(s, &dx, &dy);
        v = {static_cast<int16_t>(std::clamp(pred.x + dx, -4096, 4096)),
             static_cast<int16_t>(std::clamp(pred.y + dy, -4096, 4096))};
    } else {
        if (H263DecodeMVD(s, &dx, &dy) != H263_OK)
            return H263_DAMAGED;
        const int low = s.umv ? -63 : -32, high = s.umv ? 63 : 31;
        // Out-of-range sums wrap by 64 instead of saturating: with the range -32..31, a prediction
        // of 20 plus a difference of 15 gives 35, which becomes -29.
        auto wrap = [&](int c) { return static_cast<int16_t>(c < low ? c + 64 : (c > high ? c - 64 : c)); };
        v = {wrap(pred.x + dx), wrap(pred.y + dy)};
    }
    predictorRow[column] = v;
    *out = v;
    return H263_OK;
}

// trd is the distance between the two references and trb that from the forward one to this
// picture; they serve only to scale direct vectors. WalkGobs drives decodeMb, which takes type,
// CBP, DQUANT and vectors from the stream in that order, then predicts and adds the residual block
// by block. colocated tells whether s.mbInfo may supply the later reference's vectors.
int H263DecodeBPicture(H263DecoderState& s, const H263Frame& forwardRef, const H263Frame& backwardRef,
                       H263Frame& out, int64_t trb, int64_t trd, bool colocated)
{
    const int W = s.mbWidth, H = s.mbHeight;
    // Vectors may reach 16 luma pixels, or 8 chroma pixels, beyond the macroblock area on each
    // side.
    const H263Window luma{-16, -16, 16 * W + 32, 16 * H + 32};
    const H263Window chroma{-8, -8, 8 * W + 16, 8 * H + 16};
    const int rounding = static_cast<int>(s.roundingType);
    // One zeroed allocation holds both predictor rows, W entries each. Forward and backward
    // vectors are predicted separately, so a backward vector never influences a forward one.
    std::vector<H263Vector> rows(static_cast<size_t>(2 * W));
    H263Vector* fwdRow = rows.data();
    H263Vector* bwdRow = rows.data() + W;
    alignas(16) int16_t block[64];
    // Room for two 16x16 luma predictions, the backward one at 256. Chroma reuses it for two 8x8
    // blocks, at 0 and 64.
    alignas(16) uint8_t area[2 * 256];
    int chromaQuant = H263ChromaQuantOf(s, s.quant);
    const bool sameInstant = trd == 0;

    // Lost macroblocks keep the forward reference; the records stay those of the later
    // reference.
    Walk w{s, out, forwardRef};
    w.keepRecords = true;

    auto decodeMb = [&](int row, int column, int&) -> int {
        const int x = 16 * column, y = 16 * row;
        static const H263MacroblockInfo kNotCoded{};
        const H263MacroblockInfo& R0 = colocated ? s.mbInfo[static_cast<size_t>(row * W + column)] : kNotCoded;
        const int code = H263ReadCodedType(s, kMbtypeB);
        if (code == -2)
            return H263_DAMAGED;
        const bool coded = code >= 0;
        // A negative code other than -2 is a macroblock without data: it is predicted as direct
        // and gets no residual.
        const int type = coded ? kMbtypeB[code].type : 6;
        const bool cbpPresent = coded && kMbtypeB[code].cbp, dq = coded && kMbtypeB[code].dquant;
        const bool intra = type == 3 || type == 4;
        const int intraMode = H263IntraModeOrReset(s, intra && coded, column);
        int cbpc = 0, cbpy = 0;
        if (cbpPresent && H263DecodeCBP_B(s, type, intra, &cbpc, &cbpy) != H263_OK)
            return H263_DAMAGED;
        if (dq)
            chromaQuant = H263DecodeDQUANT(s);
        // Taken only after DQUANT has been read, so that a changed step already applies to this
        // macroblock.
        const int quant = s.quant;
        // Four luma bits above two chroma bits. With cbpy 8 and cbpc 1 this is 33: the first luma
        // block (0x20) and Cr (1) carry coefficients.
        const int cbp = cbpy * 4 + cbpc;
        uint8_t* oy = out.y + y * out.yPitch + x;
        uint8_t* oc[2] = {out.cb + (y / 2) * out.cbPitch + x / 2, out.cr + (y / 2) * out.crPitch + x / 2};
        const int ocp[2] = {out.cbPitch, out.crPitch};
        if (intra) {
            fwdRow[column] = bwdRow[column] = H263Vector{};
            uint8_t* dst[6] = {oy, oy + 8, oy + 8 * out.yPitch, oy + 8 * out.yPitch + 8, oc[0], oc[1]};
            const int pitch[6] = {out.yPitch, out.yPitch, out.yPitch, out.yPitch, ocp[0], ocp[1]};
            return s.options.aic ? H263DecodeAdvancedIntraBlocks(s, column, cbp, quant, chromaQuant, intraMode, dst, pitch)
                                 : H263DecodeIntraBlocks(s, cbp, quant, chromaQuant, dst, pitch);
        }
        H263Vector f[4], b[4], fc{}, bc{};
        bool four = false;
        if (type == 9 || type == 7) {
            H263Vector v;
            if (H263PredictMVB(s, fwdRow, &v, column, row, w.segmentStart) != H263_OK)
                return H263_DAMAGED;
            f[0] = H263ClipMV(v, luma, x, y, 16);
            fc = H263ChromaMV(f[0]);
        } else {
            // A direction this macroblock does not use leaves zero for its neighbours to predict
            // from, not a stale vector of the row above.
            fwdRow[column] = H263Vector{};
        }
        if (type == 8 || type == 7) {
            H263Vector v;
            if (H263PredictMVB(s, bwdRow, &v, column, row, w.segmentStart) != H263_OK)
                return H263_DAMAGED;
            b[0] = H263ClipMV(v, luma, x, y, 16);
            bc = H263ChromaMV(b[0]);
        } else {
            bwdRow[column] = H263Vector{};
        }
        if (type == 6) {
            // Only co-located modes 2 and 5 carry four vectors; the top bit is masked off for this
            // test. A mode of 0xFF counts as zero motion.
            const int m = R0.mode & 0x7F;
            four = R0.mode != 0xFF && (m == 2 || m == 5);
            const int n = four ? 4 : 1;
            H263Vector rf[4], rb[4];
            for (int i = 0; i < n; ++i) {
                const H263Vector v = R0.mode == 0xFF ? H263Vector{} : R0.mv[i];
                // The co-located vector is split by time. With trb 1, trd 3 and v.x 6, forward
                // gets 2 and backward (1 - 3) * 6 / 3 = -4.
                rf[i] = sameInstant ? H263Vector{} : H263Vector{Scale(trb, v.x, trd), Scale(trb, v.y, trd)};
                rb[i] = sameInstant ? H263Vector{}
                                    : H263Vector{Scale(trb - trd, v.x, trd), Scale(trb - trd, v.y, trd)};
            }
            if (four) {
                H263ClipMV4(rf, f, luma, x, y);
                H263ClipMV4(rb, b, luma, x, y);
                fc = H263ClipMV(H263ChromaMV4(f), chroma, x / 2, y / 2, 8);
                bc = H263ClipMV(H263ChromaMV4(b), chroma, x / 2, y / 2, 8);
            } else {
                f[0] = H263ClipMV(rf[0], luma, x, y, 16);
                b[0] = H263ClipMV(rb[0], luma, x, y, 16);
                fc = H263ChromaMV(f[0]);
                bc = H263ChromaMV(b[0]);
            }
        }
        // Repeats a single vector so that the four-block loop below serves both cases.
        if (!four)
            for (int i = 1; i < 4; ++i)
                f[i] = f[0], b[i] = b[0];

        const uint8_t* fC[2] = {forwardRef.cb, forwardRef.cr};
        const uint8_t* bC[2] = {backwardRef.cb, backwardRef.cr};
        const int fCp[2] = {forwardRef.cbPitch, forwardRef.crPitch}, bCp[2] = {backwardRef.cbPitch, backwardRef.crPitch};
        if (type == 9 || type == 8) {
            const H263Frame& ref = type == 9 ? forwardRef : backwardRef;
            const H263Vector* v = type == 9 ? f : b;
            // Without luma coefficients one 16x16 copy is enough. Otherwise each 8x8 block is
            // predicted just before its residual is added on top.
            if (cbpy == 0) {
                Fetch(ref.y, ref.yPitch, x, y, v[0], oy, out.yPitch, 16, rounding);
            } else {
                for (int k = 0; k < 4; ++k) {
                    uint8_t* d = oy + 8 * (k >> 1) * out.yPitch + 8 * (k & 1);
                    Fetch(ref.y, ref.yPitch, x + 8 * (k & 1), y + 8 * (k >> 1), v[0], d, out.yPitch, 8, rounding);
                    if (cbp & (0x20 >> k)) {
                        if (H263DecodeInterBlock(s, block, quant) != H263_OK)
                            return H263_DAMAGED;
                        ippiAddResidual8x8_H263_8u(block, d, out.yPitch);
                    }
                }
            }
            for (int k = 0; k < 2; ++k) {
                Fetch(type == 9 ? fC[k] : bC[k], type == 9 ? fCp[k] : bCp[k], x / 2, y / 2, type == 9 ? fc : bc, oc[k],
                      ocp[k], 8, rounding);
                if (cbp & (2 >> k)) {
                    if (H263DecodeInterBlock(s, block, chromaQuant) != H263_OK)
                        return H263_DAMAGED;
                    ippiAddResidual8x8_H263_8u(block, oc[k], ocp[k]);
                }
            }
            return H263_OK;
        }
        // Bidirectional and direct: the mean of both predictions.
        for (int k = 0; k < 4; ++k) {
            const int bx = 8 * (k & 1), by = 8 * (k >> 1);
            Fetch(forwardRef.y, forwardRef.yPitch, x + bx, y + by, f[k], area + by * 16 + bx, 16, 8, rounding);
            Fetch(backwardRef.y, backwardRef.yPitch, x + bx, y + by, b[k], area + 256 + by * 16 + bx, 16, 8, rounding);
        }
        // The mean replaces the forward prediction at the start of area, from where the blocks are
        // copied out.
        ippiAverage_8u(area + 256, 16, area, 16, 16, 16);
        for (int k = 0; k < 4; ++k) {
            const int bx = 8 * (k & 1), by = 8 * (k >> 1);
            uint8_t* d = oy + by * out.yPitch + bx;
            ippiCopy_H263_8u(area + by * 16 + bx, 16, d, out.yPitch, 8, 8);
            if (cbp & (0x20 >> k)) {
                if (H263DecodeInterBlock(s, block, quant) != H263_OK)
                    return H263_DAMAGED;
                ippiAddResidual8x8_H263_8u(block, d, out.yPitch);
            }
        }
        for (int k = 0; k < 2; ++k) {
            Fetch(fC[k], fCp[k], x / 2, y / 2, fc, area, 8, 8, rounding);
            Fetch(bC[k], bCp[k], x / 2, y / 2, bc, area + 64, 8, 8, rounding);
            ippiAverage_8u(area + 64, 8, area, 8, 8, 8);
            ippiCopy_H263_8u(area, 8, oc[k], ocp[k], 8, 8);
            if (cbp & (2 >> k)) {
                if (H263DecodeInterBlock(s, block, chromaQuant) != H263_OK)
                    return H263_DAMAGED;
                ippiAddResidual8x8_H263_8u(block, oc[k], ocp[k]);
            }
        }
        if (!coded)
            fwdRow[column] = bwdRow[column] = H263Vector{};
        return H263_OK;
    };

    auto startSegment = [&](bool header) {
        // A segment header can change s.quant, so the chroma step derived from it is renewed
        // before the next macroblock.
        chromaQuant = H263ChromaQuantOf(s, s.quant);
        if (header && s.options.aic)
            H263ResetIntraPredictors(s);
    };
    const int result = WalkGobs(w, decodeMb, startSegment);
    // With trd 0 the picture is still decoded, using zero direct vectors, but is reported as
    // damaged.
    return result == H263_OK && sameInstant ? H263_DAMAGED : result;
}

} // namespace UMC
