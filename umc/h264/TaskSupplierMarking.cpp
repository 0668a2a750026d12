// Task supplier: picture order counts, frame numbering and decoded reference picture marking.
#include <algorithm>

#include "umc/h264/TaskSupplier.h"

namespace UMC {

void TaskSupplier::DecodePictureOrderCount(const H264Slice* slice, uint32_t frameNum)
{
    const H264SeqParamSet& sps = *slice->sps;
    const H264SliceHeader& h = slice->header;
    const int32_t maxFrameNum = 1 << sps.log2_max_frame_num;
    const int32_t fn = static_cast<int32_t>(frameNum);
    switch (sps.pic_order_cnt_type) {
    case 0: {
        const int32_t maxLsb = static_cast<int32_t>(sps.MaxPicOrderCntLsb);
        const int32_t lsb = static_cast<int32_t>(h.pic_order_cnt_lsb);
        int32_t msb;
        if (lsb < poc.prevPocLsb && poc.prevPocLsb - lsb >= maxLsb / 2)
            msb = poc.prevPocMsb + maxLsb;
        else if (lsb > poc.prevPocLsb && lsb - poc.prevPocLsb > maxLsb / 2)
            msb = poc.prevPocMsb - maxLsb;
        else
            msb = poc.prevPocMsb;
        if (h.nal_ref_idc) {
            poc.prevPocMsb = msb;
            poc.prevPocLsb = lsb;
        }
        poc.currentPoc = msb + lsb;
        if (!h.field_pic_flag) {
            poc.topPoc = poc.currentPoc;
            poc.bottomPoc = poc.topPoc + h.delta_pic_order_cnt_bottom;
        }
        break;
    }
    case 1: {
        if (fn < poc.prevFrameNum)
            poc.frameNumOffset += maxFrameNum;
        const int32_t cycle = static_cast<int32_t>(sps.num_ref_frames_in_pic_order_cnt_cycle);
        int32_t absFrameNum = cycle ? poc.frameNumOffset + fn : 0;
        if (!h.nal_ref_idc && absFrameNum > 0)
            --absFrameNum;
        int32_t expected = 0;
        if (absFrameNum > 0) {
            int32_t deltaPerCycle = 0;
            for (int32_t i = 0; i < cycle; ++i)
                deltaPerCycle += sps.offset_for_ref_frame[i];
            const int32_t cycleCount = (absFrameNum - 1) / cycle;
            const int32_t inCycle = (absFrameNum - 1) % cycle;
            expected = cycleCount * deltaPerCycle;
            for (int32_t i = 0; i <= inCycle; ++i)
                expected += sps.offset_for_ref_frame[i];
        }
        if (!h.nal_ref_idc)
            expected += sps.offset_for_non_ref_pic;
        if (!h.field_pic_flag) {
            poc.topPoc = expected + h.delta_pic_order_cnt[0];
            poc.bottomPoc = poc.topPoc + sps.offset_for_top_to_bottom_field + h.delta_pic_order_cnt[1];
            poc.currentPoc = poc.topPoc;
        } else if (!h.bottom_field_flag) {
            poc.currentPoc = expected + h.delta_pic_order_cnt[0];
        } else {
            poc.currentPoc = expected + sps.offset_for_top_to_bottom_field + h.delta_pic_order_cnt[0];
        }
        break;
    }
    case 2: {
        if (fn < poc.prevFrameNum)
            poc.frameNumOffset += maxFrameNum;
        poc.currentPoc = 2 * (poc.frameNumOffset + fn) - (h.nal_ref_idc ? 0 : 1);
        poc.topPoc = poc.bottomPoc = poc.currentPoc;
        break;
    }
    default:
        break;
    }
    if (h.nal_ref_idc)
        poc.prevRefFrameNum = fn;
    poc.prevFrameNum = fn;
}

void TaskSupplier::InitFrameCounter(H264DecoderFrame* frame, const H264Slice* slice)
{
    const H264SliceHeader& h = slice->header;
    if (h.IdrPicFlag) {
        poc.currentPoc = poc.prevPocMsb = poc.prevPocLsb = poc.frameNumOffset = poc.topPoc = poc.bottomPoc = 0;
        poc.prevFrameNum = poc.prevRefFrameNum = static_cast<int32_t>(h.frame_num);
    }
    DecodePictureOrderCount(slice, h.frame_num);
    frame->isIdr = h.IdrPicFlag;
    if (h.IdrPicFlag)
        StartEpoch(frame);
    frame->frameNum = static_cast<int32_t>(h.frame_num);
    if (slice->IsField()) {
        frame->picNum[fieldIndex] = 2 * frame->frameNum + 1;
        frame->poc[fieldIndex] = poc.currentPoc;
        if (fieldIndex == 0)
            frame->poc[1] = poc.currentPoc;
        frame->resetCount[fieldIndex] = 0;
    } else {
        frame->picNum[0] = frame->picNum[1] = frame->frameNum;
        frame->poc[0] = poc.topPoc;
        frame->poc[1] = poc.bottomPoc;
        frame->resetCount[0] = frame->resetCount[1] = 0;
    }
    // Order counts only rise from the last IDR picture: a picture ordered before one chosen
    // already follows an IDR picture the stream lost, which would have reset them. Its pictures
    // come after every one in the buffer, not in among them. (One that ties with a picture chosen
    // is rather a count damaged on its own, and goes where its count puts it.) Its second field
    // is of its own picture.
    if (!h.IdrPicFlag && chosenPoc && frame->OrderPoc() < *chosenPoc && (!slice->IsField() || fieldIndex == 0))
        StartEpoch(frame);
}

void TaskSupplier::ApplyRefPicMarking(H264DecoderFrame* frame, int32_t field)
{
    H264Slice* first = frame->frameInfo[field]->GetSlice(0);
    if (!first || first->header.nal_ref_idc == 0)
        return;
    UpdateRefPicMarking(frame, first, field);
}

Status TaskSupplier::UpdateRefPicMarking(H264DecoderFrame* frame, H264Slice* slice, int32_t field)
{
    const H264SliceHeader& h = slice->header;
    const int32_t maxFrameNum = 1 << slice->sps->log2_max_frame_num;
    const int32_t structure = slice->IsField() ? h.bottom_field_flag : 2;
    Status status = UMC_OK;
    bool longTerm = false;
    // Picture numbers of the references as seen from this picture.
    for (H264DecoderFrame* f = dpb->head(); f; f = f->next) {
        if (f == frame)
            continue;
        f->DerivePicNums(static_cast<int32_t>(h.frame_num), maxFrameNum, structure);
        f->DeriveLongTermPicNums(structure);
    }
    if (h.IdrPicFlag) {
        dpb->UnmarkAllReferences(frame);
        // The frames of the sequence before come free as they go out: its size no longer counts.
        carriedDpbSize = 0;
        if (h.long_term_reference_flag) {
            frame->SetLongTermRef(field, true);
            if (!slice->IsField())
                frame->isLongTermRef[0] = frame->isLongTermRef[1] = 1;
            frame->longTermFrameIdx = 0;
            maxLongTermFrameIdx = 0;
            longTerm = true;
        } else {
            maxLongTermFrameIdx = -1;
        }
    } else {
        const MemoryManagementCommands& cmds = slice->Tables().markingCommands;
        const int32_t currPicNum = slice->IsField() ? frame->picNum[field] : frame->FramePicNum();
        for (uint32_t i = 0; i < cmds.count; ++i) {
            const uint32_t arg0 = cmds.value[i][0];
            const int32_t picNumX = currPicNum - static_cast<int32_t>(arg0 + 1);
            H264DecoderFrame* released = nullptr;
            switch (cmds.memory_management_control_operation[i]) {
            case 1:
                released = dpb->UnmarkShortTermRef(picNumX);
                break;
            case 2:
                released = dpb->UnmarkLongTermRef(static_cast<int32_t>(arg0));
                break;
            case 3: {
                const int32_t idx = static_cast<int32_t>(cmds.value[i][1]);
                H264DecoderFrame* target = dpb->FindShortTermRefByPicNum(picNumX, nullptr);
                released = dpb->UnmarkLongTermFrameIdx(idx, target);
                DeferFrameRelease(released, frame, &pendingNotifiers, false);
                released = nullptr;
                dpb->MarkShortTermAsLongTerm(picNumX, idx);
                break;
            }
            case 4:
                maxLongTermFrameIdx = static_cast<int32_t>(arg0) - 1;
                dpb->UnmarkLongTermRefsAbove(maxLongTermFrameIdx, frame);
                break;
            case 5:
                waitForRandomAccess = false;
                dpb->UnmarkAllReferences(frame);
                StartEpoch(frame);
                maxLongTermFrameIdx = -1;
                if (slice->IsField()) {
                    frame->poc[field] = 0;
                } else {
                    const int32_t base = std::min(frame->poc[0], frame->poc[1]);
                    frame->poc[0] -= base;
                    frame->poc[1] -= base;
                }
                frame->picNum[0] = frame->picNum[1] = 0;
                poc.frameNumOffset = poc.prevFrameNum = poc.prevRefFrameNum = 0;
                frame->frameNum = 0;
                // The next picture's counts continue from this one's, now restarted.
                poc.prevPocMsb = 0;
                poc.prevPocLsb = (slice->IsField() && h.bottom_field_flag) ? 0 : frame->poc[field];
                break;
            case 6: {
                const int32_t idx = static_cast<int32_t>(arg0);
                released = dpb->UnmarkLongTermFrameIdx(idx, frame);
                if (slice->IsField())
                    frame->isLongTermRef[field] = 1;
                else
                    frame->isLongTermRef[0] = frame->isLongTermRef[1] = 1;
                frame->longTermFrameIdx = idx;
                frame->DeriveLongTermPicNums(structure);
                longTerm = true;
                break;
            }
            default:
                status = UMC_ERR_INVALID_STREAM;
                break;
            }
            DeferFrameRelease(released, frame, &pendingNotifiers, false);
        }
    }
    if (!longTerm) {
        // Only the second field of a pair whose first field is a short-term reference leaves the
        // window alone: a reference field after a non-reference one (no pair) slides it.
        if (field == 0 || !frame->isShortTermRef[0])
            SlideWindow(slice, false);
        if (slice->IsField())
            frame->isShortTermRef[field] = 1;
        else
            frame->isShortTermRef[0] = frame->isShortTermRef[1] = 1;
    }
    BoundReferences(frame, slice);
    return status;
}

void TaskSupplier::BoundReferences(H264DecoderFrame* frame, const H264Slice* slice)
{
    // A damaged stream may mark more frames than its sequence allows (long-term marks pass the
    // sliding window by, a new sequence may allow fewer): the oldest short-term reference goes,
    // or without one the long-term one of the lowest index. So the references always leave
    // frames free in the buffer, whatever room the thread count gives it.
    const int32_t maxRefs = std::max<int32_t>(static_cast<int32_t>(slice->sps->num_ref_frames), 1);
    for (;;) {
        int32_t shortTerm = 0, longTerm = 0;
        dpb->CountReferenceFrames(shortTerm, longTerm);
        if (shortTerm + longTerm <= maxRefs)
            return;
        H264DecoderFrame* oldestShort = nullptr;
        H264DecoderFrame* lowestLong = nullptr;
        for (H264DecoderFrame* f = dpb->head(); f; f = f->next) {
            if (f == frame)
                continue;
            if (f->IsShortTerm()) {
                if (!oldestShort || f->frameNumWrap < oldestShort->frameNumWrap)
                    oldestShort = f;
            } else if (f->IsLongTerm() && (!lowestLong || f->longTermFrameIdx < lowestLong->longTermFrameIdx)) {
                lowestLong = f;
            }
        }
        H264DecoderFrame* dropped = oldestShort ? oldestShort : lowestLong;
        if (!dropped)
            return;
        dropped->isShortTermRef[0] = dropped->isShortTermRef[1] = 0;
        dropped->isLongTermRef[0] = dropped->isLongTermRef[1] = 0;
        DeferFrameRelease(dropped, frame, &pendingNotifiers, false);
    }
}

void TaskSupplier::SlideWindow(const H264Slice* slice, bool forGap)
{
    const uint32_t maxRefs = slice->sps->num_ref_frames;
    for (;;) {
        int32_t shortTerm = 0, longTerm = 0;
        dpb->CountReferenceFrames(shortTerm, longTerm);
        if (shortTerm == 0 || static_cast<uint32_t>(shortTerm + longTerm) < std::max<uint32_t>(maxRefs, 1))
            break;
        H264DecoderFrame* oldest = dpb->UnmarkOldestShortTermRef();
        if (!oldest)
            break;
        // Between pictures (a frame_num gap) only the pictures that listed the frame may still
        // read it; a placeholder of this gap was listed by none.
        if (forGap)
            DeferFrameRelease(oldest, oldest->lastReader, nullptr, false);
        else
            DeferFrameRelease(oldest, currentFrame, &pendingNotifiers, false);
    }
}

} // namespace UMC
