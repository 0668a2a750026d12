// Task supplier: frames for new pictures, frame_num gaps and missing references, completion
// of fields and frames, the picture buffer size, and the deferred release of frames.
#include <algorithm>
#include <climits>
#include <new>

#include "umc/h264/H264SliceGroupMap.h"
#include "umc/h264/SegmentDecoder.h"
#include "umc/h264/TaskSupplier.h"

namespace UMC {

int32_t CalculateDPBSize(const H264SeqParamSet& sps)
{
    uint32_t maxDpb;
    switch (sps.level_idc) {
    case 9: case 10: maxDpb = 297; break;
    case 11: maxDpb = 675; break;
    case 12: case 13: case 20: maxDpb = 1782; break;
    case 21: maxDpb = 3564; break;
    case 22: case 30: maxDpb = 6075; break;
    case 31: maxDpb = 13500; break;
    case 32: maxDpb = 15360; break;
    case 40: case 41: maxDpb = 24576; break;
    case 42: maxDpb = 26112; break;
    case 50: maxDpb = 82800; break;
    case 60: case 61: case 62: maxDpb = 522240; break;   // 696,320 macroblocks
    default: maxDpb = 138240; break;
    }
    const uint64_t samples = static_cast<uint64_t>(16 * sps.frame_width_in_mbs) * (16 * sps.frame_height_in_mbs);
    const uint64_t bytes = samples + samples / 2;
    const int64_t byLevel = bytes ? static_cast<int64_t>(uint64_t(maxDpb) * 512 / bytes) : 16;
    // The stream's own needs count too, and a buffer always holds at least one frame.
    const int64_t need = std::max<int64_t>({byLevel, sps.num_ref_frames, sps.vui.max_dec_frame_buffering});
    return static_cast<int32_t>(std::clamp<int64_t>(need, 1, 16));
}

bool TaskSupplier::CanTakeNewFrame() const
{
    // Pictures chosen for output keep their frames until they go out: the stream's buffer may
    // take new pictures meanwhile.
    return dpb->HasReusableFrame() ||
           dpb->CountFrames() <= StreamCapacity() + extraFrames + static_cast<int32_t>(outputQueue.size());
}

H264DecoderFrame* TaskSupplier::FrameForNewPicture(const H264Slice* slice)
{
    for (;;) {
        if (ProcessFrameNumGap(slice, fieldIndex) == UMC_OK)
            if (H264DecoderFrame* frame = AllocateNewFrame(slice))
                return frame;
        if (!FinishOldestQueuedPicture())
            return nullptr;
    }
}

H264DecoderFrame* TaskSupplier::GetFreeFrame()
{
    H264DecoderFrame* frame = dpb->SelectFrameForReuse();
    if (!frame) {
        if (!CanTakeNewFrame())
            return nullptr;
        frame = new H264DecoderFrameExtension(allocator);
        dpb->AddFrame(frame);
    }
    ReleaseWorkspace(frame);
    ReleaseAuxWorkspace(frame);
    for (auto& info : frame->frameInfo)
        info->slicePool = &slicePool;
    frame->Reset();
    if (frame == currentFrame)
        currentFrame = nullptr;
    return frame;
}

Status TaskSupplier::InitFrame(H264DecoderFrame* frame, const H264Slice* slice)
{
    for (auto& info : frame->frameInfo)
        info->slicePool = &slicePool;
    frame->Reset();
    frame->wasOutput = 0;
    frame->isDisplayable = 0;
    frame->isSkipped = 0;
    frame->useCount = 2;
    frame->isRealPicture = 1;
    if (!frame->isAuxiliary)
        ++frameCounter;
    const H264SeqParamSet& sps = *slice->sps;
    const IppiSize size{static_cast<int32_t>(16 * sps.frame_width_in_mbs),
                        static_cast<int32_t>(16 * sps.frame_height_in_mbs)};
    const int32_t chroma = sps.chroma_format_idc;
    const int32_t depth = std::max(sps.bit_depth_luma, sps.bit_depth_chroma);
    frame->pictureType = SliceTypeToFrameType(slice->header.slice_type);
    frame->time = slice->time;
    static constexpr int kSubWidth[4] = {1, 2, 2, 1};
    static constexpr int kSubHeight[4] = {1, 2, 1, 1};
    const int32_t unitX = kSubWidth[chroma];
    const int32_t unitY = kSubHeight[chroma] * (2 - sps.frame_mbs_only_flag);
    frame->cropFlag = sps.frame_cropping_flag;
    frame->cropLeft = static_cast<int32_t>(std::min<uint32_t>(sps.frame_crop_left_offset, 1u << 16)) * unitX;
    frame->cropRight = static_cast<int32_t>(std::min<uint32_t>(sps.frame_crop_right_offset, 1u << 16)) * unitX;
    frame->cropTop = static_cast<int32_t>(std::min<uint32_t>(sps.frame_crop_top_offset, 1u << 16)) * unitY;
    frame->cropBottom = static_cast<int32_t>(std::min<uint32_t>(sps.frame_crop_bottom_offset, 1u << 16)) * unitY;
    frame->aspectRatioWidth = sps.vui.sar_width ? sps.vui.sar_width : 1;
    frame->aspectRatioHeight = sps.vui.sar_height ? sps.vui.sar_height : 1;
    // matrix_coefficients counts only where the colour description is present (absent, it reads as 0).
    frame->colourSignal = {sps.vui.colour_description_present_flag ? sps.vui.matrix_coefficients
                                                                   : static_cast<int>(ippMatrixUnspecified),
                           sps.vui.video_full_range_flag != 0};
    frame->frameNum = static_cast<int32_t>(slice->header.frame_num);
    if (slice->IsField()) {
        frame->bottomFieldFlag[0] = slice->header.bottom_field_flag;
        frame->bottomFieldFlag[1] = 1 - slice->header.bottom_field_flag;
        frame->structureForDec = frame->structureForRef = 0;
    } else {
        frame->bottomFieldFlag[0] = 0;
        frame->bottomFieldFlag[1] = 1;
        frame->structureForDec = frame->structureForRef = slice->header.MbaffFrameFlag ? 3 : 2;
    }
    frame->mbCount = static_cast<int32_t>(sps.frame_width_in_mbs * sps.frame_height_in_mbs);
    frame->recordPlanes = sps.separate_colour_plane_flag ? 3 : 1;
    return frame->Allocate(size, depth, chroma);
}

H264DecoderFrame* TaskSupplier::AllocateNewFrame(const H264Slice* slice)
{
    H264DecoderFrame* frame = GetFreeFrame();
    if (!frame || InitFrame(frame, slice) != UMC_OK)
        return nullptr;
    if (heldUserData.payLoadType != SEI_NONE) {
        frame->seiUserData = std::move(heldUserData);
        heldUserData.Reset();
    }
    // Releases that waited for a frame now wait for this one.
    pendingNotifiers.MoveTo(frame->notifiers);
    frame->useCount = 2;
    dpb->MoveFrameToEnd(frame);
    fieldIndex = 0;
    if (slice->IsField())
        frame->frameInfo[1]->status = 1;
    if (!decodeQueue)
        decodeQueue = frame;
    if (frame->chromaFormat == 0)
        frame->FillGrey(2, true);
    InitFrameCounter(frame, slice);
    return frame;
}

void TaskSupplier::AddSliceToFrame(H264DecoderFrame* frame, H264Slice* slice)
{
    H264DecoderFrameInfo* info = frame->frameInfo[fieldIndex].get();
    info->AddSlice(slice);
    int32_t number = info->GetSliceCount();
    if (fieldIndex == 0)
        frame->firstFieldSliceCount = number;
    else
        number += frame->firstFieldSliceCount;
    slice->SetSliceNumber(number);
    slice->frame = frame;
    if (slice->header.nal_ref_idc)
        info->isReference = 1;
    if (slice->header.disable_deblocking_filter_idc != 1)
        info->needsDeblocking = 1;
    info->hasSliceGroups = slice->pps->num_slice_groups > 1 ? 1 : 0;
    info->isField = slice->IsField() ? 1 : 0;
}

void TaskSupplier::CompleteMissingField(H264DecoderFrame* frame)
{
    if (!frame || frame->frameInfo[1]->status != 1)
        return;
    if (H264DecoderFrame* aux = DecodedAuxFrameOf(frame))
        CompleteMissingField(aux);
    const H264Slice* first = frame->frameInfo[0]->GetSlice(0);
    frame->poc[1] = frame->poc[0];
    frame->frameInfo[1]->status = 0;
    frame->bottomFieldFlag[1] = 1 - frame->bottomFieldFlag[0];
    // A field that never came is no reference: lists of later fields hold only the one that did,
    // and lists of frames leave the frame out.
    frame->isShortTermRef[1] = 0;
    frame->isLongTermRef[1] = 0;
    if (first)
        frame->picNum[1] = 2 * static_cast<int32_t>(first->header.frame_num) + 1;
    frame->FillGrey(frame->bottomFieldFlag[1], false);
    StoreFrame(frame);
}

void TaskSupplier::SetPlaceholderCounts(H264DecoderFrame* frame, const H264Slice* slice, bool field)
{
    if (field) {
        frame->poc[0] = frame->poc[1] = poc.currentPoc;
        frame->picNum[0] = frame->picNum[1] = 2 * frame->frameNum + 1;
    } else {
        frame->poc[0] = poc.topPoc;
        frame->poc[1] = poc.bottomPoc;
        frame->picNum[0] = frame->picNum[1] = frame->frameNum;
    }
    (void)slice;
    frame->isShortTermRef[0] = frame->isShortTermRef[1] = 1;
    frame->ClearMacroblockRecords();
    frame->useCount = 0;
    frame->isDisplayable = 1;
    frame->isSkipped = 1;
    frame->isRealPicture = 0;
    frame->FillGrey(2, false);
}

Status TaskSupplier::ProcessFrameNumGap(const H264Slice* slice, int32_t field)
{
    const H264SeqParamSet& sps = *slice->sps;
    const int32_t maxFrameNum = 1 << sps.log2_max_frame_num;
    const int32_t frameNum = static_cast<int32_t>(slice->header.frame_num);
    if (slice->header.IdrPicFlag || frameNum == poc.prevRefFrameNum ||
        frameNum == (poc.prevRefFrameNum + 1) % maxFrameNum)
        return UMC_OK;
    int32_t gap = (frameNum - poc.prevRefFrameNum - 1 + maxFrameNum) % maxFrameNum;
    gap = std::min(gap, dpbSize);
    if (!sps.gaps_in_frame_num_value_allowed_flag || gap <= 0)
        return UMC_OK;
    (void)field;
    for (int32_t k = gap; k >= 1; --k) {
        const int32_t n = (frameNum - k + maxFrameNum) % maxFrameNum;
        // Frames the queued pictures still read come free as those are decoded.
        H264DecoderFrame* frame = GetFreeFrame();
        while (!frame && FinishOldestQueuedPicture())
            frame = GetFreeFrame();
        if (!frame)
            return UMC_ERR_ALLOC;
        if (InitFrame(frame, slice) != UMC_OK)
            return UMC_ERR_ALLOC;
        dpb->MoveFrameToEnd(frame);
        frame->frameNum = n;
        // The gap frame's counts follow the stream as if the missing pictures were there.
        H264Slice gapSlice;
        gapSlice.header = slice->header;
        gapSlice.sps = slice->sps;
        gapSlice.pps = slice->pps;
        gapSlice.header.delta_pic_order_cnt[0] = gapSlice.header.delta_pic_order_cnt[1] = 0;
        gapSlice.header.nal_ref_idc = 1;
        if (sps.pic_order_cnt_type != 0)
            DecodePictureOrderCount(&gapSlice, static_cast<uint32_t>(n));
        poc.prevRefFrameNum = poc.prevFrameNum = n;
        for (H264DecoderFrame* f = dpb->head(); f; f = f->next)
            f->DerivePicNums(n, maxFrameNum, slice->IsField() ? slice->header.bottom_field_flag : 2);
        SlideWindow(slice, true);
        SetPlaceholderCounts(frame, slice, slice->IsField());
        frame->frameNumWrap = n;
        StoreFrame(frame);
    }
    // The picture itself still needs a frame: a reused one or room for a new one.
    return CanTakeNewFrame() ? UMC_OK : UMC_ERR_ALLOC;
}

void TaskSupplier::AddMissingReference(const H264Slice* slice)
{
    H264DecoderFrame* frame = GetFreeFrame();
    if (!frame)
        return;
    dpb->MoveFrameToEnd(frame);
    if (InitFrame(frame, slice) != UMC_OK)
        return;
    SetPlaceholderCounts(frame, slice, slice->IsField());
    StoreFrame(frame);
}

void TaskSupplier::CompleteFrame(H264DecoderFrame* frame, int32_t field)
{
    if (!frame)
        return;
    H264DecoderFrameInfo* info = frame->frameInfo[field].get();
    if (info->receiving) {
        CloseOpenPicture(frame, field);
        return;
    }
    if (info->status > 1 || info->slices.empty())
        return;
    // An alpha picture shares its primary picture's marking and fate.
    const bool auxiliary = frame->isAuxiliary != 0;
    ChooseClosestFrame(frame);
    if (!auxiliary) {
        CompleteAuxPicture(frame, field);
        ApplyRefPicMarking(frame, field);
    }
    // The first field of a pair is always decoded; other pictures may be dropped for speed.
    const bool reference = frame->frameInfo[0]->isReference || frame->frameInfo[1]->isReference;
    if (!auxiliary && !(info->isField && field == 0) && skipping.ShouldSkipFrame(reference)) {
        frame->frameInfo[0]->status = 3;
        if (info->isField)
            frame->frameInfo[1]->status = 3;
        frame->SettleDamage(false);
        frame->FinishDecoding();
        frame->isShortTermRef[0] = frame->isShortTermRef[1] = 0;
        frame->isLongTermRef[0] = frame->isLongTermRef[1] = 0;
        frame->useCount = 0;
        frame->isSkipped = 1;
        StoreFrame(frame);
        return;
    }
    if (skipping.ShouldSkipDeblocking(info->isReference != 0)) {
        for (H264Slice* s : info->slices) {
            s->header.disable_deblocking_filter_idc = 1;
            s->isDeblocked = true;
            s->canDeblock = 0;
        }
        info->needsDeblocking = 0;
    }
    const H264Slice* first = info->slices.front();
    const int32_t mbs = static_cast<int32_t>(first->sps->frame_width_in_mbs * first->sps->frame_height_in_mbs);
    if (field == 0) {
        // Pictures queued together never share (or see reallocated) per-macroblock arrays.
        TakeWorkspace(frame, mbs);
        frame->mbCount = first->IsField() ? mbs / 2 : mbs;
        frame->recordsToClear = true;
        // A field pair's second field may be decoded before the first field's first task.
        if (segmentDecoders.size() < 2 || first->IsField())
            frame->ClearPendingMacroblockRecords();
    } else if (frame->resourceIndex < 0) {
        TakeWorkspace(frame, mbs);
    }
    PictureWorkspace& workspace = *workspaces[frame->resourceIndex];
    if (first->sps->separate_colour_plane_flag) {
        // Colour planes may come in any order and interleaved; each is decoded whole before the
        // next, as the local macroblock records serve one plane at a time.
        std::stable_sort(info->slices.begin(), info->slices.end(), [](const H264Slice* a, const H264Slice* b) {
            return a->header.colour_plane_id < b->header.colour_plane_id;
        });
    }
    for (H264Slice* s : info->slices)
        workspace.Give(s);
    if (!info->hasSliceGroups) {
        // Each slice ends where the next one (in macroblock order) of its colour plane starts.
        // Thousands of tiny slices mostly come in that order already: no sort (nor its buffer).
        std::vector<H264Slice*> order(info->slices.begin(), info->slices.end());
        const auto before = [](const H264Slice* a, const H264Slice* b) {
            return a->header.colour_plane_id != b->header.colour_plane_id
                       ? a->header.colour_plane_id < b->header.colour_plane_id
                       : a->firstMb < b->firstMb;
        };
        if (!std::is_sorted(order.begin(), order.end(), before))
            std::stable_sort(order.begin(), order.end(), before);
        H264Slice* earliest = info->slices.front();
        for (size_t i = 0; i < order.size(); ++i) {
            H264Slice* s = order[i];
            if (s->firstMb < earliest->firstMb)
                earliest = s;
            const auto samePlane = [&](size_t k) {
                return order[k]->header.colour_plane_id == s->header.colour_plane_id;
            };
            // A damaged stream may bring a slice that starts where an earlier one starts: both
            // would decode the same macroblocks, side by side on several threads. The first keeps
            // the range; the repeated one covers none.
            const bool repeated = i > 0 && samePlane(i - 1) && order[i - 1]->firstMb == s->firstMb;
            int32_t end = s->mbLimit;
            size_t k = i + 1;
            while (k < order.size() && samePlane(k) && order[k]->firstMb == s->firstMb)
                ++k;
            if (k < order.size() && samePlane(k))
                end = std::min(end, order[k]->firstMb);
            if (repeated) {
                end = s->firstMb;
                s->isDone = s->isDeblocked = true;
            }
            s->FixEnd(end);
        }
        if (earliest->firstMb > 0 && earliest->mbDescriptor && earliest->mbDescriptor->mbLocal) {
            // The lost start is copied from pictures that must be finished first. The threads
            // finish the queued ones now, and the first segment decoder (the caller's own)
            // conceals it; one thread decodes the queued pictures later, before this one, and
            // conceals it as this one's decoding starts.
            if (segmentDecoders.size() > 1) {
                WaitForQueuedPictures();
                frame->ClearPendingMacroblockRecords();
                segmentDecoders[0]->ConcealErroneousMacroblocks(0, earliest->firstMb, earliest);
            } else {
                info->lostStartBefore = earliest;
            }
        }
    } else {
        BuildSliceGroupMap(frame, field);
    }
    info->status = 2;
    pictureQueued = true;
    // A field pair is stored whole, with its second field (or as a lone field once the next
    // picture shows that none comes).
    if (!info->isField || field == 1)
        StoreFrame(frame);
}

void TaskSupplier::ChooseClosestFrame(H264DecoderFrame* frame)
{
    // Concealment in an alpha picture never copies from a primary picture.
    if (frame->closestFrame || frame->isAuxiliary)
        return;
    // Chosen as the picture is taken in, before its own marking, among the frames the stream
    // holds as references then: what the stream says alone, so that the choice is the same on
    // every thread count and whatever the threads have decoded or the output has shown. A
    // reference frame is never reused, and the hold keeps it until this picture is done.
    H264DecoderFrame* closest = nullptr;
    {
        AutomaticUMCMutex guard(*broker);
        closest = dpb->FindClosestFrame(frame, [](H264DecoderFrame& f) { return f.IsReferenced(); });
    }
    if (closest) {
        frame->closestFrame = closest;
        ++closest->holds;
        frame->notifiers.AddReleaseHold(closest);
    }
}

void TaskSupplier::TakeWorkspace(H264DecoderFrame* frame, int32_t mbs)
{
    // The frame's previous picture is long done when the frame takes a new one.
    ReleaseWorkspace(frame);
    size_t index = 0;
    while (index < workspaces.size() && workspaces[index]->inUse)
        ++index;
    if (index == workspaces.size())
        workspaces.push_back(std::make_unique<PictureWorkspace>());
    PictureWorkspace& workspace = *workspaces[index];
    workspace.inUse = true;
    workspace.descriptor.Allocate(mbs, allocator);
    const size_t modes = static_cast<size_t>(mbs) * 16;
    if (workspace.intraPredModeCount < modes) {
        workspace.intraPredModes.reset();
        const size_t bytes = modes * sizeof(int32_t);
        bool large = false;
        auto* block = reinterpret_cast<int32_t*>(NewPictureBlock(bytes, large, true));
        workspace.intraPredModes = {block, PictureBlockDeleter{bytes, large}};
        if (!workspace.intraPredModes) {
            workspace.intraPredModeCount = 0;
            throw std::bad_alloc();
        }
        workspace.intraPredModeCount = modes;
    }
    frame->resourceIndex = static_cast<int32_t>(index);
}

void TaskSupplier::ReleaseWorkspace(H264DecoderFrame* frame)
{
    const int32_t index = frame->resourceIndex;
    if (index >= 0 && static_cast<size_t>(index) < workspaces.size())
        workspaces[index]->inUse = false;
    frame->resourceIndex = -1;
}

void TaskSupplier::BuildSliceGroupMap(H264DecoderFrame* frame, int32_t field)
{
    H264DecoderFrameInfo* info = frame->frameInfo[field].get();
    const H264Slice* first = info->slices.front();
    if (frame->resourceIndex < 0)
        return;
    H264DecoderLocalMacroblockDescriptor* descriptor = &workspaces[frame->resourceIndex]->descriptor;
    if (!descriptor->nextMbMap || !first->sps || !first->pps)
        return;
    const SliceGroupPictureShape shape = SliceGroupPictureShape::Of(*first->sps, first->header);
    // Each field of a pair has its own map (its change cycle may differ); the bottom field's
    // macroblocks follow the top field's in the frame arrays.
    const int32_t offset = first->IsBottomField() ? first->widthInMbs * first->heightInMbs / 2 : 0;
    if (offset + shape.Macroblocks() > first->widthInMbs * first->heightInMbs)
        return;
    // A map the parameter set cannot give leaves every macroblock the last of its group: each
    // slice then stops after its first macroblock and the rest of the picture is concealed.
    BuildNextMacroblockLinks(*first->pps, shape, first->header.slice_group_change_cycle, offset,
                             descriptor->nextMbMap, sliceGroupScratch);
}

void TaskSupplier::DeferFrameRelease(H264DecoderFrame* frame, H264DecoderFrame* current, NotifiersChain* chain,
                                     bool force)
{
    if (!frame)
        return;
    // A placeholder is never shown; like a decoded frame it still waits below for the pictures
    // that may predict from it.
    if (!frame->isRealPicture)
        frame->wasOutput = 1;
    if (!force && frame->IsReferenced())
        return;
    NotifiersChain* use = (current && current->InDecoding()) ? &current->notifiers : chain;
    if (!use)
        return;
    ++frame->useCount;
    use->AddDecreaseUseCount(frame);
}

void TaskSupplier::ReleaseHook(void* self, H264DecoderFrame* frame, H264DecoderFrame* current)
{
    static_cast<TaskSupplier*>(self)->DeferFrameRelease(frame, current, nullptr, true);
}

} // namespace UMC
