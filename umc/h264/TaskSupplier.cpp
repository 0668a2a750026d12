// Task supplier: set-up and teardown, the NAL intake loop, parameter sets and SEI, slice
// intake with picture boundaries, and the decoding on the task broker's threads.
#include "umc/h264/TaskSupplier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "umc/core/OsLayer.h"
#include "umc/core/VideoProcessing.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/SegmentDecoder.h"

namespace UMC {

TaskSupplier::TaskSupplier(VideoData* lastFrameData, BaseCodec** postProcessingSlot)
    : lastFrame(lastFrameData), postProcessing(postProcessingSlot)
{
}

TaskSupplier::~TaskSupplier()
{
    Close();
    pendingNotifiers.Clear();
}

Status TaskSupplier::Init(BaseCodecParams* params)
{
    auto* vp = DynamicCast<VideoDecoderParams>(params);
    if (!vp)
        return UMC_ERR_NULL_PTR;
    Close();
    dpbSize = extraFrames = 0;
    currentFrame = nullptr;
    rateMode = std::fabs(vp->rate - 1.0) > 0.0001 ? 2 : 1;
    int32_t requested = vp->numThreads;
    if (requested <= 0)
        requested = OsGetCpuCount();
    threadCount = std::clamp(requested, 1, kMaxDecodingThreads);
    decodeQueue = nullptr;
    dpb = std::make_unique<H264DBPList>();
    dpb->SetReleaseHook(&TaskSupplier::ReleaseHook, this);
    if (vp->streamInfo.streamSubtype == 8)
        splitter = std::make_unique<NALUnitSplitterMP4>();
    else
        splitter = std::make_unique<NALUnitSplitter>();
    splitter->Init();
    // One thread: whole slices on the caller's thread. Several: row pieces on one worker thread
    // per segment decoder.
    if (threadCount > 1)
        broker = std::make_unique<TaskBrokerTwoThread>(this);
    else
        broker = std::make_unique<TaskBrokerSingleThread>(this);
    broker->Init(threadCount);
    segmentDecoders.clear();
    for (int32_t i = 0; i < threadCount; ++i) {
        segmentDecoders.push_back(std::make_unique<H264SegmentDecoderMultiThreaded>(broker.get()));
        // Segment decoder 0 works on the caller's thread (between taking in pictures, while it
        // waits for the threads); every other one has a thread of its own.
        if (segmentDecoders[i]->Init(i) != UMC_OK)
            return UMC_ERR_INIT;
    }
    workspaces.clear();
    lastTime = 0.0;
    frameDuration = vp->streamInfo.frameRate > 0.0 ? 1.0 / vp->streamInfo.frameRate : 1.0 / 30.0;
    // Several threads decode pictures side by side: room for one more picture per thread, so
    // that the threads are not held up by a buffer whose frames all wait for output.
    extraFrames = 2 + (threadCount > 1 ? PipelineDepth(threadCount) : 0);
    return UMC_OK;
}

Status TaskSupplier::SetParams(BaseCodecParams* params)
{
    auto* vp = DynamicCast<VideoDecoderParams>(params);
    if (!vp)
        return UMC_ERR_NULL_PTR;
    if (vp->selector == 7)
        rateMode = std::fabs(vp->rate - 1.0) > 0.0001 ? 2 : 1;
    return UMC_OK;
}

void TaskSupplier::ClearStreamState(bool keepCounts)
{
    // No thread works on the pictures from here on.
    StopWorkers();
    DropUnpublishedSlices();
    DropHeldSlice();
    if (dpb) {
        for (H264DecoderFrame* f = dpb->head(); f; f = f->next) {
            ReleaseWorkspace(f);
            ReleaseAuxWorkspace(f);
            f->Reset();
            f->isShortTermRef[0] = f->isShortTermRef[1] = 0;
            f->isLongTermRef[0] = f->isLongTermRef[1] = 0;
            f->isDisplayable = 0;
            f->wasOutput = 1;
        }
    }
    if (splitter)
        splitter->Reset();
    nalHeld = false;
    fieldIndex = 0;
    lastOutputFrame = currentFrame = decodeQueue = nullptr;
    outputQueue.clear();
    chosenPoc.reset();
    chosenThisCall = picturesBegunThisCall = 0;
    pendingNotifiers.Clear();
    outputUnderWay = false;
    carriedDpbSize = 0;
    lastGeometry = PictureGeometry();
    if (!keepCounts) {
        lastTime = 0.0;
        waitForRandomAccess = true;
        poc = PocState();
    }
    if (broker)
        broker->Init(std::max(threadCount, 1));
}

void TaskSupplier::Reset()
{
    ClearStreamState(false);
    skipping.Reset();
}

void TaskSupplier::AfterErrorRestore() { ClearStreamState(true); }

void TaskSupplier::Close()
{
    // The threads are told to end once they are idle, before the memory is given back: a thread
    // takes a while to wake and end, and it does so meanwhile instead of while it is waited for.
    // An ending thread touches nothing of the decoder's.
    StopWorkers();
    for (auto& decoder : segmentDecoders)
        decoder->AskToQuit();
    if (dpb)
        ClearStreamState(false);
    workspaces.clear();
    dpb.reset();
    splitter.reset();
    DropHeldSlice();
    slicePool.Clear();
    segmentDecoders.clear();
    broker.reset();
    headers.Clear();
    heldUserData.Reset();
    threadCount = 0;
    spsSeen = ppsSeen = false;
    dpbSize = extraFrames = 1;
    decodeOrderOutput = false;
    carriedDpbSize = 0;
    reorderDepth = -1;
    activeSpsId = activePpsId = -1;
}

Status TaskSupplier::GetInfo(VideoDecoderParams* params)
{
    // Nothing to describe before a parameter set of each kind is in force.
    if (activeSpsId < 0 || activePpsId < 0)
        return UMC_ERR_NOT_INITIALIZED;
    auto sps = headers.GetSps(activeSpsId);
    auto pps = headers.GetPps(activePpsId);
    if (!sps || !pps)
        return UMC_ERR_NOT_INITIALIZED;
    static constexpr int kSubWidth[4] = {1, 2, 2, 1};
    static constexpr int kSubHeight[4] = {1, 2, 1, 1};
    const int cf = sps->chroma_format_idc;
    VideoStreamInfo& info = params->streamInfo;
    info.width = static_cast<int>(16 * sps->frame_width_in_mbs -
                                  (sps->frame_crop_left_offset + sps->frame_crop_right_offset) * kSubWidth[cf]);
    info.height = static_cast<int>(16 * sps->frame_height_in_mbs -
                                   (sps->frame_crop_top_offset + sps->frame_crop_bottom_offset) * kSubHeight[cf] *
                                       (2 - sps->frame_mbs_only_flag));
    info.frameRate = frameDuration > 0.0 ? 1.0 / frameDuration : 0.0;
    info.streamType = 384;
    static constexpr int kFormats[4] = {GRAY, YUV420, YUV422, YUV444};
    info.colorFormat = kFormats[cf];
    info.bitDepth = sps->bit_depth_luma;
    static constexpr int kAspect[14][2] = {{1, 1},  {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                           {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};
    const VuiFields& vui = sps->vui;
    if (vui.aspect_ratio_idc == 255 && vui.sar_width && vui.sar_height) {
        info.aspectX = vui.sar_width;
        info.aspectY = vui.sar_height;
    } else if (vui.aspect_ratio_idc < 14) {
        info.aspectX = kAspect[vui.aspect_ratio_idc][0];
        info.aspectY = kAspect[vui.aspect_ratio_idc][1];
    } else {
        info.aspectX = info.aspectY = 1;
    }
    const double bitrate = static_cast<double>(sps->hrd.bit_rate_value[0]) * std::pow(2.0, 6 + sps->hrd.bit_rate_scale);
    info.bitrate = bitrate > 2147483647.0 ? -1 : static_cast<int>(bitrate);
    info.interlaceType = sps->frame_mbs_only_flag ? 0 : (sps->offset_for_top_to_bottom_field < 0 ? 3 : 2);
    params->numThreads = threadCount;
    params->profile = sps->profile_idc;
    params->level = sps->level_idc;
    params->postProcessing = postProcessing ? *postProcessing : nullptr;
    if (auto* h264 = DynamicCast<H264VideoDecoderParams>(params)) {
        // Of the parameter sets in force; asking changes nothing of the decoding.
        const int32_t frames = CalculateDPBSize(*sps);
        h264->activeSpsId = activeSpsId;
        h264->activePpsId = activePpsId;
        h264->dpbSize = frames;
        h264->numberOfFrames = frames + extraFrames;
        h264->uncroppedWidth = static_cast<int32_t>(16 * sps->frame_width_in_mbs);
        h264->uncroppedHeight = static_cast<int32_t>(16 * sps->frame_height_in_mbs);
        h264->entropyCodingModeFlag = pps->entropy_coding_mode_flag;
    }
    return UMC_OK;
}

Status TaskSupplier::GetUserData(MediaData* data)
{
    if (!data)
        return UMC_ERR_NULL_PTR;
    if (!lastOutputFrame || lastOutputFrame->seiUserData.payLoadType != SEI_USER_DATA_REGISTERED_TYPE ||
        lastOutputFrame->seiUserData.user_data.empty())
        return UMC_ERR_NOT_ENOUGH_DATA;
    auto& payload = lastOutputFrame->seiUserData;
    // The bytes after the country code (and its extension byte); the codes stay in the record.
    data->SetBuffer(payload.user_data.data(), static_cast<uint32_t>(payload.user_data.size()));
    data->SetDataSize(static_cast<uint32_t>(payload.user_data.size()));
    data->SetTime(lastOutputFrame->time, 0.0);
    return UMC_OK;
}

namespace {

// A reader standing on the RBSP of the unit in words; false when the unit has no start code.
bool OpenUnit(H264Bitstream& bs, const uint32_t* words, int32_t size, int32_t& type, int32_t& refIdc)
{
    bs.Reset(words, size);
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

} // namespace

Status TaskSupplier::DecodeHeaders(const uint32_t* words, int32_t size)
{
    try {
        H264Bitstream bs;
        int32_t type = 0, refIdc = 0;
        if (!OpenUnit(bs, words, size, type, refIdc))
            return UMC_ERR_INVALID_STREAM;
        switch (type) {
        case 7: {
            auto sps = NewParameterSet<H264SeqParamSet>();
            // A refused set says why: invalid, or of a kind this decoder does not take.
            if (const Status s = bs.GetSequenceParamSet(*sps); s != UMC_OK)
                return s;
            const int32_t id = sps->seq_parameter_set_id;
            // With bitstream restrictions the stream says how many decoded frames may wait for
            // output before the first of them is due (0: each comes out once decoded).
            const int32_t reorder = sps->vui.bitstream_restriction_flag ? sps->vui.num_reorder_frames : -1;
            const int32_t size0 = CalculateDPBSize(*sps);
            headers.StoreSps(std::move(sps));
            if (spsSeen)
                carriedDpbSize = std::max(carriedDpbSize, dpbSize);
            spsSeen = true;
            activeSpsId = id;
            dpbSize = size0;
            decodeOrderOutput = rateMode != 1;
            reorderDepth = rateMode != 1 ? -1 : reorder;
            return UMC_OK;
        }
        case 8: {
            auto pps = NewParameterSet<H264PicParamSet>();
            if (bs.GetPictureParamSetPart1(*pps) != UMC_OK)
                return UMC_OK;
            auto sps = headers.GetSps(pps->seq_parameter_set_id);
            if (!sps)
                return UMC_ERR_INVALID_STREAM;
            try {
                if (bs.GetPictureParamSetPart2(*pps, *sps) != UMC_OK)
                    return UMC_OK;
            } catch (const h264_exception&) {
                return UMC_OK; // a damaged picture parameter set is passed over
            }
            const int32_t id = pps->pic_parameter_set_id;
            headers.StorePps(std::move(pps));
            ppsSeen = true;
            activePpsId = id;
            return UMC_OK;
        }
        case 13: {
            auto ext = NewParameterSet<H264SeqParamSetExtension>();
            if (bs.GetSequenceParamSetExtension(*ext) != UMC_OK)
                return UMC_ERR_INVALID_STREAM;
            headers.StoreSpsExtension(std::move(ext));
            return UMC_OK;
        }
        default:
            return UMC_OK;
        }
    } catch (const h264_exception& e) {
        return e.GetStatus();
    } catch (...) {
        return UMC_ERR_INVALID_STREAM;
    }
}

void TaskSupplier::DecodeSEI(const uint32_t* words, int32_t size)
{
    if (activeSpsId < 0)
        return;
    try {
        H264Bitstream bs;
        int32_t type = 0, refIdc = 0;
        if (!OpenUnit(bs, words, size, type, refIdc))
            return;
        auto sps = headers.GetSps(activeSpsId);
        do {
            auto payload = std::make_unique<H264SEIPayLoad>();
            bs.ParseSEI(sps.get(), *payload);
            if (payload->payLoadType == SEI_USER_DATA_REGISTERED_TYPE)
                heldUserData = std::move(*payload);
            else if (payload->payLoadType != SEI_NONE)
                headers.StoreSei(std::move(payload));
        } while (bs.HasMoreRbspData());
    } catch (...) {
        // SEI is advisory: a damaged message is passed over.
    }
}

namespace {

// A sequence parameter set replaced between two slices may change the picture's geometry:
// slices of another size never join a frame made for the first one.
bool SameGeometry(const H264Slice* a, const H264Slice* b) { return PictureGeometry(a->sps) == PictureGeometry(b->sps); }

} // namespace

bool TaskSupplier::IsPictureTheSame(const H264Slice* first, const H264Slice* slice)
{
    if (!first)
        return true;
    const H264SliceHeader& a = first->header;
    const H264SliceHeader& b = slice->header;
    if (a.pic_parameter_set_id != b.pic_parameter_set_id || !SamePictureHeaders(first, slice) ||
        !SameGeometry(first, slice))
        return false;
    // Separately coded colour planes each start at macroblock 0.
    return a.first_mb_in_slice != b.first_mb_in_slice || a.colour_plane_id != b.colour_plane_id;
}

bool TaskSupplier::SamePictureHeaders(const H264Slice* first, const H264Slice* slice)
{
    return UMC::SamePictureHeaders(first->header, slice->header, first->sps && first->sps->pic_order_cnt_type == 0);
}

bool TaskSupplier::IsSecondField(const H264DecoderFrame* frame, const H264Slice* first, const H264Slice* slice)
{
    if (!frame || !first)
        return false;
    if (frame->frameInfo[0]->status > 1 && frame->frameInfo[1]->status > 1)
        return false;
    // Only a frame whose second field has not begun can take one.
    if (frame->frameInfo[1]->status != 1 || !frame->frameInfo[1]->slices.empty() || !SameGeometry(first, slice))
        return false;
    // The second field follows at once with the same frame_num and is no IDR picture: a field of
    // another frame after a lone field begins a picture of its own.
    return (first->header.nal_ref_idc != 0) == (slice->header.nal_ref_idc != 0) && first->IsField() &&
           slice->IsField() && first->header.bottom_field_flag != slice->header.bottom_field_flag &&
           first->header.frame_num == slice->header.frame_num && slice->header.nal_unit_type != 5;
}

void TaskSupplier::CompleteCurrentPicture(bool endOfStream)
{
    DropHeldSlice();
    if (!currentFrame)
        return;
    CompleteFrame(currentFrame, fieldIndex);
    if (endOfStream)
        CompleteMissingField(currentFrame);
}

TaskSupplier::Intake TaskSupplier::AddSlice()
{
    if (!spsSeen || !ppsSeen)
        return Intake::NotTaken;
    H264Slice* slice = slicePool.Get();
    auto giveBack = [&](Intake result) {
        slicePool.Put(slice);
        return result;
    };
    // A large unit's words are swapped with the slice's buffer, whose padding is not known.
    const uint32_t* const unitWords = nalUnit.words.data();
    slice->TakeNalData(nalUnit.words, nalUnit.size);
    if (nalUnit.words.data() != unitWords)
        nalUnit.dirtyWords = SIZE_MAX;
    auto keepUnit = [&]() {
        slice->GiveBackNalData(nalUnit.words);
        nalUnit.dirtyWords = SIZE_MAX;
        return giveBack(Intake::KeepUnit);
    };
    slice->time = nalTime;
    // An auxiliary slice takes its IDR decision from the primary picture being received.
    slice->frame = currentFrame;
    if (!slice->Reset(headers, threadCount, sliceTables))
        return giveBack(Intake::NotTaken);
    const bool recovery = headers.GetSei(SEI_RECOVERY_POINT_TYPE) != nullptr;
    // A picture of another geometry than the one before begins a new sequence: without its IDR
    // picture (lost) nothing it predicts from is there, and decoding waits for a picture to
    // start from, as at the stream's start.
    const PictureGeometry geometry(slice->sps);
    if (!slice->header.IdrPicFlag && !slice->IsAuxiliary() && lastGeometry.known && !(geometry == lastGeometry))
        waitForRandomAccess = true;
    if (waitForRandomAccess && slice->header.slice_type != INTRASLICE && !recovery)
        return giveBack(Intake::NotTaken);
    if (!slice->IsAuxiliary())
        lastGeometry = geometry;
    if (slice->IsAuxiliary())
        return AddAuxiliarySlice(slice) ? Intake::Taken : giveBack(Intake::NotTaken);
    if (recovery && slice->header.slice_type != INTRASLICE)
        headers.ReleaseSei(SEI_RECOVERY_POINT_TYPE);
    waitForRandomAccess = false;
    if (heldSlice && ResolveHeldSlice(slice) == Intake::KeepUnit)
        return keepUnit();
    if (!heldSlice && BeginsPictureMidway(slice)) {
        heldSlice = slice;
        return Intake::Taken;
    }
    const Intake placed = PlaceSlice(slice);
    return placed == Intake::KeepUnit ? keepUnit() : placed;
}

int32_t TaskSupplier::FieldTakingSlices(const H264DecoderFrame* frame)
{
    return frame->frameInfo[1]->status != 0 && !frame->frameInfo[1]->slices.empty() ? 1 : 0;
}

const H264Slice* TaskSupplier::FirstSliceOfCurrentPicture() const
{
    if (!currentFrame)
        return nullptr;
    const std::vector<H264Slice*>& slices = currentFrame->frameInfo[FieldTakingSlices(currentFrame)]->slices;
    return slices.empty() ? nullptr : slices.front();
}

bool TaskSupplier::BeginsPictureMidway(const H264Slice* slice) const
{
    if (slice->header.first_mb_in_slice == 0)
        return false;
    const H264Slice* first = FirstSliceOfCurrentPicture();
    return first && !IsPictureTheSame(first, slice) &&
           !(slice->IsField() && IsSecondField(currentFrame, first, slice));
}

TaskSupplier::Intake TaskSupplier::ResolveHeldSlice(const H264Slice* next)
{
    H264Slice* held = heldSlice;
    const H264Slice* first = FirstSliceOfCurrentPicture();
    const bool continuesCurrent = first && IsPictureTheSame(first, next);
    if (!continuesCurrent && IsPictureTheSame(held, next)) {
        // The next slice is of the held one's picture: it did begin one (its first slices lost,
        // or sent later).
        if (PlaceSlice(held) == Intake::KeepUnit)
            return Intake::KeepUnit;
        heldSlice = nullptr;
        return Intake::Taken;
    }
    DropHeldSlice();
    return Intake::Taken;
}

void TaskSupplier::DropHeldSlice()
{
    // A slice whose picture no other slice shares: its header is damaged. Its macroblocks are
    // concealed as part of the picture it arrived in.
    if (heldSlice)
        slicePool.Put(heldSlice);
    heldSlice = nullptr;
}

bool TaskSupplier::RepeatsStoredPicture(const H264Slice* slice) const
{
    // Only where its frame_num would read as a gap to fill: the gap's grey frames would take the
    // place of every reference the pictures after it predict from. Elsewhere a repeated picture
    // is decoded as any other.
    const H264SeqParamSet& sps = *slice->sps;
    const int32_t maxFrameNum = 1 << sps.log2_max_frame_num;
    const int32_t frameNum = static_cast<int32_t>(slice->header.frame_num);
    if (!sps.gaps_in_frame_num_value_allowed_flag || slice->header.IdrPicFlag || frameNum == poc.prevRefFrameNum ||
        frameNum == (poc.prevRefFrameNum + 1) % maxFrameNum)
        return false;
    // Pictures of the stream's buffer since the last IDR picture (epoch 0) whose first slice
    // names the same picture: no two pictures there share their order counts and frame_num.
    for (const H264DecoderFrame* f = dpb->head(); f; f = f->next) {
        if (!f->isStored || !f->isRealPicture || f->Epoch() != 0 || !(f->IsReferenced() || f->IsAwaitingChoice()))
            continue;
        for (const auto& info : f->frameInfo) {
            const H264Slice* first = info->GetSlice(0);
            if (first && first->header.pic_parameter_set_id == slice->header.pic_parameter_set_id &&
                SamePictureHeaders(first, slice) && SameGeometry(first, slice))
                return true;
        }
    }
    return false;
}

TaskSupplier::Intake TaskSupplier::PlaceSlice(H264Slice* slice)
{
    auto giveBack = [&](Intake result) {
        slicePool.Put(slice);
        return result;
    };
    activeSpsId = slice->spsId;
    activePpsId = slice->ppsId;

    H264DecoderFrame* frame = currentFrame;
    if (frame && frame->frameInfo[0]->receiving && IsPictureTheSame(frame->frameInfo[0]->slices.front(), slice))
        return AppendToOpenPicture(frame, slice) ? Intake::Taken : giveBack(Intake::Taken);
    if (frame) {
        fieldIndex = FieldTakingSlices(frame);
        H264DecoderFrameInfo* info = frame->frameInfo[fieldIndex].get();
        const H264Slice* first = info->slices.empty() ? nullptr : info->slices.front();
        if (!IsPictureTheSame(first, slice)) {
            const bool wasField = first && first->IsField();
            if (!slice->IsField() || !IsSecondField(frame, first, slice)) {
                CompleteFrame(frame, fieldIndex);
                if (wasField)
                    CompleteMissingField(frame);
                fieldIndex = 0;
                currentFrame = nullptr;
                frame = nullptr;
            } else {
                CompleteFrame(frame, fieldIndex);
                fieldIndex = 1;
                frame->bottomFieldFlag[1] = slice->header.bottom_field_flag;
                frame->bottomFieldFlag[0] = 1 - slice->header.bottom_field_flag;
                InitFrameCounter(frame, slice);
                if (!decodeQueue)
                    decodeQueue = frame;
            }
        } else if (info->status >= 2) {
            // The picture is whole (an access unit delimiter inside it ended it) and may be
            // decoded already: the rest of it cannot join, at any thread count. What it holds is
            // concealed as the end of the slice before it, whose data stops there.
            return giveBack(Intake::Taken);
        }
    }
    if (!frame && RepeatsStoredPicture(slice))
        return giveBack(Intake::Taken);
    if (!frame) {
        // A call gives out one picture: a second picture that begins in a call which already
        // chose one waits for the next call (the chosen pictures would pile up in frames).
        if (picturesBegunThisCall > 0 && chosenThisCall > 0)
            return Intake::KeepUnit;
        frame = FrameForNewPicture(slice);
        if (!frame) {
            // Every queued picture is decoded. A chosen picture going out frees its frame: the
            // unit is kept. Otherwise no frame will come free: the unit is dropped, and decoding
            // goes on at the next picture to start from.
            if (!outputQueue.empty())
                return Intake::KeepUnit;
            waitForRandomAccess = true;
            return giveBack(Intake::NotTaken);
        }
        ++picturesBegunThisCall;
        currentFrame = frame;
    }
    AddSliceToFrame(frame, slice);
    const std::vector<H264Slice*>& taken = frame->frameInfo[fieldIndex]->slices;
    BuildSliceLists(frame, slice, taken.size() >= 2 ? taken[taken.size() - 2] : nullptr);
    if (segmentDecoders.size() > 1 && fieldIndex == 0 && taken.size() == kOpenAfterSlices)
        OpenPictureEarly(frame);
    return Intake::Taken;
}

void TaskSupplier::BuildSliceLists(H264DecoderFrame* frame, H264Slice* slice, const H264Slice* previous)
{
    if (slice->header.slice_type != INTRASLICE) {
        // Within a picture the buffer changes only by a placeholder for a missing reference: a
        // slice like the one before takes its lists then.
        if (previous && slice->ReuseListsOf(previous))
            return;
        int32_t shortTerm = 0, longTerm = 0;
        dpb->CountReferenceFrames(shortTerm, longTerm);
        if (!shortTerm && !longTerm)
            AddMissingReference(slice);
    }
    // Without any reference (no frame for a placeholder either) the lists stay empty and the
    // macroblock layer conceals the slice's inter macroblocks.
    slice->UpdateReferenceList(dpb.get());
}

void TaskSupplier::RetireFinishedFrames()
{
    {
        AutomaticUMCMutex guard(*broker);
        while (decodeQueue && broker->IsFrameCompleted(decodeQueue)) {
            if (decodeQueue->useCount >= 2 && !decodeQueue->isDisplayable) {
                // Retired in decoding order: the frames it predicts from are settled already.
                decodeQueue->SettleDamage(true);
                decodeQueue->FinishDecoding();
            }
            broker->Retire(decodeQueue);
            ReleaseWorkspace(decodeQueue);
            ReleaseAuxWorkspace(decodeQueue);
            for (auto& info : decodeQueue->frameInfo)
                info->TakeFinishedSlices(finishedSlices);
            if (auto* ext = DynamicCast<H264DecoderFrameExtension>(decodeQueue); ext && ext->AuxFrame())
                for (auto& info : ext->AuxFrame()->frameInfo)
                    info->TakeFinishedSlices(finishedSlices);
            decodeQueue = decodeQueue->next;
        }
    }
    // Retired pictures are out of the threads' reach: their slices go back to the pool without
    // the lock, which the threads would otherwise wait for while thousands of them are released.
    for (H264Slice* slice : finishedSlices)
        slicePool.Put(slice);
    finishedSlices.clear();
}

void TaskSupplier::StartWorkers()
{
    pictureQueued = false;
    broker->Start();
    if (workersRunning || segmentDecoders.size() < 2)
        return;
    for (auto& decoder : segmentDecoders)
        if (decoder->HasWorker())
            decoder->StartProcessing();
    workersRunning = true;
}

void TaskSupplier::StopWorkers()
{
    if (!broker)
        return;
    broker->Reset();
    if (!workersRunning)
        return;
    for (auto& decoder : segmentDecoders)
        if (decoder->HasWorker())
            decoder->WaitForEndOfProcessing();
    workersRunning = false;
}

void TaskSupplier::HelpOrWaitForProgress()
{
    // The caller's thread does its share of the decoding while it waits for the threads: a task
    // that is free now, or else a wait for the next finished picture.
    if (!segmentDecoders.empty() && segmentDecoders[0]->RunOneTask())
        return;
    broker->WaitForProgress();
}

bool TaskSupplier::WaitForOldestFrame()
{
    for (;;) {
        {
            AutomaticUMCMutex guard(*broker);
            if (!decodeQueue || !workersRunning)
                return false;
            if (broker->IsFrameCompleted(decodeQueue))
                break;
            // A frame still being received (or waiting for its second field) is not waited for.
            if (!broker->IsFrameQueued(decodeQueue))
                return false;
            broker->ExpectProgress();
        }
        HelpOrWaitForProgress();
    }
    RetireFinishedFrames();
    return true;
}

bool TaskSupplier::FinishOldestQueuedPicture()
{
    if (segmentDecoders.size() > 1) {
        StartWorkers();
        return WaitForOldestFrame();
    }
    // One thread: the caller's own decoding of what is queued, as after the intake.
    const H264DecoderFrame* oldest = decodeQueue;
    if (!oldest || !broker->HasEnoughWork(decodeQueue, true))
        return false;
    broker->Start();
    if (segmentDecoders[0]->RunTasks() != UMC_OK)
        return false;
    RetireFinishedFrames();
    return decodeQueue != oldest;
}

void TaskSupplier::WaitForQueuedPictures()
{
    StartWorkers();
    for (;;) {
        {
            AutomaticUMCMutex guard(*broker);
            if (!workersRunning || broker->IsQueueCompleted())
                break;
            broker->ExpectProgress();
        }
        HelpOrWaitForProgress();
    }
    RetireFinishedFrames();
}

Status TaskSupplier::RunDecoding(MediaData* output, MediaData* input, bool force)
{
    if (segmentDecoders.size() > 1)
        return RunDecodingOnWorkers(output, input, force);
    RetireFinishedFrames();
    bool enough = broker->HasEnoughWork(decodeQueue, force || !input || !CanTakeNewFrame());
    if (!enough) {
        if (!input)
            decodeQueue = nullptr;
        return input && GiveOut(output, force) ? UMC_OK : UMC_ERR_NOT_ENOUGH_DATA;
    }
    broker->Start();
    const bool delivered = input ? GiveOut(output, force) : true;
    const Status s = segmentDecoders[0]->RunTasks();
    if (s != UMC_OK)
        return s;
    RetireFinishedFrames();
    return delivered ? UMC_OK : UMC_ERR_NOT_ENOUGH_DATA;
}

Status TaskSupplier::RunDecodingOnWorkers(MediaData* output, MediaData* input, bool force)
{
    // The threads decode the queued pictures while the caller goes on taking in the next ones;
    // the caller waits only for a picture that is due for output, or for room.
    StartWorkers();
    if (!input) {
        // The end of the data: everything queued is decoded.
        WaitForQueuedPictures();
        // What is left cannot be decoded (a field pair that lost its second field waits for it).
        broker->DropCompletedPictures();
        decodeQueue = nullptr;
        return UMC_OK;
    }
    // A unit that could not be taken waits for room: the oldest picture finishes first.
    if (force)
        WaitForOldestFrame();
    return GiveOut(output, force) ? UMC_OK : UMC_ERR_NOT_ENOUGH_DATA;
}

void TaskSupplier::LimitSlicesInFlight()
{
    // Pictures cut into thousands of slices: every queued picture holds a slice object (and its
    // data) per slice. Taking in more pictures than the threads are decoding only maps fresh
    // memory for slices that a picture retired a little later would have handed back warm.
    const auto bound = [this]() -> size_t {
        return decodeQueue ? 2 * static_cast<size_t>(std::max(decodeQueue->mbCount, 1)) : SIZE_MAX;
    };
    if (slicePool.InUse() <= bound())
        return;
    StartWorkers();
    while (slicePool.InUse() > bound() && WaitForOldestFrame())
        RetireFinishedFrames();
}

Status TaskSupplier::AddSource(MediaData* input, MediaData* output)
{
    if (!dpb || !splitter)
        return UMC_ERR_NOT_INITIALIZED;
    chosenThisCall = picturesBegunThisCall = 0;
    bool force = false;
    while (input) {
        if (!nalHeld) {
            if (input->GetDataSize() == 0)
                break;
            // Without an output (initial data) the intake stops in front of the first slice.
            if (!output) {
                const int32_t next = splitter->CheckNalUnitType(input);
                if ((next >= 1 && next <= 5) || next == 19)
                    return UMC_ERR_NOT_ENOUGH_DATA;
            }
            if (!splitter->GetNalUnit(input, nalUnit))
                return UMC_ERR_SYNC;
            nalHeld = true;
            nalTime = input->GetTime();
        }
        bool goOn = true;
        bool release = true;
        // A configuration record brings several parameter sets in one block.
        if (nalUnit.count > 1) {
            for (int32_t i = 0; i < nalUnit.count; ++i) {
                const int32_t type = nalUnit.types[i];
                if (type != 7 && type != 8 && type != 13)
                    continue;
                const Status s = DecodeHeaders(nalUnit.words.data() + nalUnit.starts[i], nalUnit.sizes[i]);
                if (s != UMC_OK) {
                    nalHeld = false;
                    return s;
                }
            }
            nalHeld = false;
            if (input->GetDataSize() <= 4)
                break;
            continue;
        }
        switch (nalUnit.nalUnitType) {
        case 1: case 5: case 19:
            if (!output)
                return UMC_OK;
            if (segmentDecoders.size() > 1)
                LimitSlicesInFlight();
            switch (AddSlice()) {
            case Intake::Taken:
                break;
            case Intake::NotTaken:
                goOn = false;
                force = true;
                break;
            case Intake::KeepUnit:
                goOn = false;
                force = true;
                release = false;
                break;
            }
            break;
        case 6:
            DecodeSEI(nalUnit.words.data(), nalUnit.size);
            break;
        case 7: case 8: case 13: {
            const Status s = DecodeHeaders(nalUnit.words.data(), nalUnit.size);
            if (s != UMC_OK) {
                nalHeld = false;
                return s;
            }
            break;
        }
        case 9:
            if (output)
                CompleteCurrentPicture(false);
            break;
        case 10: case 11:
            waitForRandomAccess = true;
            goOn = false;
            break;
        case 0: case 2: case 3: case 4: case 12:
            goOn = false;
            break;
        default:
            break;
        }
        if (release)
            nalHeld = false;
        // A picture completed by this unit goes to the threads now, not once the whole input
        // (the next picture) has been taken in: they decode it while the caller receives.
        if (pictureQueued && segmentDecoders.size() > 1)
            StartWorkers();
        if (!goOn || input->GetDataSize() <= 4)
            break;
    }
    if (input)
        return RunDecoding(output, input, force);

    // A slice kept for want of a frame when the input ended is taken in first: the output at
    // the start of this call made room, or it is dropped.
    if (nalHeld && output) {
        if (AddSlice() == Intake::KeepUnit)
            return UMC_OK;
        nalHeld = false;
    }
    // End of stream: finish the picture under construction and decode everything queued.
    outputUnderWay = false;
    CompleteCurrentPicture(true);
    if (currentFrame && !decodeQueue && currentFrame->useCount >= 2)
        decodeQueue = currentFrame;
    currentFrame = nullptr;
    Status s;
    do {
        s = RunDecoding(nullptr, nullptr, true);
    } while (s == UMC_OK && decodeQueue);
    ChooseOutput(nullptr);
    return s;
}

} // namespace UMC
