// B-VOP decoding: forward, backward, interpolated and direct macroblocks, progressive
// and interlaced (field prediction and field direct mode).
#include <cstring>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/mpeg4/Mpeg4Predict.h"

namespace UMC {

namespace {

enum BType { B_DIRECT = 0, B_INTERPOLATED = 1, B_BACKWARD = 2, B_FORWARD = 3 };

// A zero divisor gives 0, so equal VOP times cannot stop the decoder. Otherwise the quotient is
// cut toward zero: -7 / 2 gives -3.
inline int64_t Div(int64_t a, int64_t b) { return b ? a / b : 0; }

struct DirectVectors {
    Mpeg4Vector fwd[4], bwd[4];
    bool four;
};

// Holds what carries over from one macroblock to the next within a single B-VOP: the running
// quantiser and the vector predictors. Decode drives the loop and recovers from errors, and
// DecodeMb handles one macroblock.
class BVopDecoder {
public:
    explicit BVopDecoder(Mpeg4DecoderState& s) : s(s) {}
    int Decode();

private:
    Mpeg4DecoderState& s;
    int result = MPEG4_OK;
    int quant = 0;
    // Predictors: progressive use [0]; interlaced: [0] top, [1] bottom.
    Mpeg4Vector fwdPred[2] = {}, bwdPred[2] = {};
    alignas(16) int16_t residual[6 * 64];
    // Second prediction of a bidirectional macroblock: 256 luma bytes, then 64 for each chroma
    // plane.
    alignas(16) uint8_t scratch[16 * 16 + 2 * 64];

    void ResetPredictors()
    {
        fwdPred[0] = fwdPred[1] = bwdPred[0] = bwdPred[1] = Mpeg4Vector{0, 0};
    }
    int DecodeMb(int mb);
    int FrameVector(Mpeg4Vector* pred, int fcode, Mpeg4Vector& out);
    int FieldVectors(Mpeg4Vector* pred, int fcode, Mpeg4Vector* out);
};

// Writes the decoded vector to both predictors, so a field-predicted macroblock that follows
// starts from it for either field. On failure the predictors stay as they were.
int BVopDecoder::FrameVector(Mpeg4Vector* pred, int fcode, Mpeg4Vector& out)
{
    Mpeg4Vector v = pred[0];
    if (Mpeg4DecodeMv(s, v, fcode) != MPEG4_OK)
        return MPEG4_ERROR;
    pred[0] = pred[1] = v;
    out = v;
    return MPEG4_OK;
}

int BVopDecoder::FieldVectors(Mpeg4Vector* pred, int fcode, Mpeg4Vector* out)
{
    for (int f = 0; f < 2; ++f) {
        // Predictors are kept in frame units while field vectors count field lines, so y is halved
        // toward zero here and doubled again below. A predictor of -5 becomes -2; if the decoded y
        // is -1, -2 is stored.
        Mpeg4Vector v{pred[f].x, static_cast<int16_t>(pred[f].y >= 0 ? pred[f].y >> 1 : -((-pred[f].y) >> 1))};
        if (Mpeg4DecodeMv(s, v, fcode) != MPEG4_OK)
            return MPEG4_ERROR;
        out[f] = v;
        pred[f] = Mpeg4Vector{v.x, static_cast<int16_t>(v.y * 2)};
    }
    return MPEG4_OK;
}

int BVopDecoder::DecodeMb(int mb)
{
    const int row = mb / s.mbColumns, col = mb % s.mbColumns;
    const Mpeg4MacroblockInfo& co = s.mbInfo[mb];
    const Mpeg4MbPlanes cur = Mpeg4PlanesAt(s.currentFrame, row, col);
    // When the co-located macroblock of the reference VOP was skipped, the stream holds no bits
    // for this one, so it is copied before anything is read.
    if (co.notCoded) {
        Mpeg4CopyMb(s.pastFrame, cur, row, col);
        return MPEG4_OK;
    }
    int type = B_DIRECT, cbpb = 0;
    bool modbOne = false;
    // A single 1 bit means direct mode with no vector difference and no residual, which the
    // defaults above already describe.
    if (Mpeg4ReadBit(s)) {
        modbOne = true;
    } else {
        const bool hasCbp = Mpeg4ReadBit(s) == 0;
        // The type is a prefix code told apart by its first set bit: 1 direct, 01 interpolated,
        // 001 backward, 0001 forward. Four zeros are no valid type.
        const uint32_t w = Mpeg4PeekBits(s, 4);
        if (w & 8) {
            type = B_DIRECT;
            Mpeg4SkipBits(s, 1);
        } else if (w & 4) {
            type = B_INTERPOLATED;
            Mpeg4SkipBits(s, 2);
        } else if (w & 2) {
            type = B_BACKWARD;
            Mpeg4SkipBits(s, 3);
        } else if (w & 1) {
            type = B_FORWARD;
            Mpeg4SkipBits(s, 4);
        } else {
            return MPEG4_ERROR;
        }
        if (hasCbp)
            cbpb = static_cast<int>(Mpeg4ReadBits(s, 6));
        // A 0 bit keeps the quantiser; after a 1 the next bit picks +2 or -2. From 10, the bits 1
        // and 0 give 8, and later macroblocks go on from there. Direct macroblocks carry no such
        // change.
        if (type != B_DIRECT && cbpb) {
            if (Mpeg4ReadBit(s))
                quant = Mpeg4ClampQuant(s, quant + (Mpeg4ReadBit(s) ? 2 : -2));
        }
    }
    int dctType = 0, fieldPred = 0, fwdRef[2] = {0, 1}, bwdRef[2] = {0, 1};
    if (s.interlaced) {
        if (cbpb)
            dctType = static_cast<int>(Mpeg4ReadBit(s));
        // The bits must be read in this order: the DCT type, the field prediction flag, both
        // forward field references, then both backward ones. Without reference bits the top field
        // refers to field 0 and the bottom field to field 1.
        if (type != B_DIRECT) {
            fieldPred = static_cast<int>(Mpeg4ReadBit(s));
            if (fieldPred) {
                if (type != B_BACKWARD) {
                    fwdRef[0] = static_cast<int>(Mpeg4ReadBit(s));
                    fwdRef[1] = static_cast<int>(Mpeg4ReadBit(s));
                }
                if (type != B_FORWARD) {
                    bwdRef[0] = static_cast<int>(Mpeg4ReadBit(s));
                    bwdRef[1] = static_cast<int>(Mpeg4ReadBit(s));
                }
            }
        }
    }
    const bool quarter = s.quarter_sample != 0;
    const Mpeg4MbPlanes back{scratch, scratch + 256, scratch + 256 + 64, 16, 8, 8};
    bool bidirectional = true;

    if (type == B_DIRECT) {
        int dx = 0, dy = 0;
        // The difference is read with fcode 1 and does not touch the predictors, so direct
        // macroblocks leave them as they are for the next coded vector.
        if (!modbOne && Mpeg4ReadMvDifference(s, 1, dx, dy) != MPEG4_OK)
            return MPEG4_ERROR;
        const int64_t trb = s.trb, trd = s.trd;
        if (s.interlaced && (co.fieldFlags & 1) && s.fieldVectors) {
            // Field direct mode.
            const int t = (co.fieldFlags >> 1) & 1, b = (co.fieldFlags >> 2) & 1;
            // Distances are counted in fields, so each is corrected by the parity of the field the
            // co-located vector points to and by which field comes first. With top_field_first and
            // both references to the top field, top is 0 and bottom is 1.
            int top = t, bottom = b - 1;
            if (s.top_field_first) {
                top = -t;
                bottom = 1 - b;
            }
            int64_t period = s.framePeriod > 0 ? s.framePeriod : 1; // never divide by a zero period
            auto R = [period](int64_t x) { return (x + (x >= 0 ? period >> 1 : -(period >> 1))) / period; };
            // With trb 1, trd 3, period 1 and corrections 0 and 1, trbF is {2, 3} and trdF is {6,
            // 7}. A bottom vector x of 14 then gives 14 * 3 / 7 = 6 forward and 14 * -4 / 7 = -8
            // backward.
            const int64_t trbF[2] = {2 * R(trb) + top, 2 * R(trb) + bottom};
            const int64_t trdF[2] = {2 * R(trd) + top, 2 * R(trd) + bottom};
            Mpeg4Vector fwdV[2], bwdV[2];
            for (int f = 0; f < 2; ++f) {
                const Mpeg4Vector V = s.fieldVectors[2 * mb + f];
                const int64_t TRB = trbF[f], TRD = trdF[f] ? trdF[f] : 1;
                // Field vectors scale like frame vectors, all components in field units.
                const int64_t fx = Div(V.x * TRB, TRD) + dx;
                const int64_t bx = dx ? fx - V.x : Div(V.x * (TRB - TRD), TRD);
                const int64_t fy = Div(V.y * TRB, TRD) + dy;
                const int64_t by = dy ? fy - V.y : Div(V.y * (TRB - TRD), TRD);
                fwdV[f] = {static_cast<int16_t>(fx), static_cast<int16_t>(fy)};
                bwdV[f] = {static_cast<int16_t>(bx), static_cast<int16_t>(by)};
            }
            const int fr[2] = {t, b};
            // Each backward field is taken from the field of the same parity, while the forward
            // fields follow the co-located references.
            const int br[2] = {0, 1};
            Mpeg4PredictFieldMb(s, s.pastFrame, cur, fwdV, fr, row, col, 0);
            Mpeg4PredictFieldMb(s, s.futureFrame, back, bwdV, br, row, col, 0);
        } else {
            Mpeg4Vector MV[4];
            const bool coFour = co.mbType == MB_INTER4V;
            for (int i = 0; i < 4; ++i)
                MV[i] = coFour ? co.mv[i] : co.mv[0];
            Mpeg4Vector fwd[4], bwd[4];
            for (int i = 0; i < 4; ++i) {
                const int fx = static_cast<int>(Div(trb * MV[i].x, trd)) + dx;
                const int fy = static_cast<int>(Div(trb * MV[i].y, trd)) + dy;
                // The two formulas are not interchangeable because division truncates. With a
                // vector of 5, trb 1 and trd 3, scaling gives -10 / 3 = -3, but fx - 5 would give
                // 1 - 5 = -4. The choice is made for x and y separately.
                const int bx = dx ? fx - MV[i].x : static_cast<int>(Div((trb - trd) * MV[i].x, trd));
                const int by = dy ? fy - MV[i].y : static_cast<int>(Div((trb - trd) * MV[i].y, trd));
                fwd[i] = {static_cast<int16_t>(fx), static_cast<int16_t>(fy)};
                bwd[i] = {static_cast<int16_t>(bx), static_cast<int16_t>(by)};
            }
            // Quarter-sample streams take the four-vector path even if all four vectors are equal.
            const bool four = quarter || coFour;
            Mpeg4PredictFrameMb(s, s.pastFrame, cur, fwd, four, row, col, 0, nullptr);
            Mpeg4PredictFrameMb(s, s.futureFrame, back, bwd, four, row, col, 0, nullptr);
        }
    } else {
        Mpeg4Vector fwd[2] = {}, bwd[2] = {};
        if (type == B_FORWARD || type == B_INTERPOLATED) {
            // All vectors are read before any prediction, forward ones first, to follow the order
            // in the stream.
            if (fieldPred ? FieldVectors(fwdPred, s.vop_fcode_forward, fwd) : FrameVector(fwdPred, s.vop_fcode_forward, fwd[0]))
                return MPEG4_ERROR;
        }
        if (type == B_BACKWARD || type == B_INTERPOLATED) {
            if (fieldPred ? FieldVectors(bwdPred, s.vop_fcode_backward, bwd)
                          : FrameVector(bwdPred, s.vop_fcode_backward, bwd[0]))
                return MPEG4_ERROR;
        }
        bidirectional = type == B_INTERPOLATED;
        if (type != B_BACKWARD) {
            if (fieldPred)
                Mpeg4PredictFieldMb(s, s.pastFrame, cur, fwd, fwdRef, row, col, 0);
            else
                Mpeg4PredictFrameMb(s, s.pastFrame, cur, fwd, false, row, col, 0, nullptr);
        }
        if (type != B_FORWARD) {
            // A backward-only macroblock is predicted straight into the frame; an interpolated one
            // goes to scratch, since cur already holds the forward prediction.
            const Mpeg4MbPlanes& target = type == B_BACKWARD ? cur : back;
            if (fieldPred)
                Mpeg4PredictFieldMb(s, s.futureFrame, target, bwd, bwdRef, row, col, 0);
            else
                Mpeg4PredictFrameMb(s, s.futureFrame, target, bwd, false, row, col, 0, nullptr);
        }
    }
    if (bidirectional) {
        ippiAverage_8u(back.y, 16, cur.y, cur.yPitch, 16, 16);
        ippiAverage_8u(back.u, 8, cur.u, cur.uPitch, 8, 8);
        ippiAverage_8u(back.v, 8, cur.v, cur.vPitch, 8, 8);
    }
    if (cbpb) {
        // Blocks whose cbpb bit is clear keep old data in residual, so the same cbpb must go to
        // Mpeg4AddResidual.
        if (Mpeg4DecodeInterResidual(s, residual, quant, s.alternate_vertical_scan_flag != 0, cbpb) != MPEG4_OK)
            return MPEG4_ERROR;
        Mpeg4AddResidual(cur, residual, cbpb, dctType);
    }
    return MPEG4_OK;
}

int BVopDecoder::Decode()
{
    quant = s.vop_quant;
    int mb = 0;
    while (mb < s.mbCount) {
        if (mb % s.mbColumns == 0)
            ResetPredictors();
        if (DecodeMb(mb) == MPEG4_OK) {
            ++mb;
            if (mb == s.mbCount)
                return result;
            if (s.resync_marker_disable)
                continue;
            int found = 0;
            if (Mpeg4ParseVideoPacketHeader(s, found) == MPEG4_OK) {
                if (found) {
                    // The packet header names its first macroblock. Those between the expected
                    // position and that one were lost and are concealed before decoding jumps
                    // ahead.
                    Mpeg4ConcealRange(s, mb, s.macroblock_number, false);
                    mb = s.macroblock_number;
                    quant = s.quant_scale;
                    ResetPredictors();
                }
                continue;
            }
        }
        // Reached when a macroblock or a packet header fails to decode. The error stays in result
        // even if decoding picks up again at the next packet, so the caller learns that parts were
        // concealed.
        result = MPEG4_ERROR;
        const int next = Mpeg4FindNextPacket(s, mb);
        if (next < 0)
            return result;
        Mpeg4ConcealRange(s, mb, next, false);
        mb = next;
        // A new packet does not depend on the data before it, so the quantiser comes from its
        // header and the predictors start at zero.
        quant = s.quant_scale;
        ResetPredictors();
    }
    return result;
}

} // namespace

int Mpeg4DecodeBVop(Mpeg4DecoderState& s)
{
    BVopDecoder d(s);
    return d.Decode();
}

} // namespace UMC
