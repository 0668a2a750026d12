// Task supplier: pictures of tiny slices handed to the threads while their slices still arrive.
// Taking in thousands of slices costs the caller about as long as the threads take to decode
// them: the threads start on the first rows of such a picture while the caller parses the rest.
#include <algorithm>

#include "umc/h264/H264Task.h"
#include "umc/h264/TaskSupplier.h"

namespace UMC {

namespace {

// Slices the threads decode side by side from the start: the frame picture (MBAFF or not) of
// one colour plane and one slice group, with no alpha picture, whose slices come in macroblock
// order.
bool FitsSideBySide(const H264Slice* s)
{
    return s && s->sps && s->pps && !s->IsField() && !s->IsAuxiliary() &&
           s->pps->num_slice_groups <= 1 && !s->sps->separate_colour_plane_flag && s->header.colour_plane_id == 0 &&
           !(s->spsExtension && s->spsExtension->aux_format_idc != 0) && s->widthInMbs > 0 && s->heightInMbs > 0;
}

} // namespace

void TaskSupplier::OpenPictureEarly(H264DecoderFrame* frame)
{
    H264DecoderFrameInfo* info = frame->frameInfo[0].get();
    if (info->status != 0 || info->receiving || frame->isAuxiliary || !skipping.Idle())
        return;
    const std::vector<H264Slice*>& slices = info->slices;
    const H264Slice* first = slices.front();
    if (!FitsSideBySide(first) || first->firstMb != 0)
        return;
    // Baseline and Extended streams may send a picture's slices in any order (a later slice may
    // start before the ones the threads already have): they are taken in whole. A Baseline stream
    // that keeps to the constraints of Main (Constrained Baseline, as most cameras send) has its
    // slices in order.
    const H264SeqParamSet& sps = *first->sps;
    if ((sps.profile_idc == 66 && !sps.constraint_set1_flag) || sps.profile_idc == 88)
        return;
    const int32_t mbs = first->widthInMbs * first->heightInMbs;
    // Tiny slices from the first macroblock on, each after the one before.
    for (size_t i = 1; i < slices.size(); ++i) {
        const H264Slice* s = slices[i];
        const int32_t step = s->firstMb - slices[i - 1]->firstMb;
        if (!FitsSideBySide(s) || step <= 0 || step >= kMinPieceSliceMbs || s->firstMb >= mbs ||
            s->widthInMbs != first->widthInMbs || s->heightInMbs != first->heightInMbs)
            return;
    }
    ChooseClosestFrame(frame);
    TakeWorkspace(frame, mbs);
    frame->mbCount = mbs;
    // The tasks clear the records of their own macroblocks.
    frame->recordsToClear = true;
    PictureWorkspace& workspace = *workspaces[frame->resourceIndex];
    for (size_t i = 0; i < slices.size(); ++i) {
        H264Slice* s = slices[i];
        workspace.Give(s);
        if (i + 1 < slices.size())
            s->FixEnd(std::min(s->mbLimit, slices[i + 1]->firstMb));
    }
    AutomaticUMCMutex guard(*broker);
    // Room for a slice a macroblock: the threads read the list while it grows, so it never moves.
    info->inOrder.reserve(static_cast<size_t>(mbs));
    info->slices.reserve(static_cast<size_t>(mbs));
    info->inOrder.assign(slices.begin(), slices.end());
    info->arrivedInOrder = true;
    info->openedEarly = info->receiving = true;
    info->handable = static_cast<int32_t>(slices.size()) - 1;
    info->status = 2;
    pictureQueued = true;
}

bool TaskSupplier::AppendToOpenPicture(H264DecoderFrame* frame, H264Slice* slice)
{
    H264DecoderFrameInfo* info = frame->frameInfo[0].get();
    const H264Slice* published = info->inOrder.back();
    // A slice of another kind is refused: what it would have decoded is concealed as the end of
    // the slice before it, whose data stops there. One that starts where another starts is
    // refused too: as in a picture taken in whole, the first keeps the range.
    const auto sameStart = [&](const H264Slice* s) { return s->firstMb == slice->firstMb; };
    if (!FitsSideBySide(slice) || slice->firstMb >= frame->mbCount || slice->widthInMbs != published->widthInMbs ||
        slice->heightInMbs != published->heightInMbs ||
        info->inOrder.size() + unpublishedSlices.size() + lateSlices.size() >= info->inOrder.capacity() ||
        std::any_of(unpublishedSlices.begin(), unpublishedSlices.end(), sameStart))
        return false;
    // One that starts where the threads may already be (a damaged stream: these profiles keep
    // the order) waits for the picture's end.
    if (slice->firstMb <= published->firstMb)
        return TakeLateSlice(frame, slice);
    slice->frame = frame;
    workspaces[frame->resourceIndex]->Give(slice);
    // Slices not yet handed over are kept in macroblock order, a late one among them where its
    // first macroblock puts it (a slice whose header claimed a later start came first).
    const auto at = std::upper_bound(unpublishedSlices.begin(), unpublishedSlices.end(), slice,
                                     [](const H264Slice* a, const H264Slice* b) { return a->firstMb < b->firstMb; });
    size_t index = static_cast<size_t>(at - unpublishedSlices.begin());
    unpublishedSlices.insert(at, slice);
    // Numbered as AddSliceToFrame numbers them, so that their lists are kept under those numbers
    // with the first field's records: the slices from the new one on take theirs anew.
    for (; index < unpublishedSlices.size(); ++index) {
        H264Slice* s = unpublishedSlices[index];
        const int32_t number = info->GetSliceCount() + static_cast<int32_t>(index) + 1;
        s->SetSliceNumber(number);
        frame->firstFieldSliceCount = number;
        BuildSliceLists(frame, s, index ? unpublishedSlices[index - 1] : info->inOrder.back());
    }
    frame->firstFieldSliceCount = info->GetSliceCount() + static_cast<int32_t>(unpublishedSlices.size());
    if (slice->firstMb - published->firstMb >= published->widthInMbs)
        PublishSlices(frame, false);
    return true;
}

void TaskSupplier::PublishSlices(H264DecoderFrame* frame, bool all)
{
    // The slice furthest on stays back until the picture ends: a slice that arrives later may
    // still start before it.
    const size_t count = all || unpublishedSlices.empty() ? unpublishedSlices.size() : unpublishedSlices.size() - 1;
    if (count == 0)
        return;
    H264DecoderFrameInfo* info = frame->frameInfo[0].get();
    AutomaticUMCMutex guard(*broker);
    for (size_t i = 0; i < count; ++i) {
        H264Slice* slice = unpublishedSlices[i];
        H264Slice* last = info->inOrder.back();
        AddSliceToFrame(frame, slice);
        last->FixEnd(std::min(last->mbLimit, slice->firstMb));
        info->inOrder.push_back(slice);
    }
    unpublishedSlices.erase(unpublishedSlices.begin(), unpublishedSlices.begin() + static_cast<std::ptrdiff_t>(count));
    if (!unpublishedSlices.empty())
        frame->firstFieldSliceCount = info->GetSliceCount() + static_cast<int32_t>(unpublishedSlices.size());
    info->handable = static_cast<int32_t>(info->inOrder.size()) - 1;
    broker->ReceivedSlices(info);
}

namespace {

bool StartsBefore(const H264Slice* a, const H264Slice* b) { return a->firstMb < b->firstMb; }

} // namespace

bool TaskSupplier::TakeLateSlice(H264DecoderFrame* frame, H264Slice* slice)
{
    // The slices handed out are in macroblock order.
    const std::vector<H264Slice*>& published = frame->frameInfo[0]->inOrder;
    const auto at = std::lower_bound(published.begin(), published.end(), slice, StartsBefore);
    const auto late = std::lower_bound(lateSlices.begin(), lateSlices.end(), slice, StartsBefore);
    if ((at != published.end() && (*at)->firstMb == slice->firstMb) ||
        (late != lateSlices.end() && (*late)->firstMb == slice->firstMb))
        return false;
    slice->frame = frame;
    workspaces[frame->resourceIndex]->Give(slice);
    lateSlices.insert(late, slice);
    return true;
}

void TaskSupplier::PublishLateSlices(H264DecoderFrame* frame)
{
    if (lateSlices.empty())
        return;
    H264DecoderFrameInfo* info = frame->frameInfo[0].get();
    // Numbered and given their lists as AddSliceToFrame will number them (see
    // AppendToOpenPicture), before the picture's marking changes the buffer.
    for (size_t i = 0; i < lateSlices.size(); ++i) {
        H264Slice* slice = lateSlices[i];
        const int32_t number = info->GetSliceCount() + static_cast<int32_t>(i) + 1;
        slice->SetSliceNumber(number);
        frame->firstFieldSliceCount = number;
        BuildSliceLists(frame, slice, i ? lateSlices[i - 1] : info->inOrder.back());
    }
    AutomaticUMCMutex guard(*broker);
    for (H264Slice* slice : lateSlices) {
        AddSliceToFrame(frame, slice);
        info->AddLateSlice(slice);
    }
    lateSlices.clear();
    // As in a picture taken in whole: each up to the next slice in macroblock order.
    for (size_t i = static_cast<size_t>(info->FirstLateSlice()); i < info->inOrder.size(); ++i) {
        H264Slice* slice = info->inOrder[i];
        slice->FixEnd(info->NextSliceStart(i, slice->mbLimit));
    }
    broker->ReceivedSlices(info);
}

void TaskSupplier::DropUnpublishedSlices()
{
    for (H264Slice* slice : unpublishedSlices)
        slicePool.Put(slice);
    unpublishedSlices.clear();
    for (H264Slice* slice : lateSlices)
        slicePool.Put(slice);
    lateSlices.clear();
}

void TaskSupplier::CloseOpenPicture(H264DecoderFrame* frame, int32_t field)
{
    PublishSlices(frame, true);
    PublishLateSlices(frame);
    H264DecoderFrameInfo* info = frame->frameInfo[field].get();
    CompleteAuxPicture(frame, field);
    ApplyRefPicMarking(frame, field);
    {
        AutomaticUMCMutex guard(*broker);
        H264Slice* last = info->inOrder[static_cast<size_t>(info->FirstLateSlice() - 1)];
        last->FixEnd(last->mbLimit);
        info->receiving = false;
        info->handable = static_cast<int32_t>(info->inOrder.size());
        broker->ReceivedSlices(info);
    }
    StoreFrame(frame);
}

} // namespace UMC
