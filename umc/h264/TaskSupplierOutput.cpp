// Task supplier: output. Which picture goes out next (ChooseOutput, as each picture is stored
// whole, and at the end of the stream) and the giving out of the chosen picture (GiveOut), with
// its time stamp and its cropped description for the post-processing chain.
#include <algorithm>
#include <cstdint>

#include "umc/h264/TaskSupplier.h"

namespace UMC {

int32_t TaskSupplier::StreamCapacity() const
{
    // Until an IDR picture releases them, the frames of the sequence before count with their
    // own buffer's size.
    return std::max(dpbSize, carriedDpbSize);
}

void TaskSupplier::Choose(H264DecoderFrame* frame)
{
    // A placeholder (a gap's or a lost reference's grey frame) is never shown.
    if (!frame->isRealPicture) {
        frame->wasOutput = 1;
        return;
    }
    frame->outputChosen = 1;
    if (frame->Epoch() == 0)
        chosenPoc = std::max(chosenPoc.value_or(INT32_MIN), frame->OrderPoc());
    outputQueue.push_back(frame);
    ++chosenThisCall;
}

void TaskSupplier::StartEpoch(H264DecoderFrame* frame)
{
    dpb->BumpResetCounters(frame);
    chosenPoc.reset();
}

void TaskSupplier::StoreFrame(H264DecoderFrame* frame)
{
    if (!frame || frame->isAuxiliary || frame->isStored)
        return;
    ChooseOutput(frame);
}

void TaskSupplier::ChooseOutput(H264DecoderFrame* stored)
{
    if (!stored) {
        // The end of the stream: every picture left, whole or not.
        while (H264DecoderFrame* f = decodeOrderOutput ? dpb->FirstFrameAwaitingOutput(true)
                                                       : dpb->SelectFrameForOutput(true))
            Choose(f);
        return;
    }
    if (decodeOrderOutput) {
        stored->isStored = 1;
        while (H264DecoderFrame* f = dpb->FirstFrameAwaitingOutput())
            Choose(f);
        return;
    }
    // An IDR picture, or one that restarts the counts, comes after every picture before it.
    for (H264DecoderFrame* f = dpb->SelectFrameForOutput(); f && f->Epoch() > stored->Epoch();
         f = dpb->SelectFrameForOutput())
        Choose(f);
    // The picture needs a frame of the stream's buffer (its own marking has released what it
    // releases). While none is free the picture first in order goes out; a picture that is no
    // reference and comes before every one waiting goes out itself, keeping no frame. A buffer of
    // references alone (a stream that keeps more than its buffer holds) takes the picture anyway.
    while (dpb->CountStreamFrames() >= StreamCapacity()) {
        H264DecoderFrame* first = dpb->SelectFrameForOutput();
        if (!stored->IsReferenced() && (!first || H264DBPList::GoesOutBefore(*stored, *first))) {
            stored->isStored = 1;
            Choose(stored);
            return;
        }
        if (!first)
            break;
        Choose(first);
    }
    stored->isStored = 1;
    // No more pictures wait than the stream reorders.
    while (reorderDepth >= 0 && dpb->CountAwaitingChoice() > reorderDepth) {
        H264DecoderFrame* first = dpb->SelectFrameForOutput();
        if (!first)
            break;
        Choose(first);
    }
}

bool TaskSupplier::GetFrame(MediaData* output, bool force)
{
    if (!dpb)
        return false;
    // Forced at the end of the stream: every picture left goes out, in order.
    if (force)
        ChooseOutput(nullptr);
    return GiveOut(output, force);
}

bool TaskSupplier::GiveOut(MediaData* output, bool force)
{
    auto* picture = DynamicCast<VideoData>(output);
    if (!picture || !dpb)
        return false;
    lastOutputFrame = nullptr;
    while (!outputQueue.empty() && (outputQueue.front()->wasOutput || !outputQueue.front()->outputChosen))
        outputQueue.pop_front();
    if (outputQueue.empty())
        return false;
    // Several threads decode pictures side by side: unless forced, the first picture waits until
    // that many are chosen, so that the threads have work while each input gives one.
    if (!force && !outputUnderWay && threadCount > 1 &&
        static_cast<int32_t>(outputQueue.size()) < PipelineDepth(threadCount))
        return false;
    // The picture due comes out now, for this input: one thread decodes it, several wait for it.
    H264DecoderFrame* frame = outputQueue.front();
    RetireFinishedFrames();
    while (frame->useCount >= 2 && FinishOldestQueuedPicture()) {
    }
    if (frame->useCount >= 2)
        return false;
    outputQueue.pop_front();
    StampTime(frame, output);
    lastOutputFrame = frame;
    outputUnderWay = outputUnderWay || !force;
    output->spare = frame->damaged;
    frame->wasOutput = 1;
    if (frame->isSkipped) {
        output->SetDataSize(1);
        return true;
    }
    FillOutputPicture(frame);
    lastFrame->SetTime(output->GetTime(), 0.0);
    BaseCodec* pp = postProcessing ? *postProcessing : nullptr;
    if (!pp || pp->GetFrame(lastFrame, output) != UMC_OK) {
        output->SetDataSize(0);
        return false;
    }
    output->SetDataSize(static_cast<uint32_t>(picture->GetImageSize() ? picture->GetImageSize() : 2));
    return true;
}

void TaskSupplier::StampTime(H264DecoderFrame* frame, MediaData* output)
{
    // A picture without a time of its own follows the one before by a frame's duration.
    if (frame->time > -1.0) {
        output->SetTime(frame->time, 0.0);
        lastTime = frame->time;
    } else {
        frame->time = lastTime;
        output->SetTime(lastTime, 0.0);
    }
    if (!frame->timeStamped) {
        lastTime += frameDuration;
        frame->timeStamped = 1;
    }
}

void TaskSupplier::FillOutputPicture(H264DecoderFrame* frame)
{
    const int32_t width = frame->lumaSize.width;
    const int32_t height = frame->lumaSize.height;
    // A picture with an alpha picture carries it as a fourth plane, at the alpha picture's depth.
    const H264DecoderFrame* aux = DecodedAuxFrameOf(frame);
    static constexpr ColorFormat kFormats[4] = {YUV420, YUV420, YUV422, YUV444};
    static constexpr ColorFormat kAlphaFormats[4] = {YUV420A, YUV420A, YUV422A, YUV444A};
    const ColorFormat format = (aux ? kAlphaFormats : kFormats)[frame->chromaFormat & 3];
    const int sampleSize = frame->bitDepth > 8 ? 2 : 1;
    lastFrame->Init(width, height, format, frame->bitDepth);
    lastFrame->SetImageBuffer(frame->planeY, static_cast<size_t>(frame->lumaPitch) * sampleSize);
    uint8_t* planes[3] = {frame->planeY, frame->planeU, frame->planeV};
    const int32_t pitches[3] = {frame->lumaPitch, frame->chromaPitch, frame->chromaPitch};
    for (int i = 0; i < 3; ++i) {
        lastFrame->SetPlanePointer(planes[i], i);
        lastFrame->SetPlanePitch(static_cast<size_t>(pitches[i]) * sampleSize, i);
    }
    if (aux) {
        PlaneInfo* alpha = lastFrame->Plane(3);
        alpha->bitDepth = aux->bitDepth;
        alpha->sampleSize = aux->bitDepth > 8 ? 2 : 1;
        lastFrame->SetPlanePointer(aux->planeY, 3);
        lastFrame->SetPlanePitch(static_cast<size_t>(aux->lumaPitch) * alpha->sampleSize, 3);
    }
    lastFrame->SetPictureStructure(frame->structureForDec == 2 ? PS_FRAME : PS_TOP_FIELD_FIRST);
    lastFrame->frameType = frame->pictureType;
    if (frame->aspectRatioWidth > 0 && frame->aspectRatioHeight > 0) {
        lastFrame->aspectX = frame->aspectRatioWidth;
        lastFrame->aspectY = frame->aspectRatioHeight;
    }
    lastFrame->colourSignal = frame->colourSignal;
    // Cropping moves plane pointers; a rectangle that would be empty leaves the picture whole.
    const int64_t right = static_cast<int64_t>(width) - frame->cropRight;
    const int64_t bottom = static_cast<int64_t>(height) - frame->cropBottom;
    if ((frame->cropLeft || frame->cropTop || frame->cropRight || frame->cropBottom) && right - frame->cropLeft > 0 &&
        bottom - frame->cropTop > 0) {
        for (int i = 0; i < lastFrame->GetNumPlanes(); ++i) {
            PlaneInfo* p = lastFrame->Plane(i);
            const int h = p->width ? width / p->width : 1;
            const int v = p->height ? height / p->height : 1;
            p->pointer += static_cast<size_t>(frame->cropTop / v) * p->pitch +
                          static_cast<size_t>(frame->cropLeft / h) * p->sampleSize * p->samples;
            p->width = static_cast<int>((right - frame->cropLeft) / h);
            p->height = static_cast<int>((bottom - frame->cropTop) / v);
        }
        lastFrame->width = static_cast<int>(right - frame->cropLeft);
        lastFrame->height = static_cast<int>(bottom - frame->cropTop);
    }
    lastFrame->SetDataSize(static_cast<uint32_t>(lastFrame->GetImageSize()));
}

} // namespace UMC
