// Segment decoder: task loop, task start and end, the task functions and the concealment entry.
#include "umc/h264/SegmentDecoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "umc/core/Align.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264DecoderFrameList.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/RowProgress.h"
#include "umc/h264/H264Task.h"
#include "umc/h264/ReferenceReach.h"
#include "umc/h264/TaskBroker.h"
#include "umc/h264/mb/SegmentDecoderHPBase.h"

namespace UMC {

namespace {

// Extra bytes reported for a failed task, the per-macroblock allowance of the coefficient ring.
constexpr int32_t kFailedTaskCoeffAllowance = 816;

bool IsFieldPicture(const H264DecoderFrame* frame) { return frame->structureForDec < 2; }

} // namespace

H264SegmentDecoder::H264SegmentDecoder(TaskBroker* broker) : Broker(broker)
{
    PredictionWorkPtr = PredictionWorkArea;
    InitDeblockingTables();
}

H264SegmentDecoder::~H264SegmentDecoder() { Release(); }

Status H264SegmentDecoder::Init(int32_t threadNumber)
{
    Release();
    ThreadNumber = static_cast<uint32_t>(threadNumber);
    CoeffWorkBuffer = std::make_unique<uint8_t[]>(kCoeffWorkBufferSize + 16);
    CoeffWorkBufferCount = 1;
    return H264Thread::Init(threadNumber);
}

void H264SegmentDecoder::Release()
{
    H264Thread::Release();
    CoeffWorkBuffer.reset();
    CoeffWorkBufferCount = 0;
}

Status H264SegmentDecoder::DeblockTask(int32_t firstMB, int32_t* mbCount)
{
    if (Slice)
        DeblockSegment(firstMB, *mbCount);
    else
        DeblockPictureRange(firstMB, *mbCount);
    return UMC_OK;
}

H264SegmentDecoderMultiThreaded::H264SegmentDecoderMultiThreaded(TaskBroker* broker) : H264SegmentDecoder(broker)
{
    CreateAllSegmentDecoderHP();
}

H264SegmentDecoderMultiThreaded::~H264SegmentDecoderMultiThreaded() { Release(); }

Status H264SegmentDecoderMultiThreaded::Init(int32_t threadNumber)
{
    Release();
    return H264SegmentDecoder::Init(threadNumber);
}

uint8_t* H264SegmentDecoderMultiThreaded::AlignedWorkBuffer()
{
    return AlignUp(CoeffWorkBuffer.get(), 16);
}

bool H264SegmentDecoderMultiThreaded::SliceFitsFrame(const H264Slice* slice)
{
    const H264DecoderFrame* frame = slice ? slice->frame : nullptr;
    if (!frame || !frame->planeY || !slice->sps || !slice->pps)
        return false;
    const H264SeqParamSet& sps = *slice->sps;
    const bool wide = sps.bit_depth_luma > 8 || sps.bit_depth_chroma > 8;
    return slice->widthInMbs > 0 && slice->heightInMbs > 0 && slice->widthInMbs * 16 == frame->lumaSize.width &&
           slice->heightInMbs * 16 == frame->lumaSize.height && sps.chroma_format_idc == frame->chromaFormat &&
           wide == (frame->bitDepth > 8) && (frame->chromaFormat == 0 || (frame->planeU && frame->planeV));
}

SegmentDecoderHPBase* H264SegmentDecoderMultiThreaded::SelectMacroblockDecoder()
{
    const bool isHigh = SPS && SPS->profile_idc >= 100;
    // A separately coded colour plane is decoded as a monochrome picture.
    const int32_t format = SPS && SPS->separate_colour_plane_flag ? 0 : Frame->chromaFormat;
    return GetSegmentDecoderHP(BitDepthLuma, BitDepthChroma, IsFieldPicture(Frame), format, isHigh);
}

void H264SegmentDecoderMultiThreaded::LoadSlice(H264Slice* slice)
{
    Slice = slice;
    Frame = slice->frame;
    SliceHeader = &slice->GetSliceHeader();
    IsBottomField = slice->IsBottomField() ? 1u : 0u;
    Bitstream = slice->GetBitStream();
    WidthMBs = slice->widthInMbs;
    HeightMBs = slice->heightInMbs;
    PPS = slice->pps;
    SPS = slice->sps;
    IntraPredModes = slice->intraPredModes;
    CheckNeighbourSlices = slice->hasNeighbours;
    const H264DecoderLocalMacroblockDescriptor* d = slice->mbDescriptor;
    // Only CABAC reads the neighbours' mvds (for its contexts, within the slice): CAVLC slices
    // neither keep nor clear them.
    const bool keepMvds = d && PPS && PPS->entropy_coding_mode_flag;
    MVDs[0] = keepMvds ? d->mvDelta[0] : nullptr;
    MVDs[1] = keepMvds ? d->mvDelta[1] : nullptr;
    CoeffCounts = d ? d->coeffInfo : nullptr;
    LocalInfo = d ? d->mbLocal : nullptr;
    NextMBMap = d ? d->nextMbMap : nullptr;
    SliceNumber = static_cast<uint16_t>(slice->sliceNumber);
    SliceGroups = PPS ? static_cast<int32_t>(PPS->num_slice_groups) : 1;
    SliceType = SliceHeader->slice_type;
    FirstMBInSlice = slice->firstMb + FieldStart();
    if (Frame->isAuxiliary && slice->spsExtension) {
        BitDepthLuma = slice->spsExtension->bit_depth_aux;
        BitDepthChroma = 8;
    } else if (SPS) {
        BitDepthLuma = SPS->bit_depth_luma;
        BitDepthChroma = SPS->bit_depth_chroma;
    }
}

void H264SegmentDecoderMultiThreaded::BeginTask(H264Task& task)
{
    H264Slice* slice = task.slice;
    SlicesByNumber = nullptr;
    SlicesByNumberCount = 0;
    DeblockPicture = task.taskId == TASK_DEB_FRAME ? task.picture : nullptr;
    if (task.taskId == TASK_DEB_FRAME) {
        // The whole-picture deblocking reads sizes, bit depths and the PPS: take them from the
        // task's own slice, not from whatever the previous task left.
        LoadSlice(slice);
        Slice = nullptr;
        SliceHeader = nullptr;
        DeblockRowProgress = task.rowProgress;
        DeblockRowPairs = slice && slice->header.MbaffFrameFlag;
        // The list's storage never moves while it grows (only its length changes).
        const bool growing = task.picture && task.picture->openedEarly && task.slicesKnown > 0;
        SlicesByNumber = growing ? task.picture->inOrder.data() : nullptr;
        SlicesByNumberCount = growing ? task.slicesKnown : 0;
    } else {
        LoadSlice(slice);
        PieceCoeffBuffer = static_cast<uint8_t*>(task.coeffs);
        CoeffWritePtr = PieceCoeffBuffer;
        MBLayer = SelectMacroblockDecoder();
        MaxVerticalMV[0] = MaxVerticalMV[1] = 0;
    }
    // Separately coded colour planes keep records of their own.
    RecordPlane = SPS && SPS->separate_colour_plane_flag ? slice->header.colour_plane_id : 0;
    const H264DecoderFrame::MacroblockRecords records = Frame->RecordsOfPlane(RecordPlane);
    GlobalInfo = records.globalInfo;
    MotionVectors[0] = records.motionVectors[0];
    MotionVectors[1] = records.motionVectors[1];
    RefIdx[0] = records.refIdx[0];
    RefIdx[1] = records.refIdx[1];
    if (task.taskId == TASK_PROCESS || task.taskId == TASK_DEC || task.taskId == TASK_REC ||
        task.taskId == TASK_DEC_REC) {
        RefPicLists[0] = RefPicLists[1] = nullptr;
        RefPicListFlags[0] = RefPicListFlags[1] = nullptr;
        if (H264DecoderFrame::H264DecoderRefPicList* lists =
                slice->listRecord ? slice->listRecord : Frame->GetRefPicList(SliceNumber, 0)) {
            for (int l = 0; l < 2; ++l) {
                RefPicLists[l] = lists->refPicList[l];
                RefPicListFlags[l] = lists->flags[l];
            }
        }
        IsMBAFF = SliceHeader->MbaffFrameFlag ? 1 : 0;
        DirectSpatialMvPred = SliceHeader->direct_spatial_mv_pred_flag != 0;
        if (task.taskId != TASK_REC) {
            SkipRunLeft = slice->skipRunState;
            CurrentQP = slice->qpState;
            LastQPDelta = slice->qpDeltaState;
        }
        ConstrainedIntraPred = PPS && PPS->constrained_intra_pred_flag;
        Direct8x8Inference = SPS && SPS->direct_8x8_inference_flag;
        LumaPitch = Frame->lumaPitch;
        ChromaPitch = Frame->chromaPitch;
        PlaneY = Frame->planeY;
        PlaneU = Frame->planeU;
        PlaneV = Frame->planeV;
        if (SPS && SPS->separate_colour_plane_flag) {
            // The slice's colour plane takes the place of luma; there is no chroma.
            PlaneY = Frame->ColourPlane(SliceHeader->colour_plane_id);
            PlaneU = PlaneV = nullptr;
        }
        if (IsFieldPicture(Frame)) {
            if (IsBottomField) {
                const int32_t bytes = (BitDepthLuma > 8 || BitDepthChroma > 8) ? 2 : 1;
                PlaneY += LumaPitch * bytes;
                if (PlaneU)
                    PlaneU += ChromaPitch * bytes;
                if (PlaneV)
                    PlaneV += ChromaPitch * bytes;
            }
            LumaPitch *= 2;
            ChromaPitch *= 2;
        }
        MBNeighbourhood.blocks.blockNumbersSet = 0;
    }
}

void H264SegmentDecoderMultiThreaded::EndTask(H264Task& task)
{
    int32_t used = 0;
    if (task.coeffs && CoeffWritePtr)
        used = static_cast<int32_t>(CoeffWritePtr - static_cast<uint8_t*>(task.coeffs));
    if (task.error)
        used += kFailedTaskCoeffAllowance;
    task.coeffsUsed = std::max(used, 0);
    const bool separatePlanes = SPS && SPS->separate_colour_plane_flag;
    if (task.taskId == TASK_PROCESS && Slice && (SliceGroups > 1 || separatePlanes) && task.picture && !Frame->isSkipped) {
        // The last slice of a slice-group picture to finish conceals what none of them decoded,
        // before the picture's deblocking can start; so does that of separately coded colour
        // planes, where a plane may have lost every slice.
        bool last = true;
        {
            AutomaticUMCMutex guard(*Broker);
            for (const H264Slice* s : task.picture->slices)
                last = last && (s == Slice || s->isDone);
        }
        if (last) {
            H264Slice* own = Slice;
            ConcealUndecodedMacroblocks(task.picture);
            Slice = own;
        }
    }
    if (task.taskId == TASK_DEC && Slice && task.mbCount > 0)
        task.reach = LowestReferenceRowReach(task.firstMb + FieldStart(),
                                             task.mbCount);
}

int32_t H264SegmentDecoderMultiThreaded::LowestReferenceRowReach(int32_t first, int32_t count) const
{
    // The largest downward vector (quarter samples) of the inter macroblocks just decoded, as
    // whole samples rounded up, plus the three rows below a sample that interpolation reads. A
    // field macroblock of an MBAFF frame moves in field rows: twice as many frame rows, and one
    // more for the bottom field. The reach grows with the vector: only each macroblock's largest
    // vector counts.
    int32_t largest = 3;
    const int32_t end = std::min(first + count, WidthMBs * HeightMBs);
    if (!GlobalInfo)
        return largest;
    // Only B slices predict from list 1.
    const bool list1 = SliceHeader && SliceHeader->slice_type == BPREDSLICE;
    for (int32_t a = std::max(first, 0); a < end; ++a) {
        if (GlobalInfo[a].mbType < 3)
            continue;
        const int8_t* const refs[2] = {RefIdx[0] ? RefIdx[0] + 16 * a : nullptr,
                                       list1 && RefIdx[1] ? RefIdx[1] + 16 * a : nullptr};
        const MotionVector* const vectors[2] = {MotionVectors[0] ? MotionVectors[0] + 16 * a : nullptr,
                                                list1 && MotionVectors[1] ? MotionVectors[1] + 16 * a : nullptr};
        const int32_t down = LargestDownwardVector(refs, vectors);
        if (down == kNoReference)
            continue;
        const int32_t rows = (down + 3) / 4 + 3;
        largest = std::max<int32_t>(largest, IsFieldMacroblock(a) ? 2 * rows + 1 : rows);
    }
    return largest;
}

Status H264SegmentDecoderMultiThreaded::RunTaskFunction(H264Task& task, int32_t first)
{
    switch (task.taskId) {
    case TASK_PROCESS:
        return DecodeAndReconstructSegment(first, &task.mbCount);
    case TASK_DEC:
        return DecodeSegmentTask(first, &task.mbCount);
    case TASK_REC:
        return ReconstructSegmentTask(first, &task.mbCount);
    case TASK_DEC_REC:
        return DecodeAndReconstructSegmentTask(first, &task.mbCount);
    case TASK_DEB_SLICE:
    case TASK_DEB:
    case TASK_DEB_FRAME:
        return DeblockTask(first, &task.mbCount);
    case TASK_CONCEAL:
        ConcealErroneousMacroblocks(task.firstMb, task.firstMb + task.mbCount, Slice);
        return UMC_OK;
    default:
        return UMC_ERR_UNSUPPORTED;
    }
}

Status H264SegmentDecoderMultiThreaded::RunTasks()
{
    H264Task task;
    bool handedOn = false;
    for (;;) {
        if (!handedOn) {
            task = NewTask();
            if (!Broker->AcquireTask(task))
                return UMC_OK;
        }
        handedOn = RunTask(task);
    }
}

bool H264SegmentDecoderMultiThreaded::RunOneTask()
{
    H264Task task = NewTask();
    if (!Broker->TryAcquireTask(task))
        return false;
    RunTask(task);
    return true;
}

H264Task H264SegmentDecoderMultiThreaded::NewTask() const
{
    H264Task task;
    task.consumer = static_cast<int32_t>(ThreadNumber);
    task.firstMb = task.mbEnd = task.mbCount = -1;
    return task;
}

bool H264SegmentDecoderMultiThreaded::RunTask(H264Task& task)
{
    // The caller's thread does one task at a time between its own work; a worker thread goes on
    // with the next task of the same picture.
    const bool wantNext = HasWorker();
    if (task.clearRecords && task.picture && task.picture->frame) {
        task.picture->frame->ClearMacroblockRecords();
        task.clearRecords = 0;
    }
    if (task.clearEnd > task.firstMb && task.picture && task.picture->frame) {
        task.picture->frame->ClearMacroblockRecords(task.firstMb, task.clearEnd);
        task.clearEnd = 0;
    }
    if (task.groupEnd - task.groupStart <= 1 || !task.picture) {
        RunPart(task);
        return Broker->CompleteAndContinue(&task, 1, task, wantNext);
    }
    // A piece over a run of whole slices: each slice in turn, booked together.
    const std::vector<H264Slice*>& order = task.picture->inOrder;
    groupParts.clear();
    // The broker hands out runs of slices already in the list (which may grow meanwhile).
    for (int32_t k = task.groupStart; k < task.groupEnd; ++k) {
        H264Task part = task;
        part.groupStart = part.groupEnd = 0;
        if (k != task.groupStart) {
            H264Slice* s = order[k];
            part.slice = s;
            part.firstMb = s->groupFirstMb;
            part.mbCount = s->groupMbCount;
            part.mbEnd = s->mbLimit;
            part.coeffs = s->groupCoeffs;
            part.coeffsUsed = 0;
            part.reach = 0;
            part.error = 0;
            part.heldEnd = 0;
        }
        RunPart(part);
        groupParts.push_back(part);
    }
    return Broker->CompleteAndContinue(groupParts.data(), groupParts.size(), task, wantNext);
}

void H264SegmentDecoderMultiThreaded::RunPart(H264Task& task)
{
    if (task.picture && task.picture->lostStartBefore) {
        H264Slice* earliest = std::exchange(task.picture->lostStartBefore, nullptr);
        ConcealErroneousMacroblocks(0, earliest->firstMb, earliest);
    }
    BeginTask(task);
    Status result = UMC_OK;
    // A damaged slice is passed over by the tasks of its whole (a piece of it runs: the
    // broker books the pieces and a flag the broker may change is not read here). Its deblocking
    // still runs: the slice ends where its decoding did, and what was decoded is filtered as it
    // is when the slice is deblocked while decoded.
    const bool wholeSliceTask = task.taskId == TASK_PROCESS || task.taskId == TASK_DEB_FRAME;
    const bool skip = Frame->isSkipped || (wholeSliceTask && Slice && Slice->hasError);
    const bool decodes =
        Slice && (task.taskId == TASK_PROCESS || task.taskId == TASK_DEC || task.taskId == TASK_DEC_REC);
    // The slice's end as the piece was handed out: a piece of the slice booked meanwhile on
    // another thread may cut it. Only a task over the whole slice conceals its rest itself; a
    // piece's cut is concealed by a task of its own once the slice's other pieces are done.
    const int32_t sliceEnd = task.mbEnd;
    const bool concealsRest = task.taskId == TASK_PROCESS;
    // A picture opened early may still get a slice late, which one thread would end this one
    // at (see H264DecoderFrameInfo::AddLateSlice): what this slice leaves is settled once the
    // picture's slices are all known.
    const bool settledLater = task.picture && task.picture->openedEarly;
    if (!SliceFitsFrame(task.slice)) {
        // Parameter sets changed under the picture: nothing of this slice may touch the frame.
        task.error = 1;
        task.mbCount = 0;
        task.mbEnd = task.firstMb;
    } else if (!skip) {
        const int32_t first = task.firstMb + FieldStart();
        if (decodes)
            Slice->AttachReader(contextTable, unitCopy);
        try {
            result = RunTaskFunction(task, first);
            // The slice's last macroblock decoded and its data not at an end: damage.
            if (decodes && DataUnfinished && SliceGroups <= 1 && task.firstMb + task.mbCount >= sliceEnd &&
                (result == UMC_OK || result == UMC_ERR_END_OF_STREAM))
                NoteDamagedData();
            if (result == UMC_ERR_END_OF_STREAM && SliceGroups > 1 && Slice) {
                // The data ends each slice of a slice-group picture; what no slice decoded is
                // concealed once all slices of the picture are done.
                task.mbEnd = sliceEnd;
                task.mbCount = sliceEnd - task.firstMb;
                result = UMC_OK;
            } else if (result == UMC_ERR_END_OF_STREAM) {
                // The data ended cleanly after a whole macroblock (the slices after it were lost):
                // only the macroblocks it left are concealed, not the last one it decoded. A late
                // slice may cover them: whether they are lost is judged later. Data that ends
                // inside a pair of an MBAFF frame (damage) leaves the whole pair: concealment
                // restores whole pairs, and the slice ends before the pair at every thread count,
                // for its deblocking too.
                task.mbEnd = task.firstMb + task.mbCount;
                if (Slice && Slice->header.MbaffFrameFlag)
                    task.mbEnd &= ~1;
                if (concealsRest) {
                    Slice->dataEndMb = task.mbEnd;
                    ConcealErroneousMacroblocks(task.mbEnd, sliceEnd, Slice, !settledLater);
                }
                result = UMC_OK;
            } else if (result != UMC_OK && result != UMC_ERR_UNSUPPORTED) {
                result = UMC_ERR_INVALID_STREAM;
            }
        } catch (const h264_exception& e) {
            result = e.GetStatus() == UMC_OK ? UMC_ERR_INVALID_STREAM : e.GetStatus();
        } catch (...) {
            result = UMC_ERR_INVALID_STREAM;
        }
        if (result != UMC_OK && SliceGroups > 1 && Slice) {
            // The macroblock that failed counts as not decoded.
            if (GlobalInfo && CurrentMBAddr >= 0 && CurrentMBAddr < WidthMBs * HeightMBs &&
                GlobalInfo[CurrentMBAddr].sliceNumber == SliceNumber)
                GlobalInfo[CurrentMBAddr].sliceNumber = 0;
            task.error = 1;
            task.mbCount = 0;
            task.mbEnd = task.firstMb;
        } else if (result != UMC_OK) {
            task.error = 1;
            task.mbCount = std::max(task.mbCount, 0);
            task.mbEnd = task.firstMb + task.mbCount;
            if (Slice) {
                // Failed data ends the slice before the macroblock before the fault, however many
                // threads decode it: its deblocking stops there and its concealment starts there.
                // A late slice that starts by the fault (its pair, in an MBAFF frame) ends the
                // slice before the fault is reached: the macroblocks before it wait.
                const int32_t fault = task.mbEnd;
                task.mbEnd = Slice->EndAfterFailure(fault);
                if (concealsRest) {
                    const int32_t unit = Slice->header.MbaffFrameFlag ? fault & ~1 : fault;
                    const int32_t from = settledLater ? std::max(unit, task.mbEnd) : task.mbEnd;
                    if (from > task.mbEnd)
                        task.heldEnd = from;
                    ConcealErroneousMacroblocks(from, sliceEnd, Slice);
                }
            }
        }
        // A slice decoded in pieces goes on from these states, maybe on another thread.
        if (decodes)
            Slice->DetachReader(!task.error && task.firstMb + task.mbCount < sliceEnd);
    }
    // A row of a picture deblocked row by row is done however its task went (also when it did
    // not run): the row below waits for it.
    if (task.taskId == TASK_DEB_FRAME && task.rowProgress && WidthMBs > 0 && task.firstMb >= 0)
        PublishRowProgress(task.rowProgress[DeblockRowOf(task.firstMb)], WidthMBs);
    EndTask(task);
}

Status H264SegmentDecoderMultiThreaded::DecodeSegmentTask(int32_t firstMB, int32_t* mbCount)
{
    const int32_t end = firstMB + *mbCount;
    const int32_t rowLength = WidthMBs * (1 + IsMBAFF);
    const bool cabac = PPS->entropy_coding_mode_flag != 0;
    Status result = UMC_OK;
    try {
        for (int32_t start = firstMB; start < end;) {
            const int32_t next = (start / rowLength + 1) * rowLength;
            const int32_t chunkEnd = std::min(next, end);
            result = cabac ? MBLayer->DecodeSegmentCABAC(start, chunkEnd, this)
                           : MBLayer->DecodeSegmentCAVLC(start, chunkEnd, this);
            if (result != UMC_OK || CurrentMBAddr >= end)
                break;
            // The next row's coefficients follow this row's in the piece.
            PieceCoeffBuffer = CoeffWritePtr;
            start = next;
        }
    } catch (...) {
        *mbCount = CurrentMBAddr - firstMB;
        throw;
    }
    if (result != UMC_OK)
        *mbCount = CurrentMBAddr - firstMB;
    return result;
}

Status H264SegmentDecoderMultiThreaded::ReconstructSegmentTask(int32_t firstMB, int32_t* mbCount)
{
    const int32_t end = firstMB + *mbCount;
    const int32_t rowLength = WidthMBs * (1 + IsMBAFF);
    Status result = UMC_OK;
    try {
        for (int32_t start = firstMB; start < end;) {
            const int32_t next = (start / rowLength + 1) * rowLength;
            result = MBLayer->ReconstructSegment(start, std::min(next, end), this);
            if (result != UMC_OK || CurrentMBAddr >= end)
                break;
            PieceCoeffBuffer = CoeffReadPtr;
            start = next;
        }
    } catch (...) {
        *mbCount = CurrentMBAddr - firstMB;
        throw;
    }
    return result;
}

Status H264SegmentDecoderMultiThreaded::DecodeAndReconstructSegmentTask(int32_t firstMB, int32_t* mbCount)
{
    const int32_t end = firstMB + *mbCount;
    const int32_t rowLength = WidthMBs * (1 + IsMBAFF);
    const bool cabac = PPS->entropy_coding_mode_flag != 0;
    Status result = UMC_OK;
    try {
        // The segment loops run a row at a time, as in the other piece tasks.
        for (int32_t start = firstMB; start < end;) {
            const int32_t next = (start / rowLength + 1) * rowLength;
            const int32_t chunkEnd = std::min(next, end);
            PieceCoeffBuffer = AlignedWorkBuffer();
            result = cabac ? MBLayer->DecodeAndReconstructSegmentCABAC(start, chunkEnd, this)
                           : MBLayer->DecodeAndReconstructSegmentCAVLC(start, chunkEnd, this);
            if (result != UMC_OK || CurrentMBAddr >= end)
                break;
            start = next;
        }
    } catch (...) {
        *mbCount = CurrentMBAddr - firstMB;
        throw;
    }
    *mbCount = CurrentMBAddr - firstMB;
    return result;
}

Status H264SegmentDecoderMultiThreaded::DecodeAndReconstructSegment(int32_t firstMB, int32_t* mbCount)
{
    PieceCoeffBuffer = AlignedWorkBuffer();
    const int32_t end = firstMB + *mbCount;
    const bool cabac = PPS->entropy_coding_mode_flag != 0;
    const bool deblock = Slice->CanDeblockInTask();
    CurrentMBAddr = firstMB;
    auto run = [&](int32_t a, int32_t b) {
        return cabac ? MBLayer->DecodeAndReconstructSegmentCABAC(a, b, this)
                     : MBLayer->DecodeAndReconstructSegmentCAVLC(a, b, this);
    };
    if (SliceGroups > 1) {
        Status result;
        try {
            result = run(firstMB, end);
        } catch (...) {
            *mbCount = CurrentMBAddr - firstMB;
            throw;
        }
        *mbCount = CurrentMBAddr - firstMB;
        return result == UMC_OK ? UMC_ERR_END_OF_STREAM : result;
    }
    const int32_t rowLength = WidthMBs * (1 + IsMBAFF);
    int32_t pending = 0;
    int32_t deblockStart = firstMB;
    // However the data ended or failed, what was decoded is deblocked (whole pairs of an MBAFF
    // frame) up to the slice's end; the rest is concealed by the caller. Failed data ends the
    // slice before the macroblock before the fault.
    auto deblockDecoded = [&](bool failed) {
        const int32_t decodedEnd = failed ? Slice->EndAfterFailure(CurrentMBAddr - FieldStart()) + FieldStart()
                                          : (IsMBAFF ? CurrentMBAddr & ~1 : CurrentMBAddr);
        int32_t n = decodedEnd - deblockStart;
        if (deblock && n > 0)
            DeblockTask(deblockStart, &n);
    };
    Status result = UMC_OK;
    for (int32_t start = firstMB; start < end;) {
        const int32_t next = (start / rowLength + 1) * rowLength;
        const int32_t chunkEnd = std::min(next, end);
        try {
            result = run(start, chunkEnd);
        } catch (...) {
            *mbCount = CurrentMBAddr - firstMB;
            deblockDecoded(true);
            throw;
        }
        pending += chunkEnd - start;
        if (result != UMC_OK || CurrentMBAddr >= end)
            break;
        start = next;
        if (start < end && deblock && pending > rowLength) {
            // Deblocking trails decoding by one row: the row above must be complete.
            int32_t n = pending - rowLength;
            DeblockTask(deblockStart, &n);
            deblockStart += n;
            pending -= n;
        }
    }
    *mbCount = CurrentMBAddr - firstMB;
    const bool failed = result != UMC_OK && result != UMC_ERR_END_OF_STREAM;
    deblockDecoded(failed);
    if (!failed)
        result = UMC_ERR_END_OF_STREAM;
    return result;
}

void H264SegmentDecoder::NoteDamagedData()
{
    if (Frame)
        Frame->hasErrors = 1;
}

void H264SegmentDecoderMultiThreaded::ConcealErroneousMacroblocks(int32_t start, int32_t end, H264Slice* slice,
                                                                  bool markDamaged)
{
    Slice = slice;
    if (start >= end || !SliceFitsFrame(slice) || slice->pps->num_slice_groups > 1)
        return;
    ClearConcealedLocalInfo(slice, start, end);
    try {
        // A concealed picture is still a real one: it is output and referenced like any other.
        if (markDamaged)
            slice->frame->hasErrors = 1;
        if (SegmentDecoderHPBase* layer = ConcealmentLayer(slice))
            layer->RestoreMacroblockRange(start, end, ConcealmentReference(slice), this);
    } catch (...) {
        // Concealment never fails the caller.
    }
}

void H264SegmentDecoderMultiThreaded::ConcealUndecodedMacroblocks(H264DecoderFrameInfo* picture)
{
    H264Slice* slice = picture && !picture->slices.empty() ? picture->slices.front() : nullptr;
    Slice = slice;
    if (!SliceFitsFrame(slice) || !slice->frame->globalMbInfo)
        return;
    H264DecoderFrame* frame = slice->frame;
    const int32_t w = slice->widthInMbs;
    const int32_t mbs = IsFieldPicture(frame) ? w * (slice->heightInMbs / 2) : w * slice->heightInMbs;
    const int32_t offset = slice->IsBottomField() ? w * slice->heightInMbs / 2 : 0;
    SegmentDecoderHPBase* layer = ConcealmentLayer(slice);
    H264DecoderFrame* reference = nullptr;
    bool referenceChosen = false;
    // Separately coded colour planes: each plane by its own records (a plane may lack every slice).
    const int32_t planes = slice->sps && slice->sps->separate_colour_plane_flag ? 3 : 1;
    try {
        for (int32_t plane = 0; plane < planes; ++plane) {
            const GlobalMbInfo* records = frame->RecordsOfPlane(plane).globalInfo;
            if (!records)
                continue;
            records += offset;
            // Every macroblock no slice decoded still carries the cleared slice number 0.
            for (int32_t a = 0; a < mbs;) {
                if (records[a].sliceNumber != 0) {
                    ++a;
                    continue;
                }
                int32_t b = a;
                while (b < mbs && records[b].sliceNumber == 0)
                    ++b;
                ClearConcealedLocalInfo(slice, a, b);
                if (!referenceChosen) {
                    frame->hasErrors = 1;
                    reference = ConcealmentReference(slice);
                    referenceChosen = true;
                }
                if (layer)
                    layer->RestoreMacroblockRange(a, b, reference, this, planes > 1 ? plane : -1);
                a = b;
            }
        }
    } catch (...) {
        // Concealment never fails the caller.
    }
}

void H264SegmentDecoderMultiThreaded::ClearConcealedLocalInfo(const H264Slice* slice, int32_t start, int32_t end)
{
    H264DecoderLocalMacroblockDescriptor* descriptor = slice->mbDescriptor;
    if (!descriptor || !descriptor->mbLocal || !slice->sps)
        return;
    const int32_t frameMbs = slice->widthInMbs * slice->heightInMbs;
    const int32_t offset = slice->IsBottomField() ? frameMbs / 2 : 0;
    start = std::max(start, 0) + offset;
    end = std::min(end + offset, frameMbs);
    const int32_t qpBdOffset = 6 * (slice->sps->bit_depth_luma - 8);
    H264MacroblockLocalInfo concealed{};
    concealed.qp = static_cast<int8_t>(std::clamp(slice->GetSliceQP(), -qpBdOffset, 51));
    for (int32_t mb = start; mb < end; ++mb)
        descriptor->mbLocal[mb] = concealed;
}

H264DecoderFrame* H264SegmentDecoderMultiThreaded::ConcealmentReference(H264Slice* slice) const
{
    H264DecoderFrame* frame = slice->frame;
    H264DecoderFrame* reference = nullptr;
    if (H264DecoderFrame::H264DecoderRefPicList* lists =
            slice->listRecord ? slice->listRecord : frame->GetRefPicList(slice->sliceNumber, 0))
        reference = lists->refPicList[0][0];
    if (!reference || reference->isSkipped)
        reference = frame->closestFrame;
    if (reference && (reference->isSkipped || reference == frame || reference->isAuxiliary != frame->isAuxiliary ||
                      reference->lumaSize.width != frame->lumaSize.width ||
                      reference->lumaSize.height != frame->lumaSize.height ||
                      reference->chromaFormat != frame->chromaFormat || reference->bitDepth != frame->bitDepth))
        reference = nullptr;
    return reference;
}

SegmentDecoderHPBase* H264SegmentDecoderMultiThreaded::ConcealmentLayer(const H264Slice* slice)
{
    // The concealment must not depend on a task having run before: select the layer for this
    // slice's picture here.
    const H264SeqParamSet* sps = slice->sps;
    const int32_t depthLuma = sps ? sps->bit_depth_luma : 8;
    const int32_t depthChroma = sps ? sps->bit_depth_chroma : 8;
    return GetSegmentDecoderHP(depthLuma, depthChroma, IsFieldPicture(slice->frame), slice->frame->chromaFormat,
                               sps && sps->profile_idc >= 100);
}

} // namespace UMC
