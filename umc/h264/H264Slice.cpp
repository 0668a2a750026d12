// Slice set-up: the header read in three steps, the slice's place in the picture and the
// starting state of its decoding; the local macroblock arrays and the slice pool.
#include "umc/h264/H264Slice.h"
#include "umc/h264/H264Task.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/win32/LargeBlocks.h"
#include "umc/core/Align.h"
#include "umc/core/SharedRecord.h"
#include "umc/h264/H264CabacInitTables.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264HeadersStore.h"

namespace UMC {

bool H264DecoderLocalMacroblockDescriptor::Allocate(int32_t mbCount, MemoryAllocator* memoryAllocator)
{
    if (!memoryAllocator || mbCount <= 0)
        return false;
    const size_t count = static_cast<size_t>(mbCount);
    const size_t need = count * (64 + 64 + 48 + sizeof(H264MacroblockLocalInfo) + sizeof(int32_t)) + 96;
    if (!block || size < need) {
        Release();
        allocator = memoryAllocator;
        if (allocator->Alloc(&memId, need, UMC_ALLOC_ZEROED, 16) != UMC_OK) {
            memId = 0;
            return false;
        }
        block = static_cast<uint8_t*>(allocator->Lock(memId));
        if (!block) {
            allocator->Free(memId);
            memId = 0;
            return false;
        }
        size = need;
    }
    auto align = [](uint8_t* p) { return AlignUp(p, 16); };
    uint8_t* p = align(block);
    mvDelta[0] = reinterpret_cast<MotionVector*>(p);
    p = align(p + count * 64);
    mvDelta[1] = reinterpret_cast<MotionVector*>(p);
    p = align(p + count * 64);
    coeffInfo = p;
    p = align(p + count * 48);
    mbLocal = reinterpret_cast<H264MacroblockLocalInfo*>(p);
    p = align(p + count * sizeof(H264MacroblockLocalInfo));
    // Next-macroblock links, written for pictures with several slice groups.
    nextMbMap = reinterpret_cast<int32_t*>(p);
    // The coefficient counts need no clearing per picture: every decoded macroblock writes the
    // counts its neighbours read, and only macroblocks of the same slice (so decoded before) are
    // read.
    return true;
}

void H264DecoderLocalMacroblockDescriptor::Release()
{
    if (memId && allocator) {
        allocator->Unlock(memId);
        allocator->Free(memId);
    }
    mvDelta[0] = mvDelta[1] = nullptr;
    coeffInfo = nullptr;
    mbLocal = nullptr;
    nextMbMap = nullptr;
    block = nullptr;
    memId = 0;
    size = 0;
}

H264Slice::H264Slice() { ClearState(); }

H264Slice::~H264Slice() { Release(); }

void H264Slice::ClearState()
{
    pps = nullptr;
    sps = nullptr;
    spsExtension = nullptr;
    frame = nullptr;
    nextSlice = nullptr;
    mbDescriptor = nullptr;
    tables.reset();
    listsReusable = false;
    listRecord = nullptr;
    intraPredModes = nullptr;
    widthInMbs = heightInMbs = ppsId = spsId = -1;
}

void H264Slice::Release()
{
    coeffRing.GiveBack();
    ImplicitWeights.reset();
    ImplicitWeightsMbaff.reset();
    DirectScaleFactorsMbaff.reset();
    ClearState();
}

void H264Slice::TakeNalData(std::vector<uint32_t>& words, int32_t dataBytes)
{
    nalBytes = std::max(dataBytes, 0);
    const size_t used = (static_cast<size_t>(nalBytes) + 3) / 4;
    if (used > words.size() || used > kCopiedDataWords) {
        unitHold = UnitHold::Padded;
        nalWords.swap(words);
        return;
    }
    if (used <= kInlineDataWords) {
        unitHold = UnitHold::Inline;
        std::memcpy(inlineWords, words.data(), used * sizeof(uint32_t));
    } else {
        unitHold = UnitHold::Copied;
        nalWords.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(used));
    }
    intakeWords = words.data();
}

void H264Slice::GiveBackNalData(std::vector<uint32_t>& words)
{
    if (unitHold == UnitHold::Padded)
        nalWords.swap(words);
    unitHold = UnitHold::Padded;
    intakeWords = nullptr;
    nalBytes = 0;
}

void H264Slice::ParkReader()
{
    if (unitHold != UnitHold::Padded && intakeWords) {
        bitstream.Rebase(UnpaddedData());
        intakeWords = nullptr;
    }
}

H264SliceTables& H264Slice::EditTables()
{
    auto own = MakeSharedRecord<H264SliceTables>(Tables());
    tables = own;
    return *own;
}

namespace {

// Whether a slice with header h reads the same from a and b: the list modifications and marking
// operations it has, and the weights of its active references when it has weights.
bool SameTables(const H264SliceTables& a, const H264SliceTables& b, const H264SliceHeader& h, bool weighted)
{
    for (int l = 0; l < 2; ++l) {
        const RefListModificationCommands& x = a.refListModification[l];
        const RefListModificationCommands& y = b.refListModification[l];
        if (x.count != y.count)
            return false;
        const uint32_t n = std::min<uint32_t>(x.count, MAX_NUM_REF_IDX);
        for (uint32_t i = 0; i < n; ++i)
            if (x.reordering_of_pic_nums_idc[i] != y.reordering_of_pic_nums_idc[i] || x.value[i] != y.value[i])
                return false;
    }
    const MemoryManagementCommands& x = a.markingCommands;
    const MemoryManagementCommands& y = b.markingCommands;
    if (x.count != y.count)
        return false;
    for (uint32_t i = 0; i < x.count && i < 32; ++i)
        if (x.memory_management_control_operation[i] != y.memory_management_control_operation[i] ||
            x.value[i][0] != y.value[i][0] || x.value[i][1] != y.value[i][1])
            return false;
    if (!weighted)
        return true;
    const uint32_t active[2] = {h.num_ref_idx_l0_active, h.num_ref_idx_l1_active};
    for (int l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < active[l] && i < MAX_NUM_REF_IDX; ++i) {
            const WeightTableEntry& p = a.weightTables[l][i];
            const WeightTableEntry& q = b.weightTables[l][i];
            if (p.luma_weight_flag != q.luma_weight_flag || p.chroma_weight_flag != q.chroma_weight_flag ||
                p.luma_weight != q.luma_weight || p.luma_offset != q.luma_offset ||
                p.chroma_weight[0] != q.chroma_weight[0] || p.chroma_weight[1] != q.chroma_weight[1] ||
                p.chroma_offset[0] != q.chroma_offset[0] || p.chroma_offset[1] != q.chroma_offset[1])
                return false;
        }
    return true;
}

} // namespace

const uint32_t* H264UnitCopy::Hold(const uint32_t* data, size_t count)
{
    count = std::min(count, H264Slice::kCopiedDataWords);
    std::memcpy(words, data, count * sizeof(uint32_t));
    if (dirty > count)
        std::memset(words + count, 0, (dirty - count) * sizeof(uint32_t));
    dirty = count;
    return words;
}

namespace {

// Moves the reader past the next start code and reads the NAL header byte; false when none.
bool FindNalHeader(H264Bitstream& bs, int32_t& type, int32_t& refIdc)
{
    int32_t match = bs.MatchStartCode();
    while (match == 0) {
        if (bs.AdvanceToNextStartCode() != UMC_OK)
            return false;
        match = bs.MatchStartCode();
    }
    if (match != 1)
        return false;
    bs.GetNALUnitType(type, refIdc);
    return true;
}

// Takes a hold on record only when holder has another: thousands of slices a picture hold the
// same parameter sets, and a slice object keeps its holds when it is given back for reuse.
template <class T>
void Hold(std::shared_ptr<const T>& holder, const std::shared_ptr<const T>& record)
{
    if (holder != record)
        holder = record;
}

// An auxiliary picture is coded as a monochrome picture at the depth of the extension, with its
// primary picture's sequence parameters otherwise.
std::shared_ptr<const H264SeqParamSet> AuxiliaryPictureParameters(const H264SeqParamSet& sps,
                                                                  const H264SeqParamSetExtension& extension)
{
    auto parameters = NewParameterSet<H264SeqParamSet>(sps);
    parameters->chroma_format_idc = 0;
    parameters->separate_colour_plane_flag = 0;
    parameters->bit_depth_luma = extension.bit_depth_aux;
    parameters->bit_depth_chroma = 8;
    return parameters;
}

} // namespace

bool H264Slice::DecodeSliceHeader(const H264HeadersStore& headers, bool full, SliceTablesCache& tablesCache)
{
    try {
        for (;;) {
            header = H264SliceHeader();
            int32_t type = 0, refIdc = 0;
            do {
                if (!FindNalHeader(bitstream, type, refIdc))
                    return false;
            } while (type != 1 && type != 5 && type != 19);
            header.nal_unit_type = type;
            bool idr = type == 5;
            if (type == 19) {
                // An auxiliary picture needs its primary picture.
                if (!frame)
                    return false;
                idr = frame->isIdr != 0;
                header.nal_unit_type = idr ? 5 : 1;
                header.is_auxiliary = 1;
            }
            if (bitstream.GetSliceHeaderPart1(header) != UMC_OK)
                return false;
            Hold(ppsHold, headers.GetPps(header.pic_parameter_set_id));
            if (!ppsHold)
                return false;
            Hold(spsHold, headers.GetSps(ppsHold->seq_parameter_set_id));
            if (!spsHold)
                return false;
            Hold(spsExtensionHold, headers.GetSpsExtension(ppsHold->seq_parameter_set_id));
            if (header.is_auxiliary) {
                // ... and an extension that declares auxiliary pictures.
                if (!spsExtensionHold || spsExtensionHold->aux_format_idc == 0)
                    return false;
                spsHold = AuxiliaryPictureParameters(*spsHold, *spsExtensionHold);
            }
            pps = ppsHold.get();
            sps = spsHold.get();
            spsExtension = spsExtensionHold.get();
            ppsId = header.pic_parameter_set_id;
            spsId = pps->seq_parameter_set_id;
            if (bitstream.GetSliceHeaderPart2(header, *pps, refIdc, *sps, idr) != UMC_OK)
                return false;
            if (!full)
                return true;
            H264SliceTables& parsed = tablesCache.parsed;
            if (bitstream.GetSliceHeaderPart3(header, parsed.weightTables[0], parsed.weightTables[1],
                                              parsed.refListModification[0], parsed.refListModification[1],
                                              parsed.markingCommands, *sps, *pps) != UMC_OK)
                return false;
            const bool weighted = HasWeightTable(header, *pps);
            tables.reset();
            if (weighted || parsed.refListModification[0].count || parsed.refListModification[1].count ||
                parsed.markingCommands.count) {
                if (tablesCache.recent && SameTables(*tablesCache.recent, parsed, header, weighted)) {
                    tables = tablesCache.recent;
                } else {
                    tables = MakeSharedRecord<const H264SliceTables>(parsed);
                    tablesCache.recent = tables;
                }
            }
            widthInMbs = static_cast<int32_t>(sps->frame_width_in_mbs);
            heightInMbs = static_cast<int32_t>(sps->frame_height_in_mbs);
            if (header.redundant_pic_cnt != 0)
                continue;
            if (header.first_mb_in_slice >= widthInMbs * heightInMbs)
                return false;
            const int32_t sliceQp = static_cast<int32_t>(pps->pic_init_qp) + header.slice_qp_delta;
            if (sliceQp < -6 * (sps->bit_depth_luma - 8) || sliceQp > 51)
                return false;
            // CABAC slices start the arithmetic decoder after the header; the contexts are set up
            // when the slice's decoding starts (see contextsPending).
            contextsPending = pps->entropy_coding_mode_flag != 0;
            contextsSaved = false;
            if (contextsPending)
                bitstream.StartArithmeticDecoding();
            return true;
        }
    } catch (...) {
        return false;
    }
}

void H264Slice::AttachReader(uint8_t* table, H264UnitCopy& unitCopy)
{
    if (unitHold != UnitHold::Padded)
        bitstream.Rebase(unitCopy.Hold(UnpaddedData(), (static_cast<size_t>(nalBytes) + 3) / 4));
    if (!pps || !pps->entropy_coding_mode_flag)
        return;
    bitstream.UseContexts(table);
    if (contextsPending) {
        contextsPending = false;
        if (header.slice_type == INTRASLICE || header.slice_type == S_INTRASLICE)
            bitstream.InitializeContextsISlice(GetSliceQP());
        else
            bitstream.InitializeContextsPBSlice(GetSliceQP(), static_cast<int32_t>(header.cabac_init_idc));
    } else if (contextsSaved) {
        std::memcpy(table, savedContexts.get(), kCabacContextCount);
    }
}

void H264Slice::DetachReader(bool moreToCome)
{
    // The thread's copy is another slice's next.
    if (unitHold != UnitHold::Padded)
        bitstream.Rebase(UnpaddedData());
    if (!moreToCome || !pps || !pps->entropy_coding_mode_flag || contextsPending)
        return;
    if (!savedContexts)
        savedContexts = std::make_unique<uint8_t[]>(kCabacContextCount);
    std::memcpy(savedContexts.get(), bitstream.Contexts(), kCabacContextCount);
    contextsSaved = true;
}

bool H264Slice::Reset(const H264HeadersStore& headers, int32_t threadCount, SliceTablesCache& tablesCache)
{
    if (!bitstream.EnsureCAVLCTables())
        return false;
    bitstream.Reset(NalData(), nalBytes);
    const bool parsed = nalBytes != 0 && DecodeSliceHeader(headers, true, tablesCache);
    ParkReader();
    if (!parsed)
        return false;
    widthInMbs = static_cast<int32_t>(sps->frame_width_in_mbs);
    heightInMbs = static_cast<int32_t>(sps->frame_height_in_mbs);
    int32_t n = widthInMbs * heightInMbs;
    if (header.field_pic_flag)
        n /= 2;
    const bool bottom = header.field_pic_flag && header.bottom_field_flag;
    firstMb = header.first_mb_in_slice;
    mbLimit = n;
    firstMbInFrame = firstMb + (bottom ? n : 0);
    hasSliceGroups = pps->num_slice_groups > 1;
    mbsRemaining = n;
    if (firstMb >= n)
        return false;
    decodedMb = reconstructedMb = deblockedMb = firstMb;
    inWork = false;
    canDecode = canReconstruct = canDeblock = 1;
    hasError = false;
    dataEndMb = -1;
    skipRunState = 0;
    qpState = GetSliceQP();
    qpDeltaState = 0;
    isBottomField = bottom ? 1 : 0;
    hasNeighbours = hasSliceGroups || firstMb != 0;
    isDone = false;
    deblockInTask = deblockWithPicture = false;
    isDeblocked = header.disable_deblocking_filter_idc == 1;
    if (isDeblocked) {
        canDeblock = 0;
        deblockedMb = mbLimit;
    }
    frame = nullptr;
    coeffRing.Reset();
    concealFrom = concealTo = -1;
    deblockRunning = decodeRunning = false;
    ringWanted = threadCount > 1 && !hasSliceGroups;
    return true;
}

void H264Slice::PrepareCoefficientRing()
{
    // Several threads decode rows ahead of their reconstruction through the coefficient ring,
    // a few pieces of kPieceRows rows each, none larger than the slice. Its storage is taken when
    // the slice's decoding starts; without it the slice is decoded and reconstructed row by row
    // in one go instead.
    const int32_t sliceMbs = mbLimit - firstMb;
    if (!ringWanted || sliceMbs <= 0 || !sps) {
        coeffRing.Free();
        return;
    }
    const int32_t rowMbs = std::max(widthInMbs * (header.MbaffFrameFlag ? 2 : 1), 1);
    const bool wide = sps->bit_depth_luma > 8 || sps->bit_depth_chroma > 8;
    const int32_t pieceMbs = kPieceRows * rowMbs;
    // Pieces end at the ends of the bands of kPieceRows rows from the slice's first row: the ring
    // never needs more pieces than the slice spans bands, nor pieces larger than the slice (a
    // slice of a row or two then holds one or two, thousands of one-macroblock slices one each).
    const int32_t bands = (mbLimit - (firstMb - firstMb % rowMbs) + pieceMbs - 1) / pieceMbs;
    const int32_t pieces = std::min(bands, std::clamp(480 / pieceMbs, 4, 8));
    const size_t pieceBytes = static_cast<size_t>(2 * (wide ? 2 : 1)) *
                              (816 * static_cast<size_t>(std::min(sliceMbs, pieceMbs)) + 16);
    coeffRing.Plan(pieces, pieceBytes, coeffsStore);
}

void H264Slice::FixEnd(int32_t end)
{
    mbLimit = end;
    mbsRemaining = end - firstMb;
    if (isDeblocked)
        deblockedMb = end;
    PrepareCoefficientRing();
}

bool H264Slice::CanDeblockInTask() const
{
    return header.disable_deblocking_filter_idc != 1 && !hasSliceGroups && !deblockWithPicture &&
           (header.disable_deblocking_filter_idc == 2 || deblockInTask);
}

int32_t H264Slice::EndAfterFailure(int32_t failed) const
{
    const int32_t before = header.MbaffFrameFlag ? (failed - 1) & ~1 : failed - 1;
    return std::max(before, firstMb);
}

namespace {
// Slice objects in a block each start a cache line of their own: a slice being decoded by one
// thread shares no line with the next one being filled by another.
constexpr size_t kSliceSlot = AlignUp(sizeof(H264Slice), 64);
static_assert(alignof(H264Slice) <= 64);
} // namespace

H264Slice* H264SlicePool::Get()
{
    if (firstFree) {
        H264Slice* slice = firstFree;
        firstFree = slice->nextFree;
        slice->nextFree = nullptr;
        --freeCount;
        return slice;
    }
    H264Slice* slice = nullptr;
    if (singles.size() < kSingleSlices) {
        // Room first, so that an object once made is always owned.
        singles.reserve(kSingleSlices);
        slice = new H264Slice();
        singles.push_back(slice);
    } else {
        if (blocks.empty() || blocks.back().used + kSliceSlot > kBlockBytes) {
            blocks.reserve(blocks.size() + 1); // the block, once mapped, is always owned
            void* memory = lumo::AllocateLargeBlock(kBlockBytes);
            if (!memory)
                throw std::bad_alloc();
            blocks.push_back(Block{memory, 0});
        }
        Block& block = blocks.back();
        slice = new (static_cast<uint8_t*>(block.memory) + block.used) H264Slice();
        block.used += kSliceSlot;
        ++blockSlices;
    }
    slice->coeffsStore = &coeffsStore;
    return slice;
}

void H264SlicePool::Clear()
{
    firstFree = nullptr;
    freeCount = 0;
    for (H264Slice* slice : singles)
        delete slice;
    singles.clear();
    for (const Block& block : blocks) {
        for (size_t at = 0; at < block.used; at += kSliceSlot)
            std::launder(reinterpret_cast<H264Slice*>(static_cast<uint8_t*>(block.memory) + at))->~H264Slice();
        lumo::FreeLargeBlock(block.memory, kBlockBytes);
    }
    blocks.clear();
    blockSlices = 0;
}

} // namespace UMC
