// EI and EP pictures of SNR and spatial scalability: macroblocks predicted upward from the
// reference-layer picture, forward from the layer's previous picture, from both, or intra.
#include <algorithm>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263GobWalk.h"
#include "umc/h263/H263MacroblockTools.h"
#include "umc/h263/H263Picture.h"

namespace UMC {

namespace {

// Row order matters within each table, since a non-negative result of H263ReadCodedType is used
// directly as the subscript of the matched row.
struct Code {
    const char* bits;
    int type, a, b; // MCBPC: a = CBPC; MBTYPE: a = CBP present, b = DQUANT present
};

// MCBPC of EI pictures: 0 upward, 1 upward+Q, 3 INTRA, 4 INTRA+Q; 0000 1000 has no meaning.
const Code kMcbpcEI[] = {
    {"1", 0, 0, 0},        {"001", 0, 1, 0},      {"010", 0, 2, 0},      {"011", 0, 3, 0},
    {"0001", 1, 0, 0},     {"0000001", 1, 1, 0},  {"0000010", 1, 2, 0},  {"0000011", 1, 3, 0},
    {"00000001", 3, 0, 0}, {"00001001", 3, 1, 0}, {"00001010", 3, 2, 0}, {"00001011", 3, 3, 0},
    {"00001100", 4, 0, 0}, {"00001101", 4, 1, 0}, {"00001110", 4, 2, 0}, {"00001111", 4, 3, 0},
    {"000000001", kH263Stuffing, 0, 0},
};

// MBTYPE of EP pictures: 3 INTRA, 4 INTRA+Q, 7 bidirectional, 8 upward, 9 forward.
const Code kMbtypeEP[] = {
    {"1", 9, 1, 0},     {"001", 9, 1, 1},    {"010", 8, 0, 0},     {"011", 8, 1, 0},       {"00001", 8, 1, 1},
    {"00010", 7, 0, 0}, {"00011", 7, 1, 0},  {"000001", 7, 1, 1},  {"0000001", 3, 1, 0},   {"00000001", 4, 1, 1},
    {"000000001", kH263Stuffing, 0, 0},
};

// Y, Cb and Cr pointers already moved to one macroblock, each with its own pitch. The same shape
// describes a place in a frame and the packed prediction area of EP pictures, so AddBlocks need
// not know which one it gets.
struct Planes {
    uint8_t* p[3];
    int pitch[3];
};

// A macroblock covers 16x16 luma and 8x8 chroma samples: row 2, column 3 lies at luma offset 32 *
// yPitch + 48 and chroma offset 16 * cbPitch + 24. Nothing is range-checked; the walk supplies
// addresses inside the picture.
Planes At(const H263Frame& f, int row, int column)
{
    return {{f.y + 16 * row * f.yPitch + 16 * column, f.cb + 8 * row * f.cbPitch + 8 * column,
             f.cr + 8 * row * f.crPitch + 8 * column},
            {f.yPitch, f.cbPitch, f.crPitch}};
}

// Co-located prediction (upward) or a ready prediction in `pred`, plus the residual of the
// blocks flagged in cbp, into the output macroblock.
int AddBlocks(H263DecoderState& s, const Planes& pred, const Planes& out, int cbp, int quant, int chromaQuant)
{
    alignas(16) int16_t block[64];
    // Blocks 0 to 3 are luma in raster order, 4 is Cb and 5 is Cr, which is also the order of
    // their coefficients in the stream.
    for (int k = 0; k < 6; ++k) {
        const int plane = k < 4 ? 0 : k - 3;
        const int offset = k < 4 ? 8 * (k >> 1) * pred.pitch[0] + 8 * (k & 1) : 0;
        const int outOffset = k < 4 ? 8 * (k >> 1) * out.pitch[0] + 8 * (k & 1) : 0;
        uint8_t* d = out.p[plane] + outOffset;
        // The prediction has to be in the output before the residual is added in place; the copy
        // is left out when both already point at the same samples.
        if (pred.p[plane] != out.p[plane])
            ippiCopy_H263_8u(pred.p[plane] + offset, pred.pitch[plane], d, out.pitch[plane], 8, 8);
        // Bit 5 belongs to block 0 and bit 0 to block 5. A cbp of 33 (100001) therefore reads
        // residuals for the first luma block and for Cr only.
        if (cbp & (0x20 >> k)) {
            if (H263DecodeInterBlock(s, block, k < 4 ? quant : chromaQuant) != H263_OK)
                return H263_DAMAGED;
            ippiAddResidual8x8_H263_8u(block, d, out.pitch[plane]);
        }
    }
    return H263_OK;
}

// The mode matters only with advanced intra coding; the plain path has no prediction between
// blocks and takes no mode. Both paths want six block pointers, so the luma macroblock is split
// into its four quarters here.
int DecodeIntra(H263DecoderState& s, const Planes& out, int column, int cbp, int quant, int chromaQuant, int mode)
{
    uint8_t* dst[6] = {out.p[0], out.p[0] + 8, out.p[0] + 8 * out.pitch[0], out.p[0] + 8 * out.pitch[0] + 8,
                       out.p[1], out.p[2]};
    const int pitch[6] = {out.pitch[0], out.pitch[0], out.pitch[0], out.pitch[0], out.pitch[1], out.pitch[2]};
    return s.options.aic ? H263DecodeAdvancedIntraBlocks(s, column, cbp, quant, chromaQuant, mode, dst, pitch)
                         : H263DecodeIntraBlocks(s, cbp, quant, chromaQuant, dst, pitch);
}

} // namespace

// Each macroblock is predicted from the same position of the upward picture, without motion
// vectors, or coded intra. WalkGobs drives the two lambdas, which share chromaQuant by reference,
// while the luma quantiser stays in s.quant. layer.upward must be set, as it is dereferenced at
// once.
int H263DecodeEIPicture(H263DecoderState& s, H263LayerFrames& layer)
{
    H263Frame& out = layer.a;
    const H263Frame& up = *layer.upward;
    // Passing the upward picture as the third member makes it the source for concealing lost
    // macroblocks too.
    Walk w{s, out, up};
    // Outlives the single macroblock: a segment start sets it, a DQUANT replaces it, and the
    // following macroblocks keep using it.
    int chromaQuant = 0;
    auto startSegment = [&](bool header) { chromaQuant = H263StartSegment(s, header); };
    auto decodeMb = [&](int row, int column, int&) -> int {
        H263MacroblockInfo& mb = s.mbInfo[static_cast<size_t>(row * s.mbWidth + column)];
        const Planes o = At(out, row, column);
        const int code = H263ReadCodedType(s, kMcbpcEI);
        // Only -2 means damage; the other negative results stand for a macroblock that is not
        // coded.
        if (code == -2)
            return H263_DAMAGED;
        const bool coded = code >= 0;
        const int type = coded ? kMcbpcEI[code].type : 0, cbpc = coded ? kMcbpcEI[code].a : 0;
        if (!coded) {
            ippiCopy_H263_8u(At(up, row, column).p[0], up.yPitch, o.p[0], o.pitch[0], 16, 16);
            ippiCopy_H263_8u(At(up, row, column).p[1], up.cbPitch, o.p[1], o.pitch[1], 8, 8);
            ippiCopy_H263_8u(At(up, row, column).p[2], up.crPitch, o.p[2], o.pitch[2], 8, 8);
            mb.mode = 0xFF;
            mb.mv[0] = mb.mv[1] = mb.mv[2] = mb.mv[3] = H263Vector{};
            // An uncoded macroblock leaves no coefficients to predict from, so its column must not
            // keep the predictors of an older row.
            if (s.options.aic)
                H263ResetIntraPredictorColumn(s, column);
        } else {
            const bool intra = type == 3 || type == 4;
            // The reads follow the stream: type, intra mode, CBPY, DQUANT, then coefficients.
            // Swapping any two would put the reader out of step.
            const int intraMode = H263IntraModeOrReset(s, intra, column);
            int cbpy = 0;
            if (H263DecodeCBPY(s, &cbpy) != H263_OK)
                return H263_DAMAGED;
            if (type == 1 || type == 4)
                chromaQuant = H263DecodeDQUANT(s);
            // Four luma bits above two chroma bits: cbpy 8 and cbpc 1 give 33.
            const int cbp = cbpy * 4 + cbpc;
            mb.mode = static_cast<uint8_t>(type);
            mb.mv[0] = mb.mv[1] = mb.mv[2] = mb.mv[3] = H263Vector{};
            const int st = intra ? DecodeIntra(s, o, column, cbp, s.quant, chromaQuant, intraMode)
                                 : AddBlocks(s, At(up, row, column), o, cbp, s.quant, chromaQuant);
            if (st != H263_OK)
                return H263_DAMAGED;
        }
        // Stored for uncoded macroblocks as well, because H263DeblockIntraPicture filters with the
        // recorded quantiser without looking at the mode.
        mb.quant = static_cast<uint8_t>(s.quant);
        if (s.options.deblocking)
            H263DeblockInnerEdge(o.p[0], o.pitch[0], s.quant);
        return H263_OK;
    };
    const int result = WalkGobs(w, decodeMb, startSegment);
    // The remaining edges touch neighbouring macroblocks, so they wait until the walk has finished
    // the whole picture.
    if (result == H263_OK && s.options.deblocking)
        H263DeblockIntraPicture(s, out);
    return result;
}

// Works like the EI decoder, with motion from the layer's previous picture added. The two
// references have separate roles: uncoded macroblocks copy `forward`, while lost ones are
// concealed from the upward picture given to the walk.
int H263DecodeEPPicture(H263DecoderState& s, H263LayerFrames& layer, const H263Frame& forward)
{
    H263Frame& out = layer.a;
    const H263Frame& up = *layer.upward;
    Walk w{s, out, up};
    // Prediction may reach 16 samples past each picture edge, so the forward frame needs at least
    // that much border. With 11 macroblocks across, the window runs from -16 up to 192.
    const H263Window luma{-16, -16, 16 * s.mbWidth + 32, 16 * s.mbHeight + 32};
    const int rounding = static_cast<int>(s.roundingType);
    int chromaQuant = 0;
    // 256 luma samples at pitch 16, then 64 Cb at offset 256 and 64 Cr at offset 320, both at
    // pitch 8.
    alignas(16) uint8_t area[384];
    auto startSegment = [&](bool header) { chromaQuant = H263StartSegment(s, header); };
    auto decodeMb = [&](int row, int column, int&) -> int {
        H263MacroblockInfo& mb = s.mbInfo[static_cast<size_t>(row * s.mbWidth + column)];
        const int x = 16 * column, y = 16 * row;
        const Planes o = At(out, row, column);
        const int code = H263ReadCodedType(s, kMbtypeEP);
        if (code == -2)
            return H263_DAMAGED;
        const bool coded = code >= 0;
        const int type = coded ? kMbtypeEP[code].type : 0;
        const bool cbpPresent = coded && kMbtypeEP[code].a != 0, dq = coded && kMbtypeEP[code].b != 0;
        // Cleared before the type is acted on, so that uncoded, intra and upward macroblocks count
        // as zero vectors when H263PredictMV looks at them as neighbours.
        mb.mv[0] = mb.mv[1] = mb.mv[2] = mb.mv[3] = H263Vector{};
        if (!coded) {
            const Planes f = At(forward, row, column);
            ippiCopy_H263_8u(f.p[0], f.pitch[0], o.p[0], o.pitch[0], 16, 16);
            ippiCopy_H263_8u(f.p[1], f.pitch[1], o.p[1], o.pitch[1], 8, 8);
            ippiCopy_H263_8u(f.p[2], f.pitch[2], o.p[2], o.pitch[2], 8, 8);
            mb.mode = 0xFF;
            if (s.options.aic)
                H263ResetIntraPredictorColumn(s, column);
            // The quantiser record may stay stale here, since H263DeblockInterPicture reads it
            // only from macroblocks whose mode is not 0xFF.
            return H263_OK;
        }
        const bool intra = type == 3 || type == 4;
        const int intraMode = H263IntraModeOrReset(s, intra, column);
        // Types without a CBP keep these zeros and so get prediction without residual.
        int cbpc = 0, cbpy = 0;
        if (cbpPresent && H263DecodeCBP_B(s, type, intra || type == 7 || type == 8, &cbpc, &cbpy) != H263_OK)
            return H263_DAMAGED;
        if (dq)
            chromaQuant = H263DecodeDQUANT(s);
        // Taken after DQUANT, so that the change already applies to this macroblock.
        const int quant = s.quant;
        const int cbp = cbpy * 4 + cbpc;
        mb.mode = static_cast<uint8_t>(type);
        mb.quant = static_cast<uint8_t>(quant);
        int st = H263_OK;
        if (intra) {
            st = DecodeIntra(s, o, column, cbp, quant, chromaQuant, intraMode);
        } else if (type == 8) {
            st = AddBlocks(s, At(up, row, column), o, cbp, quant, chromaQuant);
        } else {
            if (H263PredictMV(s, &mb, w.segmentStart, row, column, false) != H263_OK)
                return H263_DAMAGED;
            // Only the copy used for fetching is clipped; mb.mv[0] keeps the decoded value, from
            // which later vectors are predicted.
            const H263Vector v = H263ClipMV(mb.mv[0], luma, x, y, 16);
            const H263Vector c = H263ChromaMV(v);
            // Forward prediction into the area, averaged with the upward block for type 7.
            const Planes f = At(forward, row, column);
            auto fetch = [&](const uint8_t* p, int pitch, H263Vector mv, uint8_t* d, int dPitch, int n) {
                // The shift rounds down and the low bit adds the half sample: -3 becomes -2 whole
                // samples plus a half, or -1.5. Bit 0 of the last flag asks for horizontal and bit
                // 1 for vertical interpolation.
                ippiCopyHalfpel_H263_8u(p + (mv.y >> 1) * pitch + (mv.x >> 1), pitch, d, dPitch, n, n,
                                        ((mv.y & 1) << 1) | (mv.x & 1), rounding);
            };
            fetch(f.p[0], f.pitch[0], v, area, 16, 16);
            fetch(f.p[1], f.pitch[1], c, area + 256, 8, 8);
            fetch(f.p[2], f.pitch[2], c, area + 320, 8, 8);
            if (type == 7) {
                const Planes u = At(up, row, column);
                ippiAverage_8u(u.p[0], u.pitch[0], area, 16, 16, 16);
                ippiAverage_8u(u.p[1], u.pitch[1], area + 256, 8, 8, 8);
                ippiAverage_8u(u.p[2], u.pitch[2], area + 320, 8, 8, 8);
            }
            st = AddBlocks(s, Planes{{area, area + 256, area + 320}, {16, 8, 8}}, o, cbp, quant, chromaQuant);
        }
        if (st != H263_OK)
            return H263_DAMAGED;
        if (s.options.deblocking)
            H263DeblockInnerEdge(o.p[0], o.pitch[0], quant);
        return H263_OK;
    };
    const int result = WalkGobs(w, decodeMb, startSegment);
    if (result == H263_OK && s.options.deblocking)
        H263DeblockInterPicture(s, out);
    return result;
}

} // namespace UMC
