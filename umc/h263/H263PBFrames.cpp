/*
 * Decodes and rebuilds the B macroblock that is coded together with a P macroblock, in both the
 * plain and the improved syntax. The mode read by H263DecodeMODB steers the rest: -1 and 7 predict
 * from both directions, 8 copies the P macroblock and 9 predicts forward with one vector.
 * H263BPart carries mode, block pattern and vectors from step to step: vectors are derived first,
 * then clipped, then used for reconstruction. Reconstruction reads pixels of the current P
 * picture, so that macroblock must be finished before its B part is built.
 */
#include "umc/h263/H263PBFrames.h"

#include <algorithm>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/h263/H263Bitstream.h"

namespace UMC {

namespace {

// Folds a vector sum back into range with a single step of 64, so the input may overshoot by one
// period at most. In the narrow range 35 becomes -29 and -40 becomes 24; in the wide range 70
// becomes 6.
inline int16_t Wrap(int v, bool wide)
{
    const int low = wide ? -63 : -32, high = wide ? 63 : 31;
    if (v < low)
        v += 64;
    else if (v > high)
        v -= 64;
    return static_cast<int16_t>(v);
}

// Division truncating toward zero, as H.263 divides.
inline int16_t Scale(int num, int v, int den) { return static_cast<int16_t>((num * v) / den); }

// Predicts a w x h block at (x, y) from a vector in half-pixel units. The arithmetic shift floors
// and the low bit is the half-pixel flag, so -3 gives whole offset -2 plus a half, which is -1.5.
// Nothing is bounded here; the vector must have been clipped beforehand.
void Fetch(const uint8_t* plane, int pitch, int x, int y, H263Vector v, uint8_t* dst, int dstPitch, int w, int h)
{
    const uint8_t* src = plane + (y + (v.y >> 1)) * pitch + x + (v.x >> 1);
    ippiCopyHalfpel_H263_8u(src, pitch, dst, dstPitch, w, h, ((v.y & 1) << 1) | (v.x & 1), 0);
}

// Averages the part of an n x n block (at bx, by of an N-sample macroblock) that the
// backward vector keeps inside the P macroblock.
void AverageBackward(const uint8_t* pMb, int pPitch, uint8_t* pred, int predPitch, int bx, int by, int n, int N,
                     H263Vector v)
{
    // First and last usable samples follow from the vector, half-pixel neighbour included. With
    // v.x = -3, bx = 0, n = 8 and N = 16, left is 2 and width 6: column 2 reads samples 0 and 1.
    // With v.x = 3 and bx = 8, left is 0 and width 6, so column 13 reads samples 14 and 15.
    const int left = std::max(0, ((1 - v.x) >> 1) - bx), top = std::max(0, ((1 - v.y) >> 1) - by);
    const int width = std::min(N - ((v.x + 1) >> 1) - bx, n) - left;
    const int height = std::min(N - ((v.y + 1) >> 1) - by, n) - top;
    // A vector pointing wholly outside leaves no overlap, and the block stays purely forward
    // predicted.
    if (width <= 0 || height <= 0)
        return;
    uint8_t tmp[16 * 16];
    const uint8_t* src = pMb + (by + top + (v.y >> 1)) * pPitch + bx + left + (v.x >> 1);
    ippiCopyHalfpel_8u(src, pPitch, tmp, 16, width, height, ((v.y & 1) << 1) | (v.x & 1), 0);
    ippiAverage_8u(tmp, 16, pred + (by + top) * predPitch + bx + left, predPitch, width, height);
}

} // namespace

// Matches a prefix code against five peeked bits, then skips just the length of the code found: 0,
// 10, 110, 1110, or 1111 plus one bit. In the last form that extra bit tells whether a block
// pattern follows. Every bit pattern matches some branch, so there is no error result.
void H263DecodeMODB_ImprovedPB(H263DecoderState& s, int* mode, bool* cbpbPresent, bool* mvdbPresent)
{
    const uint32_t w = H263PeekBits(s, 5);
    if (!(w & 0x10)) {
        *mode = 7, *cbpbPresent = false, *mvdbPresent = false;
        H263SkipBits(s, 1);
    } else if ((w >> 3) == 2) {
        *mode = 7, *cbpbPresent = true, *mvdbPresent = false;
        H263SkipBits(s, 2);
    } else if ((w >> 2) == 6) {
        *mode = 9, *cbpbPresent = false, *mvdbPresent = true;
        H263SkipBits(s, 3);
    } else if ((w >> 1) == 14) {
        *mode = 9, *cbpbPresent = true, *mvdbPresent = true;
        H263SkipBits(s, 4);
    } else {
        *mode = 8, *cbpbPresent = (w & 1) != 0, *mvdbPresent = false;
        H263SkipBits(s, 5);
    }
}

// In the plain syntax the code is 0 for neither field, 10 for a vector difference alone and 11 for
// difference and pattern. The six pattern bits are read right here, ahead of the vector difference
// that H263DerivePBVectors reads, so the call order follows the bitstream.
int H263DecodeMODB(H263DecoderState& s, H263BPart& b)
{
    bool cbpbPresent = false;
    if (s.pictureType == H263_PB) {
        b.mode = -1;
        if (!H263GetBit(s)) {
            b.mvdb = false;
        } else {
            b.mvdb = true;
            cbpbPresent = H263GetBit(s) != 0;
        }
    } else {
        H263DecodeMODB_ImprovedPB(s, &b.mode, &cbpbPresent, &b.mvdb);
    }
    b.cbpb = cbpbPresent ? static_cast<int>(H263GetBits(s, 6)) : 0;
    return H263_OK;
}

// Reads the optional vector difference, then fills the forward and, except in mode 9, the backward
// vectors from the P vectors p[0..count). A failed read does not stop the derivation; its status
// is handed back at the end.
int H263DerivePBVectors(H263DecoderState& s, const H263Vector* p, H263Vector* forward, int count, int trb, int trd,
                        bool mvdb, int mode, H263Vector& forwardPredictor, H263Vector* backward)
{
    int dx = 0, dy = 0, status = H263_OK;
    if (mvdb) {
        if (s.options.umv)
            status = H263DecodeMVDRvlc(s, &dx, &dy);
        else
            status = H263DecodeMVD(s, &dx, &dy);
    }
    // Two separate fields decide: s.options.umv turns wrapping off, while s.umv picks the wide
    // range when wrapping is on.
    const bool wide = s.umv != 0, wrap = !s.options.umv;
    if (trd == 0) {
        // Two pictures at one instant: no vectors to scale.
        for (int i = 0; i < 4; ++i)
            forward[i] = backward[i] = H263Vector{};
        return status;
    }
    // Forward-only prediction does not scale the P vector: the difference is added to a running
    // predictor, which is then replaced by the result for the next such macroblock. The backward
    // array is left untouched, so it must not be read in this mode.
    if (mode == 9) {
        int x = forwardPredictor.x + dx, y = forwardPredictor.y + dy;
        forward[0] = wrap ? H263Vector{Wrap(x, wide), Wrap(y, wide)}
                          : H263Vector{static_cast<int16_t>(std::clamp(x, -4096, 4096)),
                                       static_cast<int16_t>(std::clamp(y, -4096, 4096))};
        forward[1] = forward[2] = forward[3] = forward[0];
        forwardPredictor = forward[0];
        return status;
    }
    for (int i = 0; i < count; ++i) {
        // With trb 1, trd 3 and a P component of 9, forward is 3 and backward is -6.
        H263Vector f{Scale(trb, p[i].x, trd), Scale(trb, p[i].y, trd)};
        H263Vector bw{Scale(trb - trd, p[i].x, trd), Scale(trb - trd, p[i].y, trd)};
        if (mode == -1) {
            int fx = f.x + dx, fy = f.y + dy;
            if (wrap) {
                fx = Wrap(fx, wide);
                fy = Wrap(fy, wide);
            }
            f = {static_cast<int16_t>(fx), static_cast<int16_t>(fy)};
            // Each axis is handled by itself. With a difference of 2 in the example above, forward
            // becomes 5 and backward 5 - 9 = -4. Without a difference the scaled value must stay,
            // as truncation can make it differ: for a P component of 5 it is -3, while 1 - 5 would
            // give -4.
            if (dx != 0)
                bw.x = static_cast<int16_t>(f.x - p[i].x);
            if (dy != 0)
                bw.y = static_cast<int16_t>(f.y - p[i].y);
        }
        forward[i] = f;
        backward[i] = bw;
    }
    // With one P vector the remaining entries repeat the first, so later code may index all four
    // blocks.
    for (int i = count; i < 4; ++i) {
        forward[i] = forward[0];
        backward[i] = backward[0];
    }
    return status;
}

// Limits the derived vectors to the reference windows and derives the chroma vectors from the
// already clipped luma ones, so it has to run between H263DerivePBVectors and
// H263ReconstructBMacroblock. Mode 8 uses no vectors and returns at once; mode 9 skips the
// backward ones, which were never set.
void H263ClipPBVectors(H263BPart& b, int count, const H263Window& luma, const H263Window& chroma, int x, int y)
{
    if (b.mode == 8)
        return;
    if (count == 1) {
        b.forward[0] = H263ClipMV(b.forward[0], luma, x, y, 16);
        b.forward[1] = b.forward[2] = b.forward[3] = b.forward[0];
        b.forwardChroma = H263ChromaMV(b.forward[0]);
        if (b.mode != 9) {
            b.backward[0] = H263ClipMV(b.backward[0], luma, x, y, 16);
            b.backward[1] = b.backward[2] = b.backward[3] = b.backward[0];
            b.backwardChroma = H263ChromaMV(b.backward[0]);
        }
    } else {
        H263Vector f[4], bw[4];
        H263ClipMV4(b.forward, f, luma, x, y);
        std::copy(f, f + 4, b.forward);
        if (b.mode == 9) {
            b.forwardChroma = H263ChromaMV(b.forward[0]);
        } else {
            H263ClipMV4(b.backward, bw, luma, x, y);
            std::copy(bw, bw + 4, b.backward);
            b.backwardChroma = H263ClipMV(H263ChromaMV4(b.backward), chroma, x / 2, y / 2, 8);
            b.forwardChroma = H263ChromaMV4(b.forward);
        }
    }
    b.forwardChroma = H263ClipMV(b.forwardChroma, chroma, x / 2, y / 2, 8);
}

// Writes the B macroblock into target from ref (forward prediction) and cur (the P macroblock at
// the same position). The residual holds 64 values per block at fixed offsets, Y0 to Y3 then Cb
// and Cr, so an uncoded block still occupies its place.
void H263ReconstructBMacroblock(const H263DecoderState& s, const H263BPart& b, bool fourVectors,
                                const H263Frame& ref, const H263Frame& cur, H263Frame& target, int row, int column,
                                const int16_t* residual)
{
    (void)s;
    const int x = 16 * column, y = 16 * row;
    uint8_t* ty = target.y + y * target.yPitch + x;
    uint8_t* tc[2] = {target.cb + (y / 2) * target.cbPitch + x / 2, target.cr + (y / 2) * target.crPitch + x / 2};
    const int tcPitch[2] = {target.cbPitch, target.crPitch};
    const uint8_t* refC[2] = {ref.cb, ref.cr};
    const int refCPitch[2] = {ref.cbPitch, ref.crPitch};
    const uint8_t* pY = cur.y + y * cur.yPitch + x;
    const uint8_t* pC[2] = {cur.cb + (y / 2) * cur.cbPitch + x / 2, cur.cr + (y / 2) * cur.crPitch + x / 2};
    const int pCPitch[2] = {cur.cbPitch, cur.crPitch};

    if (b.mode == 9) {
        // Mask 0x3C covers the four luma bits. With none set, one 16 x 16 fetch does the work of
        // four 8 x 8 fetches with the same vector.
        if (!(b.cbpb & 0x3C)) {
            Fetch(ref.y, ref.yPitch, x, y, b.forward[0], ty, target.yPitch, 16, 16);
        } else {
            for (int k = 0; k < 4; ++k) {
                uint8_t* d = ty + 8 * (k >> 1) * target.yPitch + 8 * (k & 1);
                Fetch(ref.y, ref.yPitch, x + 8 * (k & 1), y + 8 * (k >> 1), b.forward[0], d, target.yPitch, 8, 8);
                if (b.cbpb & (0x20 >> k))
                    ippiAddResidual8x8_H263_8u(residual + 64 * k, d, target.yPitch);
            }
        }
        for (int k = 0; k < 2; ++k) {
            Fetch(refC[k], refCPitch[k], x / 2, y / 2, b.forwardChroma, tc[k], tcPitch[k], 8, 8);
            // The pattern bit is 2 for Cb and 1 for Cr.
            if (b.cbpb & (2 >> k))
                ippiAddResidual8x8_H263_8u(residual + 64 * (4 + k), tc[k], tcPitch[k]);
        }
        return;
    }
    if (b.mode == 8) {
        for (int k = 0; k < 4; ++k) {
            const int off = 8 * (k >> 1), offx = 8 * (k & 1);
            uint8_t* d = ty + off * target.yPitch + offx;
            ippiCopy_H263_8u(pY + off * cur.yPitch + offx, cur.yPitch, d, target.yPitch, 8, 8);
            if (b.cbpb & (0x20 >> k))
                ippiAddResidual8x8_H263_8u(residual + 64 * k, d, target.yPitch);
        }
        for (int k = 0; k < 2; ++k) {
            ippiCopy_H263_8u(pC[k], pCPitch[k], tc[k], tcPitch[k], 8, 8);
            if (b.cbpb & (2 >> k))
                ippiAddResidual8x8_H263_8u(residual + 64 * (4 + k), tc[k], tcPitch[k]);
        }
        return;
    }
    // Bidirectional: the forward prediction, averaged with the P macroblock where the
    // backward vector stays inside it.
    alignas(16) uint8_t pred[384];
    uint8_t* predC[2] = {pred + 256, pred + 320};
    if (!fourVectors) {
        Fetch(ref.y, ref.yPitch, x, y, b.forward[0], pred, 16, 16, 16);
    } else {
        for (int k = 0; k < 4; ++k)
            Fetch(ref.y, ref.yPitch, x + 8 * (k & 1), y + 8 * (k >> 1), b.forward[k],
                  pred + 8 * (k >> 1) * 16 + 8 * (k & 1), 16, 8, 8);
    }
    for (int k = 0; k < 2; ++k)
        Fetch(refC[k], refCPitch[k], x / 2, y / 2, b.forwardChroma, predC[k], 8, 8, 8);
    // Luma blocks are averaged one by one but bounded by the whole 16-sample macroblock, so a
    // block's backward vector may reach into its neighbours within it.
    for (int k = 0; k < 4; ++k)
        AverageBackward(pY, cur.yPitch, pred, 16, 8 * (k & 1), 8 * (k >> 1), 8, 16,
                        fourVectors ? b.backward[k] : b.backward[0]);
    for (int k = 0; k < 2; ++k)
        AverageBackward(pC[k], pCPitch[k], predC[k], 8, 0, 0, 8, 8, b.backwardChroma);
    // Residuals go on only after averaging; added earlier, they would be halved wherever the
    // backward prediction overlaps.
    for (int k = 0; k < 4; ++k) {
        const int off = 8 * (k >> 1), offx = 8 * (k & 1);
        uint8_t* d = ty + off * target.yPitch + offx;
        ippiCopy_H263_8u(pred + off * 16 + offx, 16, d, target.yPitch, 8, 8);
        if (b.cbpb & (0x20 >> k))
            ippiAddResidual8x8_H263_8u(residual + 64 * k, d, target.yPitch);
    }
    for (int k = 0; k < 2; ++k) {
        ippiCopy_H263_8u(predC[k], 8, tc[k], tcPitch[k], 8, 8);
        if (b.cbpb & (2 >> k))
            ippiAddResidual8x8_H263_8u(residual + 64 * (4 + k), tc[k], tcPitch[k]);
    }
}

} // namespace UMC
