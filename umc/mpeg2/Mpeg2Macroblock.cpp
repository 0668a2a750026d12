// The MPEG-2 macroblock loop of one slice, for 4:2:0 and 4:2:2, frame and field pictures.
#include <algorithm>

#include "umc/mpeg2/Mpeg2Block.h"
#include "umc/mpeg2/Mpeg2Layers.h"
#include "umc/mpeg2/Mpeg2Vlc.h"

namespace UMC {

namespace {

// Places the macroblock at (mbRow, mbColumn): its offsets and destinations in the current
// slot. A field picture's macroblock lies on the lines of its field.
void PlaceMacroblock(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, bool is422)
{
    const MPEG2FrameSlot& slot = d.frames[d.currentFrameIndex];
    const int chromaRows = is422 ? 16 : 8;
    if (d.pic.picture_structure == FRAME_PICTURE) {
        c.lumaOffset = 16 * c.mbRow * d.lumaPitch + 16 * c.mbColumn;
        c.chromaOffset = chromaRows * c.mbRow * d.chromaPitch + 8 * c.mbColumn;
    } else {
        const int parity = d.pic.picture_structure == BOTTOM_FIELD ? 1 : 0;
        c.lumaOffset = (32 * c.mbRow + parity) * d.lumaPitch + 16 * c.mbColumn;
        c.chromaOffset = (2 * chromaRows * c.mbRow + parity) * d.chromaPitch + 8 * c.mbColumn;
        // These four positions count lines and samples within the field, not the frame. Frame
        // pictures leave them unchanged, so their values mean nothing there.
        c.fieldLumaY = 16 * c.mbRow;
        c.lumaX = 16 * c.mbColumn;
        c.fieldChromaY = chromaRows * c.mbRow;
        c.chromaX = 8 * c.mbColumn;
    }
    c.blockDest[0] = slot.planes[0] + c.lumaOffset;
    c.blockDest[1] = slot.planes[1] + c.chromaOffset;
    c.blockDest[2] = slot.planes[2] + c.chromaOffset;
}

// Destination and pitch of block i with the block set k (0 frame DCT, 1 field DCT,
// 2 field picture).
inline uint8_t* BlockDestination(const MPEG2VideoDecoderBase& d, const MPEG2SliceContext& c, int i, int k,
                                 int& pitch)
{
    // Maps a block index to its plane: 0 to 3 give 0, 4 and 6 give 1, 5 and 7 give 2. For block 7,
    // 7 >> 2 is 1 and 7 & 1 is 1, which makes 2.
    const int plane = (i >> 2) + (i & (i >> 2));
    // Entries 0 to 23 hold eight block offsets for each of the three sets, and the pitches follow
    // in pairs of luma and chroma. A chroma block of set 1 reads its pitch at 27.
    pitch = plane ? d.blockOffsets[25 + 2 * k] : d.blockOffsets[24 + 2 * k];
    return c.blockDest[plane] + d.blockOffsets[8 * k + i];
}

// Decodes macroblocks until the data ends or eleven zero bits appear, and returns at the first one
// it cannot read. Each coded macroblock goes through address, type, modes, prediction and
// residual, with the prediction written to the slot before the residual blocks are decoded. The
// slice's vertical position must already be in the context.
template <bool Is422>
Status DecodeSliceMpeg2(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const MPEG2PictureState& pic = d.pic;
    const int type = pic.picture_coding_type;
    const bool fieldPicture = pic.picture_structure != FRAME_PICTURE;
    const int blockCount = Is422 ? 8 : 6;
    const MPEG2VlcTable& typeTable = d.mbTypeTable[type - 1];

    c.dcPredictor[0] = c.dcPredictor[1] = c.dcPredictor[2] = static_cast<int16_t>(pic.dcResetValue);
    c.mbRow = c.sliceVerticalPosition - 1;
    c.mbColumn = -1;
    c.motionType = fieldPicture ? 1 : 2;
    const int rows = fieldPicture ? d.mbHeight / 2 : d.mbHeight;
    c.motionCodeError = 0;
    // Checked before any destination is computed, because the row goes straight into the plane
    // offsets.
    if (c.mbRow < 0 || c.mbRow >= rows)
        return UMC_ERR_INVALID_STREAM;
    bool first = true;

    for (;;) {
        // End of the slice's data: compare the bits consumed with the bits available.
        const long bitsLeft = static_cast<long>(c.dataEnd - c.bitPtr) * 8 - c.bitOffset;
        // Ending exactly on the last bit is a normal end; a negative count means that a code ran
        // past the data.
        if (bitsLeft <= 0)
            return bitsLeft == 0 ? UMC_OK : UMC_ERR_INVALID_STREAM;

        int increment = 0;
        if (PeekBits(c, 1)) {
            SkipBits(c, 1);
            increment = 1;
        } else {
            // No increment code starts with eleven zero bits, so they mark the end of the slice.
            if (PeekBits(c, 11) == 0)
                return UMC_OK;
            // Each escape code adds 33. One escape followed by a code for 2 gives 35, which means
            // 34 macroblocks are skipped.
            while (PeekBits(c, 11) == 8) {
                SkipBits(c, 11);
                increment += 33;
                if (increment > 65536)
                    return UMC_ERR_INVALID_STREAM;
            }
            const int v = VlcDecode(c, d.mbAddressIncrementTable);
            if (v < 1)
                return UMC_ERR_INVALID_STREAM;
            increment += v;
        }

        if (first) {
            first = false;
            // The first increment gives the starting column of the slice, so no macroblocks are
            // predicted for the columns before it.
            c.mbColumn = increment - 1;
        } else {
            int skipped = increment - 1;
            if (skipped > 0 && type != I_PICTURE) {
                c.dcPredictor[0] = c.dcPredictor[1] = c.dcPredictor[2] = static_cast<int16_t>(pic.dcResetValue);
                if (type == P_PICTURE)
                    for (auto& v : c.PMV)
                        v = 0;
                // Prediction stops at the right edge, while the column still advances by the full
                // run so that the check below refuses it. With 45 columns, column 40 and an
                // increment of 7, four of six are predicted and the column ends at 47.
                const int n = std::min(skipped, d.mbWidth - (c.mbColumn + 1));
                for (int i = 0; i < n; ++i) {
                    ++c.mbColumn;
                    PlaceMacroblock(d, c, Is422);
                    PredictSkippedMacroblock(d, c);
                }
                c.mbColumn += skipped - n;
            } else {
                c.mbColumn += skipped;
            }
            ++c.mbColumn;
        }
        if (c.mbColumn >= d.mbWidth)
            return UMC_ERR_INVALID_STREAM;

        const int mbType = VlcDecode(c, typeTable);
        if (mbType == -1000)
            return UMC_ERR_INVALID_STREAM;
        // Skipped macroblocks have moved the destinations, so they are set again for the coded
        // one.
        PlaceMacroblock(d, c, Is422);
        int blockSet = fieldPicture ? 2 : 0;

        if (mbType & MB_INTRA) {
            if (!fieldPicture && !pic.frame_pred_frame_dct)
                blockSet = static_cast<int>(GetBits(c, 1));
            if (mbType & MB_QUANT) {
                const int code = static_cast<int>(GetBits(c, 5));
                if (!code)
                    return UMC_ERR_INVALID_STREAM;
                // The scale stays in the context and applies to the following macroblocks until
                // another code arrives.
                c.quantiser_scale = kQuantiserScale[pic.q_scale_type][code];
            }
            c.motionForward = c.motionBackward = 0;
            if (pic.concealment_motion_vectors) {
                c.motionType = fieldPicture ? 1 : 2;
                if (fieldPicture)
                    SkipBits(c, 1);
                DecodeMotionVector(d, 0, 0, c);
                // Both forward predictors must agree after a concealment vector, because later
                // macroblocks may predict from either one.
                c.PMV[4] = c.PMV[0];
                c.PMV[5] = c.PMV[1];
                SkipBits(c, 1);
                if (c.motionCodeError)
                    return UMC_ERR_INVALID_STREAM;
            } else {
                for (auto& v : c.PMV)
                    v = 0;
            }
            for (int i = 0; i < blockCount; ++i) {
                int pitch;
                uint8_t* dst = BlockDestination(d, c, i, blockSet, pitch);
                const int plane = (i >> 2) + (i & (i >> 2));
                // In 4:2:0 the chroma blocks share the luma spec; only 4:2:2 has chroma matrices
                // of its own.
                MPEG2IntraBlockSpec& spec = (Is422 && plane) ? c.intraSpecChroma : c.intraSpecLuma;
                // The block is decoded on a copy of the bit position, and the context moves on
                // only when that succeeds.
                MPEG2BitPos pos{c.bitPtr, c.bitOffset};
                const int st = DecodeIntraBlock(pos, spec, dst, pitch, c.dcPredictor[plane], plane != 0,
                                                c.quantiser_scale);
                if (st)
                    return st;
                c.bitPtr = pos.bitPtr;
                c.bitOffset = pos.bitOffset;
            }
            continue;
        }

        if (type == I_PICTURE)
            return UMC_ERR_INVALID_STREAM;
        // DC prediction runs only between neighbouring intra macroblocks, so any other macroblock
        // resets it.
        c.dcPredictor[0] = c.dcPredictor[1] = c.dcPredictor[2] = static_cast<int16_t>(pic.dcResetValue);
        const bool moves = (mbType & (MB_FORWARD | MB_BACKWARD)) != 0;
        if (!fieldPicture) {
            // The bits come in a fixed order: motion type, DCT type, quantiser code, then vectors.
            // The first two are present only when the picture allows a choice.
            if (!pic.frame_pred_frame_dct) {
                if (moves)
                    c.motionType = static_cast<int>(GetBits(c, 2));
                if (mbType & MB_PATTERN)
                    blockSet = static_cast<int>(GetBits(c, 1));
            } else {
                c.motionType = 2;
            }
        } else if (moves) {
            c.motionType = static_cast<int>(GetBits(c, 2));
        }
        if (mbType & MB_QUANT) {
            const int code = static_cast<int>(GetBits(c, 5));
            if (!code)
                return UMC_ERR_INVALID_STREAM;
            c.quantiser_scale = kQuantiserScale[pic.q_scale_type][code];
        }
        c.motionForward = (mbType & MB_FORWARD) ? 1 : 0;
        c.motionBackward = (mbType & MB_BACKWARD) ? 1 : 0;
        if (c.motionForward) {
            if (c.motionType == 3 && type == P_PICTURE)
                PredictDualPrime(d, c);
            else
                PredictDirection(d, c, 0, false);
            // The backward prediction is averaged onto the forward one, so the forward call must
            // come first.
            if (c.motionBackward)
                PredictDirection(d, c, 1, true);
        } else if (c.motionBackward) {
            PredictDirection(d, c, 1, false);
        } else {
            for (auto& v : c.PMV)
                v = 0;
            CopyZeroVector(d, c);
        }
        // An invalid motion_code leaves the rest of the slice unreadable.
        if (c.motionCodeError)
            return UMC_ERR_INVALID_STREAM;

        if (mbType & MB_PATTERN) {
            int cbp = VlcDecode(c, d.codedBlockPatternTable);
            if (cbp == -1000)
                return UMC_ERR_INVALID_STREAM;
            // 4:2:2 appends two bits for its extra chroma blocks. The highest bit belongs to block
            // 0: bit 7 of eight here, bit 5 of six in 4:2:0.
            if (Is422)
                cbp = (cbp << 2) | static_cast<int>(GetBits(c, 2));
            for (int i = 0; i < blockCount; ++i) {
                if (!(cbp & (1 << (blockCount - 1 - i))))
                    continue;
                int pitch;
                uint8_t* dst = BlockDestination(d, c, i, blockSet, pitch);
                const int plane = (i >> 2) + (i & (i >> 2));
                MPEG2InterBlockSpec& spec = (Is422 && plane) ? c.interSpecChroma : c.interSpecLuma;
                MPEG2BitPos pos{c.bitPtr, c.bitOffset};
                const int st = DecodeInterBlock(pos, spec, dst, pitch, c.quantiser_scale);
                if (st)
                    return st;
                c.bitPtr = pos.bitPtr;
                c.bitOffset = pos.bitOffset;
            }
        }
    }
}

} // namespace

// The six entry points share two instantiations, one per chroma format. Picture type and structure
// are read from d.pic at run time, so the I, frame and field variants run the same code.
Status DecodeSlice420I(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c) { return DecodeSliceMpeg2<false>(d, c); }
Status DecodeSlice420FramePB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c) { return DecodeSliceMpeg2<false>(d, c); }
Status DecodeSlice420FieldPB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c) { return DecodeSliceMpeg2<false>(d, c); }
Status DecodeSlice422I(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c) { return DecodeSliceMpeg2<true>(d, c); }
Status DecodeSlice422FramePB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c) { return DecodeSliceMpeg2<true>(d, c); }
Status DecodeSlice422FieldPB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c) { return DecodeSliceMpeg2<true>(d, c); }

} // namespace UMC
