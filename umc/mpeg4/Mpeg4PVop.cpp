// P-VOP decoding (and the macroblock layer of GMC S-VOPs): the combined loop with OBMC
// and the interlaced tools, the data-partitioned loop and the short-header loop.
#include <cstring>
#include <vector>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/mpeg4/Mpeg4Gmc.h"
#include "umc/mpeg4/Mpeg4Predict.h"

namespace UMC {

namespace {

// Decodes inter pictures through one decoder object per picture, which holds the running
// quantiser, the start of the current packet and the result. For each macroblock the header is
// read, then the vectors, then the pixels are rebuilt. With overlapped motion compensation, luma
// also depends on the right neighbour's vectors, so the combined loop parks a macroblock in this
// record and completes it once the next one's vectors are known. The partitioned loop reads a
// packet's vectors first and need not wait. Parked luma must be completed or concealed before a
// packet change.
struct PendingObmc {
    bool active = false;
    int row = 0, column = 0, cbpy = 0, dctType = 0;
    // The macroblock's own four vectors as the chroma step returned them, kept because luma is
    // predicted later.
    Mpeg4Vector clipped[4];
    // Points into the decoder's residual buffers and is not owned; the slot must stay untouched
    // until the flush.
    int16_t* residual = nullptr;
};

// The macroblock header and vectors of one P/S macroblock.
struct MbHeader {
    int notCoded = 0, mbType = 0, cbpc = 0, cbpy = 0, acPred = 0, mcsel = 0;
    // refField starts as {0, 1}, each field referring to the field of the same parity, and changes
    // only if field prediction is read.
    int dctType = 0, fieldPred = 0, refField[2] = {0, 1};
    // The quantiser before this macroblock's own change, needed for the choice of intra DC coding.
    int quantBefore = 0;
    Mpeg4Vector field[2] = {};
};

bool IsIntra(int t) { return t == MB_INTRA || t == MB_INTRA_Q; }

// The type a macroblock's record keeps: global-motion macroblocks count as intra, so that
// overlapped motion compensation of their neighbours takes the neighbours' own vectors.
uint8_t RecordType(const MbHeader& h)
{
    // mcsel has to be tested first, because a not-coded macroblock of a GMC picture has both flags
    // set and must count as intra.
    return static_cast<uint8_t>(h.mcsel ? MB_INTRA : (h.notCoded ? MB_INTER : h.mbType));
}

class PVopDecoder {
public:
    // Global motion needs both an S-VOP and sprite_enable 2; in an ordinary P-VOP the flag stays
    // false and no mcsel bits are read.
    explicit PVopDecoder(Mpeg4DecoderState& s) : s(s), gmc(s.vop_coding_type == MPEG4_S_VOP && s.sprite_enable == 2) {}

    int Combined();
    int Partitioned();
    int ShortHeader();

private:
    Mpeg4DecoderState& s;
    const bool gmc;
    int result = MPEG4_OK;
    int quant = 0;
    int packetFirst = 0;
    PendingObmc pending;
    // Two buffers take turns, so that decoding the next residual cannot overwrite the one that
    // pending still points to.
    alignas(16) int16_t residual[2][6 * 64];
    int residualSlot = 0;

    void FlushObmc();
    void StartPacket(int newFirst, int mb);
    int ReadHeader(MbHeader& h, int mb);
    int DecodeVectors(MbHeader& h, Mpeg4MacroblockInfo* info, int row, int col);
    int Reconstruct(const MbHeader& h, Mpeg4MacroblockInfo* info, int mb, bool partitioned, bool dcVlc,
                    const Mpeg4PartitionRecord* rec);
    bool Recover(int& mb);
};

// Completes the luma of the parked macroblock; its chroma has already been written. Does nothing
// when none is parked, so it can be called at any point where luma must be finished.
void PVopDecoder::FlushObmc()
{
    if (!pending.active)
        return;
    const Mpeg4MbPlanes cur = Mpeg4PlanesAt(s.currentFrame, pending.row, pending.column);
    const Mpeg4MbPlanes ref = Mpeg4PlanesAt(s.pastFrame, pending.row, pending.column);
    Mpeg4ObmcMacroblock(s, &s.mbInfo[pending.row * s.mbColumns + pending.column], pending.clipped, pending.row,
                        pending.column, cur.y, cur.yPitch, ref.y, ref.yPitch, pending.cbpy, pending.residual,
                        pending.dctType != 0);
    pending.active = false;
}

// mb is the first macroblock not yet decoded and newFirst the one named by the packet header,
// which must already be parsed because quant_scale is taken from it. Parked luma is finished
// first, while the records around it are still as they were.
void PVopDecoder::StartPacket(int newFirst, int mb)
{
    FlushObmc();
    Mpeg4ConcealRange(s, mb, newFirst);
    Mpeg4ResetIntraPredictors(s);
    // Clears predictorValid for the macroblocks that later ones could reach as neighbours, at most
    // one row and one more. With 22 columns, packetFirst 50 and newFirst 80, d is cut from 30 to
    // 23 and 57 to 79 are cleared. Records before packetFirst were handled by earlier calls.
    int d = newFirst - packetFirst;
    if (d > s.mbColumns + 1)
        d = s.mbColumns + 1;
    for (int i = newFirst - d; i < newFirst; ++i)
        if (i >= 0)
            s.mbInfo[i].predictorValid = 0;
    packetFirst = newFirst;
    quant = s.quant_scale;
}

// Marks the picture as damaged but lets decoding go on. On success mb is the first macroblock of
// the next packet, with the gap concealed and the quantiser reloaded; false means that no packet
// is left.
bool PVopDecoder::Recover(int& mb)
{
    result = MPEG4_ERROR;
    if (pending.active) {
        // Its luma never got completed: show the co-located past picture instead.
        pending.active = false;
        Mpeg4ConcealRange(s, pending.row * s.mbColumns + pending.column, pending.row * s.mbColumns + pending.column + 1);
    }
    const int next = Mpeg4FindNextPacket(s, mb);
    if (next < 0)
        return false;
    // StartPacket has to see the old mb, since the gap it conceals begins there.
    StartPacket(next, mb);
    mb = next;
    return true;
}

// Reads the header fields in bitstream order, so no step may be moved. A stuffing code returns
// MPEG4_OK with the remaining fields at their defaults; the caller must check for it before using
// the header.
int PVopDecoder::ReadHeader(MbHeader& h, int mb)
{
    h.notCoded = static_cast<int>(Mpeg4ReadBit(s));
    if (h.notCoded) {
        h.mcsel = gmc; // a not-coded macroblock of a GMC VOP follows the global motion
        return MPEG4_OK;
    }
    if (Mpeg4ReadMcbpcInter(s, h.mbType, h.cbpc) != MPEG4_OK)
        return MPEG4_ERROR;
    if (h.mbType == MB_STUFFING)
        return MPEG4_OK;
    // Only the one-vector inter types carry the mcsel bit; a macroblock with four vectors never
    // follows the global motion.
    if (gmc && (h.mbType == MB_INTER || h.mbType == MB_INTER_Q))
        h.mcsel = static_cast<int>(Mpeg4ReadBit(s));
    if (IsIntra(h.mbType))
        h.acPred = static_cast<int>(Mpeg4ReadBit(s));
    if (Mpeg4ReadCbpy(s, h.mbType, h.cbpy) != MPEG4_OK)
        return MPEG4_ERROR;
    // Has to be saved before the change below is applied to the running quantiser.
    h.quantBefore = quant;
    if (h.mbType == MB_INTER_Q || h.mbType == MB_INTRA_Q)
        quant = Mpeg4ApplyDquant(s, quant, static_cast<int>(Mpeg4ReadBits(s, 2)));
    if (s.interlaced) {
        // The DCT type is sent only if there can be coefficients: for intra macroblocks, or when
        // some block is coded.
        if (IsIntra(h.mbType) || h.cbpc || h.cbpy)
            h.dctType = static_cast<int>(Mpeg4ReadBit(s));
        // A globally warped macroblock has no vectors of its own, so no field prediction bits
        // follow.
        if ((h.mbType == MB_INTER || h.mbType == MB_INTER_Q) && !h.mcsel) {
            h.fieldPred = static_cast<int>(Mpeg4ReadBit(s));
            if (h.fieldPred) {
                h.refField[0] = static_cast<int>(Mpeg4ReadBit(s));
                h.refField[1] = static_cast<int>(Mpeg4ReadBit(s));
            }
        }
    }
    (void)mb;
    return MPEG4_OK;
}

int PVopDecoder::DecodeVectors(MbHeader& h, Mpeg4MacroblockInfo* info, int row, int col)
{
    // Zero vectors are stored so that later macroblocks do not predict from leftovers. A not-coded
    // macroblock of a GMC picture gets the global vector instead, because its neighbours predict
    // from the motion it really has.
    if (h.notCoded || IsIntra(h.mbType)) {
        for (auto& v : info->mv)
            v = {0, 0};
        if (h.notCoded && gmc)
            for (auto& v : info->mv)
                v = Mpeg4GmcVector(s, row, col);
        return MPEG4_OK;
    }
    if (h.mcsel) {
        for (auto& v : info->mv)
            v = Mpeg4GmcVector(s, row, col);
        return MPEG4_OK;
    }
    if (h.mbType == MB_INTER4V) {
        if (s.short_video_header)
            return MPEG4_ERROR;
        return Mpeg4PredictDecodeMv4(s, info, row, col);
    }
    if (h.fieldPred) {
        if (Mpeg4PredictDecodeFieldMv(s, info, row, col, h.field) != MPEG4_OK)
            return MPEG4_ERROR;
        const int mb = row * s.mbColumns + col;
        // The record holds just the combined frame vector, so the two field vectors are kept
        // apart, at 2 * mb and 2 * mb + 1, when there is a buffer for them.
        if (s.fieldVectors) {
            s.fieldVectors[2 * mb] = h.field[0];
            s.fieldVectors[2 * mb + 1] = h.field[1];
        }
        return MPEG4_OK;
    }
    if (Mpeg4PredictDecodeMv(s, info, row, col) != MPEG4_OK)
        return MPEG4_ERROR;
    // The prediction wrote only mv[0], while later macroblocks read the vectors of the other
    // blocks.
    info->mv[1] = info->mv[2] = info->mv[3] = info->mv[0];
    return MPEG4_OK;
}

// Expects info to hold this macroblock's type and vectors already, since the flush below uses it
// as the right neighbour of the parked one. The member quant must hold this macroblock's
// quantiser.
int PVopDecoder::Reconstruct(const MbHeader& h, Mpeg4MacroblockInfo* info, int mb, bool partitioned, bool dcVlc,
                             const Mpeg4PartitionRecord* rec)
{
    const int row = mb / s.mbColumns, col = mb % s.mbColumns;
    const Mpeg4MbPlanes cur = Mpeg4PlanesAt(s.currentFrame, row, col);
    // Field-predicted macroblocks are never overlapped themselves, even when overlapping is on for
    // the layer.
    const bool obmc = !s.obmc_disable && !h.fieldPred;
    const int cbp = h.cbpy * 4 + h.cbpc;
    // With OBMC the left macroblock's luma is completed once this one's vectors are known.
    if (!s.obmc_disable && !partitioned)
        FlushObmc();
    if (IsIntra(h.mbType)) {
        // Partitioned data has its DC values read in advance, so they come from the record;
        // otherwise rec is null and they are still in the bitstream.
        if (Mpeg4DecodeIntraMacroblock(s, col, cbp, Mpeg4IntraTargets(cur, h.dctType), h.acPred, dcVlc, quant,
                                       rec ? rec->dc : nullptr, partitioned) != MPEG4_OK)
            return MPEG4_ERROR;
        if (s.skipMap)
            s.skipMap[mb] = 0;
        return MPEG4_OK;
    }
    // An inter macroblock leaves no DC or AC values behind, so its column must not offer old ones
    // to later intra macroblocks.
    Mpeg4InvalidateIntraColumn(s, col);
    // Global motion: the warp alone, never overlapped.
    if (h.mcsel) {
        Mpeg4GmcPredictMb(s, cur, row, col);
        // A not-coded macroblock ends with the warp; reading a residual for it would eat bits of
        // the next macroblock.
        if (!h.notCoded) {
            int16_t* res = residual[residualSlot];
            if (Mpeg4DecodeInterResidual(s, res, quant, s.alternate_vertical_scan_flag != 0, cbp,
                                         partitioned && s.reversible_vlc) != MPEG4_OK)
                return MPEG4_ERROR;
            Mpeg4AddResidual(cur, res, cbp, h.dctType);
        }
        return MPEG4_OK;
    }
    if (h.notCoded && !obmc) {
        // A nonzero entry says that this place was also skipped the last time it was marked, and
        // the copy is then left out. That holds only as long as the current frame's buffer already
        // contains the same pixels. Without a map, or in partitioned data, the copy is always
        // made.
        if (!s.skipMap || s.skipMap[mb] == 0 || partitioned)
            Mpeg4CopyMb(s.pastFrame, cur, row, col);
        if (s.skipMap && !partitioned)
            s.skipMap[mb] = 1;
        return MPEG4_OK;
    }
    int16_t* res = residual[residualSlot];
    // The residual is decoded before any prediction is written, so damaged coefficients leave the
    // current frame's macroblock untouched.
    if (!h.notCoded && Mpeg4DecodeInterResidual(s, res, quant, s.alternate_vertical_scan_flag != 0, cbp,
                                                partitioned && s.reversible_vlc) != MPEG4_OK)
        return MPEG4_ERROR;
    if (!obmc) {
        // The macroblock now gets new pixels, so the next skip at this place has to copy again.
        if (s.skipMap)
            s.skipMap[mb] = 0;
        if (h.fieldPred)
            Mpeg4PredictFieldMb(s, s.pastFrame, cur, h.field, h.refField, row, col, s.vop_rounding_type);
        else
            Mpeg4PredictFrameMb(s, s.pastFrame, cur, info->mv, h.mbType == MB_INTER4V, row, col,
                                s.vop_rounding_type, nullptr);
        Mpeg4AddResidual(cur, res, cbp, h.dctType);
        return MPEG4_OK;
    }
    // OBMC: chroma now, luma once the right neighbour is known.
    Mpeg4Vector clipped[4];
    alignas(16) uint8_t scratch[16 * 16];
    // The ordinary prediction writes chroma straight into the frame, while its luma goes to
    // scratch and is dropped, because the overlapped version replaces it. The call is also needed
    // for the clipped vectors.
    const Mpeg4MbPlanes tmp{scratch, cur.u, cur.v, 16, cur.uPitch, cur.vPitch};
    if (h.notCoded) {
        for (auto& c : clipped)
            c = {0, 0};
        const Mpeg4MbPlanes past = Mpeg4PlanesAt(s.pastFrame, row, col);
        ippiCopy_8u(past.u, past.uPitch, cur.u, cur.uPitch, 8, 8);
        ippiCopy_8u(past.v, past.vPitch, cur.v, cur.vPitch, 8, 8);
    } else {
        Mpeg4PredictFrameMb(s, s.pastFrame, tmp, info->mv, h.mbType == MB_INTER4V, row, col, s.vop_rounding_type,
                            clipped);
        // The low two bits of the pattern stand for chroma: bit 1 for U in block 4, bit 0 for V in
        // block 5.
        if (cbp & 2)
            ippiAddResidual_8u(res + 64 * 4, 8, cur.u, cur.uPitch, 8, 8);
        if (cbp & 1)
            ippiAddResidual_8u(res + 64 * 5, 8, cur.v, cur.vPitch, 8, 8);
    }
    pending.active = true;
    pending.row = row;
    pending.column = col;
    // A not-coded macroblock has no residual, and its buffer holds old data; a pattern of zero
    // keeps that from being added.
    pending.cbpy = h.notCoded ? 0 : h.cbpy;
    pending.dctType = h.dctType;
    for (int i = 0; i < 4; ++i)
        pending.clipped[i] = clipped[i];
    pending.residual = res;
    residualSlot ^= 1;
    // In the last column no right neighbour will come, and in partitioned data its vectors are
    // already known, so luma can be finished at once.
    if (col == s.mbColumns - 1 || partitioned)
        FlushObmc();
    return MPEG4_OK;
}

// Runs header, vectors and pixels for one macroblock at a time. With resync markers in use, the
// loop tests for a packet header after each macroblock and after stuffing.
int PVopDecoder::Combined()
{
    quant = s.vop_quant;
    Mpeg4ResetIntraPredictors(s);
    int mb = 0;
    packetFirst = 0;
    while (mb < s.mbCount) {
        const int row = mb / s.mbColumns, col = mb % s.mbColumns;
        if (col == 0)
            for (int i = 0; i < 6; ++i)
                s.aboveLeftDc[i].dc = -1, s.intraPredictors[0].block[i].dc = -1;
        Mpeg4MacroblockInfo* info = &s.mbInfo[mb];
        MbHeader h;
        // Stuffing with no bits left counts as an error; otherwise the loop could repeat on it
        // forever.
        bool ok = ReadHeader(h, mb) == MPEG4_OK && !(ippBitsExhausted(s.bits) && !h.notCoded && h.mbType == MB_STUFFING);
        if (ok && !h.notCoded && h.mbType == MB_STUFFING) {
            if (s.resync_marker_disable)
                continue;
        } else if (ok) {
            // The record must be complete before Reconstruct runs, because finishing the parked
            // macroblock reads this one as its right neighbour.
            info->predictorValid = 1;
            info->mbType = RecordType(h);
            info->notCoded = static_cast<uint8_t>(h.notCoded && !gmc);
            // Bit 0 says field prediction, bits 1 and 2 name the reference fields. Without field
            // prediction the default refField[1] of 1 would leave the value 4 here, so the flags
            // are then cleared.
            info->fieldFlags = static_cast<uint8_t>(h.fieldPred | (h.refField[0] << 1) | (h.refField[1] << 2));
            if (!h.fieldPred)
                info->fieldFlags = 0;
            ok = DecodeVectors(h, info, row, col) == MPEG4_OK;
            if (ok) {
                // The first macroblock of a packet has no earlier quantiser within the packet, so
                // the value after its own change is used.
                const int running = mb == packetFirst ? quant : h.quantBefore;
                ok = Reconstruct(h, info, mb, false, IsIntra(h.mbType) && Mpeg4UseIntraDcVlc(s, running), nullptr) ==
                     MPEG4_OK;
                if (ok && IsIntra(h.mbType) && !s.obmc_disable && col == s.mbColumns - 1)
                    FlushObmc();
            }
            if (ok) {
                ++mb;
                if (mb == s.mbCount) {
                    // The last macroblock may still be parked, and no later one will come to
                    // complete it.
                    FlushObmc();
                    // In P-VOPs the stuffing code follows a zero not-coded bit, so trailing
                    // stuffing is ten bits long with the value 1.
                    while (Mpeg4PeekBits(s, 10) == 1)
                        Mpeg4SkipBits(s, 10);
                    return result;
                }
                if (s.resync_marker_disable)
                    continue;
            }
        }
        int found = 0;
        // After a failed macroblock the header parse is left out and Recover looks for the next
        // packet instead.
        if (!ok || Mpeg4ParseVideoPacketHeader(s, found) != MPEG4_OK) {
            if (!Recover(mb))
                return result;
            continue;
        }
        if (found) {
            // mb must keep its old value until StartPacket has concealed from there up to the new
            // position.
            StartPacket(s.macroblock_number, mb);
            mb = s.macroblock_number;
        }
    }
    FlushObmc();
    return result;
}

const uint32_t kMotionMarker = 0x1F001; // 1 1111 0000 0000 0001

// Each packet is read in three passes: types and vectors up to the motion marker, then patterns,
// quantisers and intra DCs, then coefficients. partitionBuffer carries the fields from pass to
// pass. An error in the first two passes leaves mb at first, so the whole packet is concealed.
int PVopDecoder::Partitioned()
{
    quant = s.vop_quant;
    int first = 0;
    packetFirst = 0;
    while (first < s.mbCount) {
        Mpeg4ResetIntraPredictors(s);
        int count = 0;
        bool ok = true;
        // Motion partition.
        while (ok && Mpeg4PeekBits(s, 17) != kMotionMarker) {
            // Ends the loop when the data runs out before a marker is found.
            if (ippBitsExhausted(s.bits)) {
                ok = false;
                break;
            }
            MbHeader h;
            h.notCoded = static_cast<int>(Mpeg4ReadBit(s));
            if (!h.notCoded) {
                if (Mpeg4ReadMcbpcInter(s, h.mbType, h.cbpc) != MPEG4_OK) {
                    ok = false;
                    break;
                }
                if (h.mbType == MB_STUFFING)
                    continue;
                if (gmc && (h.mbType == MB_INTER || h.mbType == MB_INTER_Q))
                    h.mcsel = static_cast<int>(Mpeg4ReadBit(s));
            } else {
                h.mcsel = gmc;
            }
            // Keeps first + count inside the picture, so that records past the end of the buffers
            // are never written.
            if (count >= s.mbCount - first) {
                ok = false;
                break;
            }
            const int mb = first + count;
            Mpeg4MacroblockInfo* info = &s.mbInfo[mb];
            info->predictorValid = 1;
            ok = DecodeVectors(h, info, mb / s.mbColumns, mb % s.mbColumns) == MPEG4_OK;
            info->mbType = RecordType(h);
            info->notCoded = static_cast<uint8_t>(h.notCoded && !gmc);
            info->fieldFlags = 0;
            Mpeg4PartitionRecord& r = s.partitionBuffer[mb];
            // 255 stands for a not-coded macroblock in the record, since the type field has to
            // tell it apart from a coded inter macroblock.
            r.mbType = static_cast<uint8_t>(h.notCoded ? 255 : h.mbType);
            r.mcsel = static_cast<uint8_t>(h.mcsel);
            r.cbp = static_cast<uint8_t>(h.cbpc);
            r.acPredFlag = 0;
            ++count;
        }
        if (ok)
            Mpeg4SkipBits(s, 17);
        // Header partition.
        std::vector<uint8_t> useDc(count > 0 ? count : 1, 0);
        for (int i = 0; ok && i < count; ++i) {
            Mpeg4PartitionRecord& r = s.partitionBuffer[first + i];
            // Not-coded macroblocks have nothing in this partition and take over the running
            // quantiser.
            if (r.mbType == 255) {
                r.quant = static_cast<uint8_t>(quant);
                continue;
            }
            if (IsIntra(r.mbType))
                r.acPredFlag = static_cast<uint8_t>(Mpeg4ReadBit(s));
            int cbpy = 0;
            if (Mpeg4ReadCbpy(s, r.mbType, cbpy) != MPEG4_OK) {
                ok = false;
                break;
            }
            r.cbp = static_cast<uint8_t>(r.cbp | (cbpy << 2));
            const int before = quant;
            if (r.mbType == MB_INTER_Q || r.mbType == MB_INTRA_Q)
                quant = Mpeg4ApplyDquant(s, quant, static_cast<int>(Mpeg4ReadBits(s, 2)));
            r.quant = static_cast<uint8_t>(quant);
            if (IsIntra(r.mbType)) {
                // Same rule as in the combined loop: the first macroblock of the packet uses the
                // changed quantiser, the others the one before the change.
                useDc[i] = Mpeg4UseIntraDcVlc(s, i == 0 ? quant : before);
                if (useDc[i])
                    for (int b = 0; b < 6 && ok; ++b)
                        ok = ippiDecodeDCIntra_MPEG4(s.bits, &r.dc[b], b >= 4) == ippStsNoErr;
            }
        }
        // The last macroblock of the packet would otherwise overlap with old vectors in the record
        // to its right. Marked as intra, that record is passed over, and the next packet fills it
        // in anew.
        if (ok && first + count < s.mbCount)
            s.mbInfo[first + count].mbType = MB_INTRA;
        // Texture partition.
        // A macroblock that fails stays the current one: concealment starts with it.
        int mb = first;
        for (int i = 0; ok && i < count; ++i) {
            if (mb % s.mbColumns == 0)
                for (int k = 0; k < 6; ++k)
                    s.aboveLeftDc[k].dc = -1, s.intraPredictors[0].block[k].dc = -1;
            const Mpeg4PartitionRecord& r = s.partitionBuffer[mb];
            MbHeader h;
            h.notCoded = r.mbType == 255;
            // 255 is not a real type, so an inter type takes its place before Reconstruct tests
            // it.
            h.mbType = h.notCoded ? static_cast<int>(MB_INTER) : static_cast<int>(r.mbType);
            h.mcsel = r.mcsel;
            // Undoes the packing: 46 gives cbpc 2 and cbpy 11, and Reconstruct joins them to 46
            // again.
            h.cbpc = r.cbp & 3;
            h.cbpy = r.cbp >> 2;
            h.acPred = r.acPredFlag;
            // Reconstruct works with the member, which still holds the packet's last value after
            // the second pass. After the loop it is back at that value, ready for partitions that
            // follow without a packet header.
            quant = r.quant;
            ok = Reconstruct(h, &s.mbInfo[mb], mb, true, useDc[i] != 0, &r) == MPEG4_OK;
            if (ok)
                ++mb;
        }
        if (ok && mb >= s.mbCount)
            return result;
        if (ok && s.resync_marker_disable) {
            first = mb;
            continue;
        }
        int found = 0;
        // With macroblocks still to come, a missing packet header is treated as an error and leads
        // to Recover.
        if (ok && Mpeg4ParseVideoPacketHeader(s, found) == MPEG4_OK && found) {
            StartPacket(s.macroblock_number, mb);
            first = s.macroblock_number;
            continue;
        }
        if (!Recover(mb))
            return result;
        first = mb;
    }
    return result;
}

// Has its own loop because groups of blocks replace packets here, each macroblock has at most one
// vector, and neither OBMC nor the interlaced tools apply.
int PVopDecoder::ShortHeader()
{
    quant = s.pquant;
    s.gob_number = 0;
    int inGob = 0, gobFirstRow = 0;
    int mb = 0;
    while (mb < s.mbCount) {
        const int row = mb / s.mbColumns, col = mb % s.mbColumns;
        Mpeg4MacroblockInfo* info = &s.mbInfo[mb];
        const Mpeg4MbPlanes cur = Mpeg4PlanesAt(s.currentFrame, row, col);
        bool ok = true;
        int notCoded = 0, mbType = 0, cbpc = 0, cbpy = 0;
        // Stuffing is followed by a new not-coded bit, so both are read again on each turn.
        // Running out of bits ends the loop as a failure.
        for (;;) {
            notCoded = static_cast<int>(Mpeg4ReadBit(s));
            if (notCoded)
                break;
            if (Mpeg4ReadMcbpcInter(s, mbType, cbpc) != MPEG4_OK || ippBitsExhausted(s.bits)) {
                ok = false;
                break;
            }
            if (mbType != MB_STUFFING)
                break;
        }
        if (ok && notCoded) {
            // Short-header prediction reads just mv[0] of its neighbours, so clearing that one is
            // enough.
            info->mv[0] = Mpeg4Vector{0, 0};
            if (s.skipMap[mb] == 0)
                Mpeg4CopyMb(s.pastFrame, cur, row, col);
            s.skipMap[mb] = 1;
        } else if (ok) {
            s.skipMap[mb] = 0;
            // Four-vector macroblocks are rejected as errors in this layout.
            ok = mbType != MB_INTER4V && Mpeg4ReadCbpy(s, mbType, cbpy) == MPEG4_OK;
            if (ok && (mbType == MB_INTER_Q || mbType == MB_INTRA_Q))
                quant = Mpeg4ApplyDquant(s, quant, static_cast<int>(Mpeg4ReadBits(s, 2)));
            const int cbp = cbpy * 4 + cbpc;
            if (ok && IsIntra(mbType)) {
                info->mv[0] = {0, 0};
                ok = Mpeg4DecodeShortIntraMacroblock(s, cbp, quant, Mpeg4IntraTargets(cur, 0)) == MPEG4_OK;
            } else if (ok) {
                ok = Mpeg4PredictDecodeShortMv(s, info, gobFirstRow, row, col) == MPEG4_OK;
                int16_t* res = residual[0];
                // The residual is read before the prediction is written, so a bad macroblock does
                // not leave half-built pixels in the frame.
                if (ok)
                    ok = Mpeg4DecodeInterResidual(s, res, quant, false, cbp) == MPEG4_OK;
                if (ok) {
                    const Mpeg4Vector v = info->mv[0];
                    info->mv[1] = info->mv[2] = info->mv[3] = v;
                    // Passes false for four vectors and 0 for rounding, whatever the state holds.
                    Mpeg4PredictFrameMb(s, s.pastFrame, cur, info->mv, false, row, col, 0, nullptr);
                    Mpeg4AddResidual(cur, res, cbp, 0);
                }
            }
        }
        // mb moves on only through this call; it also handles the change to the next group of
        // blocks and the recovery after a failure.
        const Mpeg4GobStep step = Mpeg4NextInGobs(s, ok, mb, inGob, quant, result);
        if (step == Mpeg4GobStep::End)
            return result;
        // A group with its own header cuts off prediction from the rows above. With two rows per
        // group, group 3 sets the first row to 6. If the header is missing, the old limit stays
        // and the row above can still be used.
        if (step == Mpeg4GobStep::NewGob && !s.gobHeaderMissing)
            gobFirstRow = s.gob_number * s.num_rows_in_gob;
    }
    return result;
}

} // namespace

// The decoder object lives for one picture, so no parked macroblock or packet start is carried
// into the next one.
int Mpeg4DecodePVop(Mpeg4DecoderState& s)
{
    PVopDecoder d(s);
    if (s.short_video_header)
        return d.ShortHeader();
    if (s.data_partitioned)
        return d.Partitioned();
    return d.Combined();
}

// Uses the same loops as a P-VOP; the constructor switches global motion on from the coding type.
// There is no short-header path here.
int Mpeg4DecodeGmcVop(Mpeg4DecoderState& s)
{
    PVopDecoder d(s);
    if (s.data_partitioned)
        return d.Partitioned();
    return d.Combined();
}

} // namespace UMC
