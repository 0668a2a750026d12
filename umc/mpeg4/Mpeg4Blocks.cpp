// Block-level decoding shared by the VOP decoders: intra macroblocks with DC/AC
// prediction, short-header intra macroblocks and the inter residual.
#include <cstring>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingTransform.h"
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

// The DC step grows piecewise with the quantiser: q = 10 gives 18 for luma and 11 for chroma, and
// q = 30 gives 44 and 24. Values below 1 count as 1.
int Mpeg4DcScaler(int q, bool chroma)
{
    if (q < 1)
        q = 1;
    if (!chroma) {
        if (q <= 4)
            return 8;
        if (q <= 8)
            return 2 * q;
        if (q <= 24)
            return q + 8;
        return 2 * q - 16;
    }
    if (q <= 4)
        return 8;
    if (q <= 24)
        return (q + 13) / 2;
    return q - 6;
}

bool Mpeg4UseIntraDcVlc(const Mpeg4DecoderState& s, int quant)
{
    static const int kThreshold[8] = {512, 13, 15, 17, 19, 21, 23, 0};
    // With intra_dc_vlc_thr 3, a quantiser of 16 still uses the separate DC code and 17 does not.
    // Entry 7 turns it off for all positive quantisers.
    return quant < kThreshold[s.intra_dc_vlc_thr & 7];
}

namespace {

// Integer division rounding to the nearest, halves away from zero.
inline int RoundedDiv(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

inline uint8_t Clip255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

} // namespace

void Mpeg4InvalidateIntraColumn(Mpeg4DecoderState& s, int k)
{
    if (!s.intraPredictors)
        return;
    Mpeg4IntraBlock* rec = s.intraPredictors[k + 1].block;
    // Must run before the loop below: the next macroblock to the right still needs these old
    // values as its above-left neighbours. Afterwards -1 marks the column as unusable for
    // prediction.
    for (int i = 3; i < 6; ++i)
        s.aboveLeftDc[i].dc = rec[i].dc;
    for (int i = 0; i < 6; ++i)
        rec[i].dc = -1;
}

int Mpeg4DecodeIntraMacroblock(Mpeg4DecoderState& s, int k, int cbp, const Mpeg4BlockTargets& t, int acPred,
                               bool useDcVlc, int q, const int16_t* partitionDc, bool partitioned)
{
    alignas(16) int16_t coef[64];
    // The neighbour links of column k sit in slot k, but its results go to slot k + 1. columnQuant
    // is shifted the same way.
    Mpeg4IntraBlock* links = s.intraPredictors[k].block;
    Mpeg4IntraBlock* out = s.intraPredictors[k + 1].block;
    for (int i = 0; i < 6; ++i) {
        const bool chroma = i >= 4;
        const Mpeg4IntraBlock* A = links[i].a;
        const Mpeg4IntraBlock* B = links[i].b;
        const Mpeg4IntraBlock* C = links[i].c;
        const int fa = A->dc < 0 ? 1024 : A->dc;
        const int fb = B->dc < 0 ? 1024 : B->dc;
        const int fc = C->dc < 0 ? 1024 : C->dc;
        const int da = fa - fb < 0 ? fb - fa : fa - fb;
        const int dc_ = fb - fc < 0 ? fc - fb : fb - fc;
        // Predicts from the side where the DC changes less. With A = 1000, B = 1010 and C = 1100
        // the differences are 10 and 90, so C, the block above, is used. Missing neighbours count
        // as 1024.
        const bool vertical = da < dc_;
        const Mpeg4IntraBlock* neighbour = vertical ? C : A;
        const int predDc = vertical ? fc : fa;

        int scan = 0;
        if (s.alternate_vertical_scan_flag && !partitioned)
            scan = 1;
        else if (acPred)
            scan = vertical ? 2 : 1;

        coef[0] = 0;
        if (useDcVlc && !partitioned && ippiDecodeDCIntra_MPEG4(s.bits, &coef[0], chroma) != ippStsNoErr)
            return MPEG4_ERROR;
        int last = 0;
        if (cbp & (32 >> i)) {
            if (ippiDecodeCoefsIntra_MPEG4(s.bits, coef, &last, useDcVlc, scan, partitioned && s.reversible_vlc) !=
                ippStsNoErr)
                return MPEG4_ERROR;
        } else {
            // No AC data follows, so everything except the DC just read has to be cleared.
            const int16_t dc = coef[0];
            std::memset(coef, 0, sizeof(coef));
            coef[0] = dc;
        }
        // In a partitioned packet the DC levels were read earlier, so they replace whatever the
        // coefficient decoder left in coef[0].
        if (partitioned && useDcVlc)
            coef[0] = partitionDc ? partitionDc[i] : 0;

        const int scaler = Mpeg4DcScaler(q, chroma);
        // With q 4 the luma scaler is 8: a prediction of 1024 adds 128, a coded -3 makes the level
        // 125, and F becomes 1000, which fills the block with 125.
        int dcLevel = coef[0] + RoundedDiv(predDc, scaler);
        coef[0] = static_cast<int16_t>(dcLevel);

        bool acContent = last > 0;
        if (acPred && neighbour->dc >= 0) {
            int nq;
            if (vertical)
                nq = (i == 2 || i == 3) ? q : s.columnQuant[k + 1];
            else
                nq = (i == 1 || i == 3) ? q : s.columnQuant[k];
            if (nq < 1)
                nq = q;
            for (int j = 0; j < 7; ++j) {
                int l = vertical ? neighbour->row[j] : neighbour->column[j];
                if (nq != q)
                    l = RoundedDiv(l * nq, q);
                const int pos = vertical ? j + 1 : (j + 1) * 8;
                coef[pos] = static_cast<int16_t>(coef[pos] + l);
                if (coef[pos])
                    acContent = true;
            }
        }
        // Levels after prediction for the neighbours to come.
        const int16_t oldDc = out[i].dc;
        // Stored even when this block used no AC prediction, since a later neighbour may.
        for (int j = 0; j < 7; ++j) {
            out[i].row[j] = coef[j + 1];
            out[i].column[j] = coef[(j + 1) * 8];
        }
        const int F = dcLevel * scaler;
        // With quant_type set a DC-only block still takes the full path, because mismatch control
        // can change a high coefficient.
        if (acContent || s.quant_type) {
            ippiQuantInvIntra_MPEG4(coef, s.intraQuantSpec, q, scaler);
            ippiIDCT8x8_16s8u_C1R(coef, t.dst[i], t.pitch[i]);
        } else {
            const int Fc = F < -2048 ? -2048 : (F > 2047 ? 2047 : F);
            ippiFill_8u(Clip255((Fc + 4) >> 3), t.dst[i], t.pitch[i], 8, 8);
        }
        // Saved just after the old value was needed and before it is replaced, for the macroblock
        // to the right.
        if (i >= 3)
            s.aboveLeftDc[i].dc = oldDc;
        // Kept at 0 or above because a negative dc means that the block is not available.
        out[i].dc = static_cast<int16_t>(F < 0 ? 0 : (F > 2047 ? 2047 : F));
    }
    s.columnQuant[k + 1] = static_cast<uint8_t>(q);
    return MPEG4_OK;
}

int Mpeg4DecodeShortIntraMacroblock(Mpeg4DecoderState& s, int cbp, int q, const Mpeg4BlockTargets& t)
{
    alignas(16) int16_t coef[64];
    for (int i = 0; i < 6; ++i) {
        int last = 0;
        if (ippiDecodeCoefsIntra_H263(s.bits, coef, &last, (cbp & (32 >> i)) != 0, q) != ippStsNoErr)
            return MPEG4_ERROR;
        // Without AC coefficients the block is flat, so a fill replaces the transform.
        if (last == 0)
            ippiFill_8u(Clip255((coef[0] + 4) >> 3), t.dst[i], t.pitch[i], 8, 8);
        else
            ippiIDCT8x8_16s8u_C1R(coef, t.dst[i], t.pitch[i]);
    }
    return MPEG4_OK;
}

int Mpeg4DecodeInterBlock(Mpeg4DecoderState& s, int16_t* coef, int q, bool alternate, bool reversible)
{
    int last = 0;
    IppStatus st = s.short_video_header
                       ? ippiDecodeCoefsInter_H263(s.bits, coef, &last, q)
                       : ippiDecodeCoefsInter_MPEG4(s.bits, coef, &last, alternate, s.interQuantSpec, q, reversible);
    if (st != ippStsNoErr)
        return MPEG4_ERROR;
    // Mismatch control may have set the last coefficient, which the shortcuts chosen by last would
    // miss.
    if (s.quant_type && coef[63]) {
        ippiIDCT8x8_16s_C1I(coef);
    } else if (last == 0) {
        const int16_t v = static_cast<int16_t>((coef[0] + 4) >> 3);
        for (int i = 0; i < 64; ++i)
            coef[i] = v;
    } else if (alternate ? (last <= 5 && !coef[16] && !coef[24]) : (last <= 4 && !coef[16])) {
        ippiIDCT8x8_2x2_16s_C1I(coef);
    } else if (alternate ? last <= 9 : (last <= 13 && !coef[32])) {
        ippiIDCT8x8_4x4_16s_C1I(coef);
    } else {
        ippiIDCT8x8_16s_C1I(coef);
    }
    return MPEG4_OK;
}

int Mpeg4DecodeInterResidual(Mpeg4DecoderState& s, int16_t* coef, int q, bool alternate, int cbp, bool reversible)
{
    for (int i = 0; i < 6; ++i)
        if (cbp & (32 >> i))
            if (Mpeg4DecodeInterBlock(s, coef + 64 * i, q, alternate, reversible) != MPEG4_OK)
                return MPEG4_ERROR;
    return MPEG4_OK;
}

} // namespace UMC
