// I-VOP decoding: short-header intra pictures with groups of blocks, combined VOPs with
// optional video packets, and data-partitioned VOPs.
#include <cstring>

#include "umc/mpeg4/Mpeg4Predict.h"

namespace UMC {

namespace {

// Decodes intra pictures macroblock by macroblock into the current frame, with one loop for each
// of three bitstream layouts; Mpeg4DecodeIVop picks the loop from the header flags. The loops
// share the decoder state: bit reader, intra predictors, macroblock records and partition buffer.
// In the two packet loops an error does not end the picture at once: MPEG4_ERROR is remembered,
// the gap is concealed and decoding goes on at the next packet. Each new packet needs fresh
// predictors and the quantiser from its own header.
int ShortHeaderIntra(Mpeg4DecoderState& s)
{
    int result = MPEG4_OK;
    int q = s.pquant;
    s.gob_number = 0;
    int inGob = 0;
    int mb = 0;
    while (mb < s.mbCount) {
        const int row = mb / s.mbColumns, col = mb % s.mbColumns;
        int mbType = 0, cbpc = 0, cbpy = 0;
        bool ok = true;
        // Stuffing carries no macroblock, so reading repeats until a real type turns up. If the
        // bits run out first, mbType is still MB_STUFFING and the test after the loop turns that
        // into a failure.
        do {
            ok = Mpeg4ReadMcbpcIntra(s, mbType, cbpc) == MPEG4_OK;
        } while (ok && mbType == MB_STUFFING && !ippBitsExhausted(s.bits));
        ok = ok && mbType != MB_STUFFING && Mpeg4ReadCbpy(s, MB_INTRA, cbpy) == MPEG4_OK;
        if (ok && mbType == MB_INTRA_Q)
            q = Mpeg4ApplyDquant(s, q, static_cast<int>(Mpeg4ReadBits(s, 2)));
        if (ok) {
            const Mpeg4MbPlanes p = Mpeg4PlanesAt(s.currentFrame, row, col);
            // The pattern packs luma above chroma: cbpy 9 and cbpc 2 give 38, binary 100110.
            ok = Mpeg4DecodeShortIntraMacroblock(s, cbpy * 4 + cbpc, q, Mpeg4IntraTargets(p, 0)) == MPEG4_OK;
        }
        // Nothing else in the loop moves mb, so this call has to advance it after a decoded
        // macroblock and after a failed one alike.
        if (Mpeg4NextInGobs(s, ok, mb, inGob, q, result) == Mpeg4GobStep::End)
            return result;
    }
    return result;
}

// Moves to a new video packet found at the reader: conceals the gap, returns the new
// first macroblock.
int EnterPacketIntra(Mpeg4DecoderState& s, int mb)
{
    Mpeg4ConcealRange(s, mb, s.macroblock_number);
    Mpeg4ResetIntraPredictors(s);
    return s.macroblock_number;
}

// After an error: the next packet, or -1 when none is left (rest concealed).
int Mpeg4RecoverPacketImpl(Mpeg4DecoderState& s, int mb)
{
    if (Mpeg4FindNextPacket(s, mb) < 0)
        return -1;
    return EnterPacketIntra(s, mb);
}

int CombinedIntra(Mpeg4DecoderState& s)
{
    int result = MPEG4_OK;
    int q = s.vop_quant;
    // The loop writes just the type into each record, so vectors and flags left by an earlier
    // picture have to be cleared here.
    if (s.sprite_enable != 1)
        std::memset(s.mbInfo, 0, sizeof(Mpeg4MacroblockInfo) * s.mbCount);
    Mpeg4ResetIntraPredictors(s);
    int mb = 0, packetFirst = 0;
    while (mb < s.mbCount) {
        const int row = mb / s.mbColumns, col = mb % s.mbColumns;
        // Column 0 has no left neighbour. Without this reset, DC values from the end of the row
        // above would carry over into its prediction.
        if (col == 0)
            for (int i = 0; i < 6; ++i)
                s.aboveLeftDc[i].dc = -1, s.intraPredictors[0].block[i].dc = -1;
        int mbType = 0, cbpc = 0, cbpy = 0;
        bool ok = Mpeg4ReadMcbpcIntra(s, mbType, cbpc) == MPEG4_OK;
        // Stuffing at the end of the bits must become an error, or the loop could go on reading
        // it. With resync markers in use a packet header may follow, so control falls through to
        // the header test.
        if (ok && mbType == MB_STUFFING) {
            if (ippBitsExhausted(s.bits))
                ok = false;
            else if (s.resync_marker_disable)
                continue;
        }
        if (ok && mbType != MB_STUFFING) {
            const int acPred = static_cast<int>(Mpeg4ReadBit(s));
            ok = Mpeg4ReadCbpy(s, MB_INTRA, cbpy) == MPEG4_OK;
            // The choice of DC coding uses the quantiser from before this macroblock's change,
            // except in the first macroblock of a packet. If q goes from 8 to 10 in mid-packet,
            // the choice is made with 8 and the coefficients are decoded with 10.
            int noted = q;
            if (ok && mbType == MB_INTRA_Q) {
                q = Mpeg4ApplyDquant(s, q, static_cast<int>(Mpeg4ReadBits(s, 2)));
                if (mb == packetFirst)
                    noted = q;
            }
            int dctType = 0;
            if (ok && s.interlaced)
                dctType = static_cast<int>(Mpeg4ReadBit(s));
            if (ok) {
                const Mpeg4MbPlanes p = Mpeg4PlanesAt(s.currentFrame, row, col);
                ok = Mpeg4DecodeIntraMacroblock(s, col, cbpy * 4 + cbpc, Mpeg4IntraTargets(p, dctType), acPred,
                                                Mpeg4UseIntraDcVlc(s, noted), q) == MPEG4_OK;
            }
            if (ok) {
                s.mbInfo[mb].mbType = static_cast<uint8_t>(mbType);
                ++mb;
                if (mb == s.mbCount) {
                    // Nine bits with the value 1 are the intra stuffing code; trailing ones are
                    // consumed so that the reader stands behind them.
                    while (Mpeg4PeekBits(s, 9) == 1)
                        Mpeg4SkipBits(s, 9);
                    return result;
                }
                if (s.resync_marker_disable)
                    continue;
            }
        }
        int found = 0;
        // A failed macroblock skips the header parse, because the reader's position no longer
        // means anything; the search for the next packet takes over.
        if (!ok || Mpeg4ParseVideoPacketHeader(s, found) != MPEG4_OK) {
            result = MPEG4_ERROR;
            const int next = Mpeg4RecoverPacketImpl(s, mb);
            if (next < 0)
                return result;
            mb = packetFirst = next;
            q = s.quant_scale;
            continue;
        }
        if (found) {
            mb = packetFirst = EnterPacketIntra(s, mb);
            q = s.quant_scale;
        }
    }
    return result;
}

const uint32_t kDcMarker = 0x6B001; // 110 1011 0000 0000 0001

int PartitionedIntra(Mpeg4DecoderState& s)
{
    int result = MPEG4_OK;
    int q = s.vop_quant;
    if (s.sprite_enable != 1)
        std::memset(s.mbInfo, 0, sizeof(Mpeg4MacroblockInfo) * s.mbCount);
    int first = 0;
    while (first < s.mbCount) {
        Mpeg4ResetIntraPredictors(s);
        int count = 0;
        bool ok = true;
        // First partition: types, quantisers and DCs up to the DC marker.
        while (ok && Mpeg4PeekBits(s, 19) != kDcMarker) {
            int mbType = 0, cbpc = 0;
            // If the marker never turns up, the end of the bits is what stops this loop.
            if (Mpeg4ReadMcbpcIntra(s, mbType, cbpc) != MPEG4_OK || ippBitsExhausted(s.bits)) {
                ok = false;
                break;
            }
            if (mbType == MB_STUFFING)
                continue;
            // Keeps first + count below mbCount, so damaged data cannot write past the partition
            // buffer or the picture.
            if (count >= s.mbCount - first) {
                ok = false;
                break;
            }
            Mpeg4PartitionRecord& r = s.partitionBuffer[first + count];
            const int before = q;
            if (mbType == MB_INTRA_Q)
                q = Mpeg4ApplyDquant(s, q, static_cast<int>(Mpeg4ReadBits(s, 2)));
            const bool useDc = Mpeg4UseIntraDcVlc(s, count == 0 ? q : before);
            if (useDc)
                for (int i = 0; i < 6 && ok; ++i)
                    ok = ippiDecodeDCIntra_MPEG4(s.bits, &r.dc[i], i >= 4) == ippStsNoErr;
            // The texture is decoded after the whole packet's types have been read, when q already
            // holds the last value, so each record keeps its own quantiser.
            r.quant = static_cast<uint8_t>(q);
            r.mbType = static_cast<uint8_t>(mbType);
            r.cbp = static_cast<uint8_t>(cbpc);
            r.mcsel = useDc ? 1 : 0; // the DC decision travels with the record
            ++count;
        }
        if (ok)
            Mpeg4SkipBits(s, 19);
        // Second partition: ac_pred_flag and cbpy.
        for (int i = 0; ok && i < count; ++i) {
            Mpeg4PartitionRecord& r = s.partitionBuffer[first + i];
            r.acPredFlag = static_cast<uint8_t>(Mpeg4ReadBit(s));
            int cbpy = 0;
            if (Mpeg4ReadCbpy(s, MB_INTRA, cbpy) != MPEG4_OK) {
                for (int j = i; j < count; ++j)
                    s.partitionBuffer[first + j].acPredFlag = 1;
                break;
            }
            r.cbp = static_cast<uint8_t>(r.cbp | (cbpy << 2));
        }
        // Texture partition.
        // A macroblock that fails stays the current one: concealment starts with it.
        int mb = first;
        for (int i = 0; ok && i < count; ++i) {
            const int row = mb / s.mbColumns, col = mb % s.mbColumns;
            if (col == 0)
                for (int k = 0; k < 6; ++k)
                    s.aboveLeftDc[k].dc = -1, s.intraPredictors[0].block[k].dc = -1;
            // mb and i step together, so this is record first + i.
            const Mpeg4PartitionRecord& r = s.partitionBuffer[mb];
            const Mpeg4MbPlanes p = Mpeg4PlanesAt(s.currentFrame, row, col);
            const int cbp = (r.cbp >> 2) * 4 + (r.cbp & 3);
            ok = Mpeg4DecodeIntraMacroblock(s, col, cbp, Mpeg4IntraTargets(p, 0), r.acPredFlag, r.mcsel != 0, r.quant,
                                            r.dc, true) == MPEG4_OK;
            if (ok)
                s.mbInfo[mb++].mbType = r.mbType;
        }
        if (ok && mb >= s.mbCount)
            return result;
        // Without resync markers no packet header can follow, so the next set of partitions starts
        // right here with q carried over.
        if (ok && s.resync_marker_disable) {
            first = mb;
            continue;
        }
        int found = 0;
        // Macroblocks are still missing at this point, so a packet header has to follow; finding
        // none counts as an error, just like a failed parse.
        if (ok && Mpeg4ParseVideoPacketHeader(s, found) == MPEG4_OK && found) {
            Mpeg4ConcealRange(s, mb, s.macroblock_number);
            first = s.macroblock_number;
            q = s.quant_scale;
            continue;
        }
        result = MPEG4_ERROR;
        const int next = Mpeg4RecoverPacketImpl(s, mb);
        if (next < 0)
            return result;
        first = next;
        q = s.quant_scale;
    }
    return result;
}

} // namespace

// The short header is tested first and so wins over data_partitioned. MPEG4_ERROR can come back
// with the rest of the picture decoded or concealed.
int Mpeg4DecodeIVop(Mpeg4DecoderState& s)
{
    if (s.short_video_header)
        return ShortHeaderIntra(s);
    if (s.data_partitioned)
        return PartitionedIntra(s);
    return CombinedIntra(s);
}

} // namespace UMC
