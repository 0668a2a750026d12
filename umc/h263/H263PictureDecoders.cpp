// I and P picture decoding: the GOB loop with its resynchronisation and concealment, and
// the macroblock layers of both picture types.
#include <algorithm>
#include <cstring>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263MacroblockTools.h"
#include "umc/h263/H263GobWalk.h"
#include "umc/h263/H263PBFrames.h"
#include "umc/h263/H263Picture.h"

namespace UMC {

namespace {

// Entries 0 to 3 are the luma blocks in raster order, 4 is Cb and 5 is Cr. Coded block patterns
// use the same order, so one index serves for both.
struct BlockTargets {
    uint8_t* dst[6];
    int pitch[6];
};

BlockTargets Targets(H263Frame& f, int row, int column)
{
    // Chroma steps by 8 where luma steps by 16: row 1, column 2 gives luma offset 16 * yPitch + 32
    // and Cb offset 8 * cbPitch + 16.
    uint8_t* y = f.y + 16 * row * f.yPitch + 16 * column;
    return {{y, y + 8, y + 8 * f.yPitch, y + 8 * f.yPitch + 8, f.cb + 8 * row * f.cbPitch + 8 * column,
             f.cr + 8 * row * f.crPitch + 8 * column},
            {f.yPitch, f.yPitch, f.yPitch, f.yPitch, f.cbPitch, f.crPitch}};
}

int DecodeIntraMacroblock(H263DecoderState& s, H263Frame& f, int row, int column, int cbp, int quant, int chromaQuant,
                          int intraMode)
{
    const BlockTargets t = Targets(f, row, column);
    if (s.options.aic)
        return H263DecodeAdvancedIntraBlocks(s, column, cbp, quant, chromaQuant, intraMode, t.dst, t.pitch);
    return H263DecodeIntraBlocks(s, cbp, quant, chromaQuant, t.dst, t.pitch);
}

// Half-sample prediction of a block of n x n from a frame plane.
inline void Predict(const uint8_t* plane, int pitch, int x, int y, H263Vector v, uint8_t* dst, int dstPitch, int n,
                    int rounding)
{
    // The shift rounds down and the low bit keeps the half sample, so negative vectors work: v.x =
    // -3 gives offset -2 and half flag 1, which is -1.5 samples. The vertical flag goes into bit
    // 1, the horizontal into bit 0. Nothing here checks the source position, so the vector must
    // have been clipped before.
    const uint8_t* src = plane + (y + (v.y >> 1)) * pitch + x + (v.x >> 1);
    ippiCopyHalfpel_H263_8u(src, pitch, dst, dstPitch, n, n, ((v.y & 1) << 1) | (v.x & 1), rounding);
}

} // namespace

// Hands WalkGobs two callbacks: startGob sets the chroma quantiser of a segment, decodeMb reads
// and reconstructs a macroblock at once. Unlike in P pictures with overlapped compensation, no
// macroblock waits for its neighbour.
int H263DecodeIPicture(H263DecoderState& s)
{
    Walk w{s, s.current, s.reference};
    int chromaQuant = 0;
    auto startGob = [&](bool header) { chromaQuant = H263StartSegment(s, header); };
    auto decodeMb = [&](int row, int column, int&) {
        int type = 0, cbpc = 0;
        // Stuffing carries no macroblock and is read past. The exhaustion test ends the loop when
        // the data runs out in stuffing, and the check after it reports that as damage.
        do {
            if (H263DecodeMCBPC_I(s, &type, &cbpc) != H263_OK)
                return H263_DAMAGED;
        } while (type == kH263Stuffing && !H263Exhausted(s));
        if (type == kH263Stuffing)
            return H263_DAMAGED;
        const int intraMode = s.options.aic ? H263DecodeIntraMode(s) : 0;
        int cbpy = 0;
        if (H263DecodeCBPY(s, &cbpy) != H263_OK)
            return H263_DAMAGED;
        if (type == 4)
            chromaQuant = H263DecodeDQUANT(s);
        const int quant = s.quant;
        if (DecodeIntraMacroblock(s, s.current, row, column, cbpy * 4 + cbpc, quant, chromaQuant, intraMode) != H263_OK)
            return H263_DAMAGED;
        if (s.options.deblocking)
            H263DeblockInnerEdge(Targets(s.current, row, column).dst[0], s.current.yPitch, quant);
        H263MacroblockInfo& mb = s.mbInfo[static_cast<size_t>(row * s.mbWidth + column)];
        mb.quant = static_cast<uint8_t>(quant);
        // Type 3 is stored as 0x83 and type 4 as 0x84. The zero vectors below replace those an
        // earlier picture left in the record.
        mb.mode = static_cast<uint8_t>(type | 0x80);
        mb.mv[0] = mb.mv[1] = mb.mv[2] = mb.mv[3] = H263Vector{};
        return H263_OK;
    };
    const int result = WalkGobs(w, decodeMb, startGob);
    if (result == H263_OK && s.options.deblocking)
        H263DeblockIntraPicture(s, s.current);
    return result;
}

// Decodes a P picture or both parts of a PB picture, predicting from ref. With overlapped
// compensation the luma of an inter macroblock depends on its right neighbour's vectors, so it is
// parked in pending and finished one macroblock later, while its chroma is written at once.
// Without it nothing is parked.
int H263DecodePPicture(H263DecoderState& s, const H263Frame& ref)
{
    H263Frame& cur = s.current;
    Walk w{s, cur, s.reference};
    const bool pb = s.pictureType == H263_PB || s.pictureType == H263_IMPROVED_PB;
    if (pb && !s.bFrame.Usable())
        return H263_FAIL;
    if (pb)
        w.alsoInto = &s.bFrame;
    // PB pictures: temporal distances of the B part.
    int trd = 0;
    const int trb = static_cast<int>(s.trb);
    if (pb) {
        // The temporal reference wraps at 256, or at 1024 with a custom picture clock: tr 3 after
        // prevTr 250 gives -247, and adding 256 makes the distance 9.
        trd = s.tr - static_cast<int>(s.prevTr);
        if (trd < 0)
            trd += s.customPcf ? 1024 : 256;
    }
    // A zero distance does not stop the walk; at the end it turns an otherwise good result into
    // H263_DAMAGED.
    bool pbDamaged = pb && trd == 0;
    int bQuant = 0, bChromaQuant = 0;
    auto setBQuant = [&]() {
        // Scales the P quantiser by (5 + dbquant) / 4 and holds it to 1..31: quant 10 with dbquant
        // 2 gives 70 >> 2 = 17, quant 31 with dbquant 3 gives 62, cut to 31. It must run again
        // whenever s.quant changes.
        bQuant = std::min(31, ((static_cast<int>(s.dbquant) + 5) * s.quant) >> 2);
        bQuant = std::max(bQuant, 1);
        bChromaQuant = H263ChromaQuantOf(s, bQuant);
    };
    H263Vector forwardPredictor{};
    alignas(16) int16_t bResidual[6 * 64];
    // Deblocking permits four vectors too but does not bring overlapped compensation, hence two
    // flags.
    const bool fourAllowed = s.advancedPrediction || s.options.ap || s.options.deblocking;
    const bool obmc = s.advancedPrediction || s.options.ap;
    const int rounding = static_cast<int>(s.roundingType);
    // Vectors may reach one macroblock beyond the picture on each side: for 11 by 9 macroblocks
    // the luma window starts at -16 and spans 208 by 176. Chroma has half of that.
    const H263Window luma{-16, -16, 16 * s.mbWidth + 32, 16 * s.mbHeight + 32};
    const H263Window chroma{-8, -8, 8 * s.mbWidth + 16, 8 * s.mbHeight + 16};
    alignas(16) int16_t residual[6 * 64];
    alignas(16) int16_t block[64];
    // The macroblock whose luma waits for its right neighbour's vectors.
    struct Pending {
        bool active = false;
        int row = 0, column = 0;
        H263Vector mv[4];
        int cbpy = 0;
        bool notCoded = false;
        bool fourVectors = false;
        H263BPart b;
        // Kept apart from the outer bResidual, which an intra macroblock fills with its own B
        // coefficients while this one still waits. The waiting luma residual stays in the shared
        // residual buffer.
        alignas(16) int16_t bResidual[6 * 64];
    } pending;
    int chromaQuant = 0;

    // Completes the waiting macroblock: overlapped luma with its residual, the inner edge filter,
    // then the B macroblock, which needs the finished P samples. The right neighbour's mode and
    // vectors must be in mbInfo by then, except in the last column. Does nothing when none waits.
    auto finishPending = [&]() {
        if (!pending.active)
            return;
        pending.active = false;
        const int r = pending.row, c = pending.column;
        const H263MacroblockInfo* mb = &s.mbInfo[static_cast<size_t>(r * s.mbWidth + c)];
        H263OverlappedMC(s, mb, pending.mv, c, r, luma, ref.y + 16 * r * ref.yPitch + 16 * c, ref.yPitch,
                         cur.y + 16 * r * cur.yPitch + 16 * c, cur.yPitch, pending.cbpy, residual);
        // A not-coded macroblock is left out; its record's quant was not written for this picture.
        if (s.options.deblocking && mb->mode != 0xFF)
            H263DeblockInnerEdge(cur.y + 16 * r * cur.yPitch + 16 * c, cur.yPitch, mb->quant);
        if (!pb)
            return;
        if (pending.notCoded) {
            // The B half of a not-coded macroblock: the P macroblock averaged with the
            // co-located reference.
            const int x = 16 * c, y = 16 * r;
            ippiCopy_H263_8u(cur.y + y * cur.yPitch + x, cur.yPitch, s.bFrame.y + y * s.bFrame.yPitch + x,
                             s.bFrame.yPitch, 16, 16);
            ippiAverage_8u(ref.y + y * ref.yPitch + x, ref.yPitch, s.bFrame.y + y * s.bFrame.yPitch + x,
                           s.bFrame.yPitch, 16, 16);
            const uint8_t* pc[2] = {cur.cb, cur.cr};
            const uint8_t* rc[2] = {ref.cb, ref.cr};
            uint8_t* bc[2] = {s.bFrame.cb, s.bFrame.cr};
            const int cp[2] = {cur.cbPitch, cur.crPitch}, rp[2] = {ref.cbPitch, ref.crPitch},
                      bp[2] = {s.bFrame.cbPitch, s.bFrame.crPitch};
            for (int k = 0; k < 2; ++k) {
                uint8_t* d = bc[k] + (y / 2) * bp[k] + x / 2;
                ippiCopy_H263_8u(pc[k] + (y / 2) * cp[k] + x / 2, cp[k], d, bp[k], 8, 8);
                ippiAverage_8u(rc[k] + (y / 2) * rp[k] + x / 2, rp[k], d, bp[k], 8, 8);
            }
            return;
        }
        H263ReconstructBMacroblock(s, pending.b, pending.fourVectors, ref, cur, s.bFrame, r, c, pending.bResidual);
    };
    auto startGob = [&](bool header) {
        if (pending.active) {
            // A slice ends mid-row: the next slice's vectors are not the waiting one's
            // neighbours.
            const size_t next = static_cast<size_t>(pending.row * s.mbWidth + pending.column + 1);
            // The index stays in the same row, because a macroblock in the last column is finished
            // at once. Decoding that next macroblock later overwrites the mode set here.
            if (next < s.mbInfo.size())
                s.mbInfo[next].mode = 0x83;
            finishPending();
        }
        chromaQuant = H263ChromaQuantOf(s, s.quant);
        if (pb)
            setBQuant();
        // Without a header the segment continues from the one before, so the predictors stay
        // valid.
        if (header && s.options.aic)
            H263ResetIntraPredictors(s);
    };
    // Reads one macroblock and reconstructs it or parks its luma. The reads follow the stream's
    // order, so they cannot be rearranged. The macroblock's record is filled before finishPending
    // runs, because the left macroblock looks up its right-hand vectors there.
    auto decodeOne = [&](int row, int column) {
        H263MacroblockInfo& mb = s.mbInfo[static_cast<size_t>(row * s.mbWidth + column)];
        const int x = 16 * column, y = 16 * row;
        int type = 0, cbpc = 0;
        bool coded = false;
        // After stuffing comes a new coded flag, not a type, so the loop restarts at the flag. A
        // set flag means not coded.
        for (;;) {
            if (H263Exhausted(s))
                return H263_DAMAGED;
            if (H263GetBit(s)) {
                coded = false;
                break;
            }
            if (H263DecodeMCBPC_P(s, &type, &cbpc) != H263_OK)
                return H263_DAMAGED;
            if (type != kH263Stuffing) {
                coded = true;
                break;
            }
        }
        const BlockTargets t = Targets(cur, row, column);
        if (!coded) {
            mb.mode = 0xFF;
            mb.mv[0] = mb.mv[1] = mb.mv[2] = mb.mv[3] = H263Vector{};
            if (s.options.aic)
                H263ResetIntraPredictorColumn(s, column);
            forwardPredictor = H263Vector{};
            if (!obmc) {
                ippiCopy_H263_8u(ref.y + y * ref.yPitch + x, ref.yPitch, t.dst[0], cur.yPitch, 16, 16);
                ippiCopy_H263_8u(ref.cb + (y / 2) * ref.cbPitch + x / 2, ref.cbPitch, t.dst[4], cur.cbPitch, 8, 8);
                ippiCopy_H263_8u(ref.cr + (y / 2) * ref.crPitch + x / 2, ref.crPitch, t.dst[5], cur.crPitch, 8, 8);
                // Here the P macroblock equals the reference, so averaging the two would only give
                // the reference again. With overlapped compensation neighbouring vectors can alter
                // the luma, hence the averaging in finishPending.
                if (pb)
                    H263CopyMacroblocks(ref, s.bFrame, s.mbWidth, row, column, 1);
                return H263_OK;
            }
            finishPending();
            ippiCopy_H263_8u(ref.cb + (y / 2) * ref.cbPitch + x / 2, ref.cbPitch, t.dst[4], cur.cbPitch, 8, 8);
            ippiCopy_H263_8u(ref.cr + (y / 2) * ref.crPitch + x / 2, ref.crPitch, t.dst[5], cur.crPitch, 8, 8);
            pending.active = true;
            pending.row = row;
            pending.column = column;
            pending.mv[0] = pending.mv[1] = pending.mv[2] = pending.mv[3] = H263Vector{};
            // Zero keeps what an earlier macroblock left in the residual buffer out of this one.
            pending.cbpy = 0;
            pending.notCoded = true;
            if (column == s.mbWidth - 1)
                finishPending();
            return H263_OK;
        }
        // Types 3 and 4 are intra, 2 and 5 have four vectors, and 1, 4 and 5 carry a quantiser
        // change; the tests below rely on this numbering.
        const bool intra = type == 3 || type == 4;
        mb.mode = static_cast<uint8_t>(type);
        const int intraMode = (s.options.aic && intra) ? H263DecodeIntraMode(s) : 0;
        H263BPart bPart;
        if (pb) {
            H263DecodeMODB(s, bPart);
            if (s.pictureType == H263_IMPROVED_PB && (!bPart.mvdb || column == 0))
                forwardPredictor = H263Vector{};
        }
        int cbpy = 0;
        if (s.options.aiv && cbpc == 3) {
            if (H263DecodeCBPY(s, &cbpy) != H263_OK)
                return H263_DAMAGED;
        } else if (H263DecodeCBPYInter(s, &cbpy, type) != H263_OK) {
            return H263_DAMAGED;
        }
        if (type == 1 || type == 4 || type == 5) {
            chromaQuant = H263DecodeDQUANT(s);
            if (pb)
                setBQuant();
        }
        const int quant = s.quant;
        mb.quant = static_cast<uint8_t>(quant);
        // Six bits, luma first: cbpy 5 and cbpc 2 give 22, binary 010110, so blocks 1, 3 and 4
        // have coefficients.
        const int cbp = cbpy * 4 + cbpc;

        // B vectors of PB pictures from the P vectors (count 1 or 4).
        auto deriveB = [&](int count) -> int {
            if (bPart.mode == 8)
                return H263_OK;
            H263Vector f[4], bw[4];
            const int st = H263DerivePBVectors(s, mb.mv, f, count, trb, trd, bPart.mvdb, bPart.mode, forwardPredictor, bw);
            std::copy(f, f + 4, bPart.forward);
            std::copy(bw, bw + 4, bPart.backward);
            H263ClipPBVectors(bPart, count, luma, chroma, x, y);
            return st;
        };

        if (intra) {
            mb.mv[0] = mb.mv[1] = mb.mv[2] = mb.mv[3] = H263Vector{};
            // In these cases an intra macroblock still carries a vector, which its B part uses. It
            // stays in the record, and the mode goes without the 0x80 mark.
            const bool withMvd = pb && (s.pictureType == H263_PB || bPart.mode == 7);
            if (withMvd) {
                if (H263PredictMV(s, &mb, w.segmentStart, row, column, true) != H263_OK)
                    return H263_DAMAGED;
                mb.mv[1] = mb.mv[2] = mb.mv[3] = mb.mv[0];
            } else if (fourAllowed) {
                mb.mode |= 0x80;
            }
            if (pb && deriveB(1) != H263_OK)
                return H263_DAMAGED;
            if (DecodeIntraMacroblock(s, cur, row, column, cbp, quant, chromaQuant, intraMode) != H263_OK)
                return H263_DAMAGED;
            if (pb) {
                if (H263DecodeInterBlocks(s, bResidual, bQuant, bChromaQuant, bPart.cbpb) != H263_OK)
                    return H263_DAMAGED;
                H263ReconstructBMacroblock(s, bPart, false, ref, cur, s.bFrame, row, column, bResidual);
            }
            // The left macroblock needs this one's record, not its samples, so it can wait until
            // here. If a read above fails, it is still pending and decodeMb gives up both.
            finishPending();
            if (s.options.deblocking)
                H263DeblockInnerEdge(t.dst[0], cur.yPitch, quant);
            return H263_OK;
        }

        if (s.options.aic)
            H263ResetIntraPredictorColumn(s, column);
        H263Vector mv[4];
        H263Vector cmv;
        if (type == 2 || type == 5) {
            if (H263PredictMV4(s, &mb, w.segmentStart, row, column) != H263_OK)
                return H263_DAMAGED;
            // Samples are fetched with the clipped copy in mv; mb.mv keeps the unclipped vectors,
            // from which deriveB works.
            H263ClipMV4(mb.mv, mv, luma, x, y);
            cmv = H263ClipMV(H263ChromaMV4(mb.mv), chroma, x / 2, y / 2, 8);
        } else {
            // Four-vector macroblocks come from encoders also without the modes that
            // allow them: predict from the neighbouring blocks and keep all four vectors
            // always (the same result whenever every macroblock has one vector).
            if (H263PredictMV(s, &mb, w.segmentStart, row, column, true) != H263_OK)
                return H263_DAMAGED;
            mv[0] = H263ClipMV(mb.mv[0], luma, x, y, 16);
            mv[1] = mv[2] = mv[3] = mv[0];
            cmv = H263ChromaMV(mv[0]);
            mb.mv[1] = mb.mv[2] = mb.mv[3] = mb.mv[0];
        }
        const bool fourVectors = type == 2 || type == 5;
        if (pb && deriveB(fourVectors ? 4 : 1) != H263_OK)
            return H263_DAMAGED;

        if (!obmc) {
            const bool oneVector = type == 0 || type == 1;
            // A single vector without luma residual needs just one 16 x 16 prediction. Otherwise
            // the loop goes block by block; with one vector all four entries of mv are equal, so
            // it serves both cases.
            if (oneVector && cbpy == 0) {
                Predict(ref.y, ref.yPitch, x, y, mv[0], t.dst[0], cur.yPitch, 16, rounding);
            } else {
                for (int b = 0; b < 4; ++b) {
                    const int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
                    if (cbp & (0x20 >> b)) {
                        if (H263DecodeInterBlock(s, block, quant) != H263_OK)
                            return H263_DAMAGED;
                        Predict(ref.y, ref.yPitch, bx, by, mv[b], t.dst[b], cur.yPitch, 8, rounding);
                        ippiAddResidual8x8_H263_8u(block, t.dst[b], cur.yPitch);
                    } else {
                        Predict(ref.y, ref.yPitch, bx, by, mv[b], t.dst[b], cur.yPitch, 8, rounding);
                    }
                }
            }
            for (int b = 4; b < 6; ++b) {
                const uint8_t* plane = b == 4 ? ref.cb : ref.cr;
                const int pitch = b == 4 ? ref.cbPitch : ref.crPitch;
                Predict(plane, pitch, x / 2, y / 2, cmv, t.dst[b], t.pitch[b], 8, rounding);
                if (cbp & (0x20 >> b)) {
                    if (H263DecodeInterBlock(s, block, chromaQuant) != H263_OK)
                        return H263_DAMAGED;
                    ippiAddResidual8x8_H263_8u(block, t.dst[b], t.pitch[b]);
                }
            }
            if (pb) {
                if (H263DecodeInterBlocks(s, bResidual, bQuant, bChromaQuant, bPart.cbpb) != H263_OK)
                    return H263_DAMAGED;
                H263ReconstructBMacroblock(s, bPart, fourVectors, ref, cur, s.bFrame, row, column, bResidual);
            }
            if (s.options.deblocking)
                H263DeblockInnerEdge(t.dst[0], cur.yPitch, quant);
            return H263_OK;
        }

        // Overlapped motion compensation: the left macroblock can be finished now.
        finishPending();
        // Reads all six blocks now, though the luma is used later, because the following data can
        // be reached only through them. This must come after finishPending, which still needs the
        // previous luma residual from the same buffer.
        if (H263DecodeInterBlocks(s, residual, quant, chromaQuant, cbp) != H263_OK)
            return H263_DAMAGED;
        if (pb && H263DecodeInterBlocks(s, pending.bResidual, bQuant, bChromaQuant, bPart.cbpb) != H263_OK)
            return H263_DAMAGED;
        for (int b = 4; b < 6; ++b) {
            const uint8_t* plane = b == 4 ? ref.cb : ref.cr;
            const int pitch = b == 4 ? ref.cbPitch : ref.crPitch;
            Predict(plane, pitch, x / 2, y / 2, cmv, t.dst[b], t.pitch[b], 8, rounding);
            if (cbp & (0x20 >> b))
                ippiAddResidual8x8_H263_8u(residual + 64 * b, t.dst[b], t.pitch[b]);
        }
        pending.active = true;
        pending.row = row;
        pending.column = column;
        std::copy(mv, mv + 4, pending.mv);
        pending.cbpy = cbpy;
        pending.notCoded = false;
        pending.fourVectors = fourVectors;
        pending.b = bPart;
        if (column == s.mbWidth - 1)
            finishPending();
        return H263_OK;
    };
    auto decodeMb = [&](int row, int column, int& concealFrom) {
        // Taken before decodeOne, which may finish the waiting macroblock or park a new one.
        const int pendingAt = pending.active ? pending.row * s.mbWidth + pending.column : -1;
        if (decodeOne(row, column) == H263_OK)
            return H263_OK;
        // The waiting macroblock is lost with this one.
        if (pendingAt >= 0)
            concealFrom = pendingAt;
        // Otherwise the next startGob or macroblock would finish a macroblock that is to be
        // concealed.
        pending.active = false;
        return H263_DAMAGED;
    };
    const int result = WalkGobs(w, decodeMb, startGob);
    if (result == H263_OK && s.options.deblocking)
        H263DeblockInterPicture(s, cur);
    if (result == H263_OK && pbDamaged)
        return H263_DAMAGED;
    return result;
}

} // namespace UMC
