/*
 * Turns H.263 input into pictures, at most one for each GetFrame call. Init resets the state and,
 * given initial data, reads the first picture header, which fixes the size and allocates the
 * frames; without it the first GetFrame does so. GetFrame then flushes, releases a picture held
 * back earlier, skips or decodes, and afterwards stamps and delivers the chosen frame and advances
 * the input. Frame memory belongs to the allocator and is known by its id, so plane pointers hold
 * only between LockFrames and UnlockFrames. The held counters in the state, together with
 * pbPending and flushPending, carry the output order from one call to the next.
 */
#include "umc/h263/H263VideoDecoder.h"

#include <new>

#include "umc/core/BorderedFrame.h"
#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263Picture.h"

namespace UMC {

namespace {

// Sets pointers only. Pitches and sizes come from AllocateFrame and stay, so a block may be locked
// at another address each time.
void SetPlanes(H263Frame& f, const BorderedPlanes& p)
{
    f.yBase = p.yBase, f.cbBase = p.cbBase, f.crBase = p.crBase;
    f.y = p.y, f.cb = p.cb, f.cr = p.cr;
}

} // namespace

H263VideoDecoder::H263VideoDecoder() : state(std::make_unique<H263DecoderState>()) {}

H263VideoDecoder::~H263VideoDecoder()
{
    Close();
}

// Closes the old stream first, so even a call with the wrong kind of parameters ends it. Initial
// data is optional; its header can supply the size and frame rate the caller left at zero, and
// both are written back to the caller's record.
Status H263VideoDecoder::Init(BaseCodecParams* p)
{
    auto* vp = DynamicCast<VideoDecoderParams>(p);
    Close();
    if (!vp)
        return UMC_ERR_NULL_PTR;
    Status st = BaseCodec::Init(p);
    if (st != UMC_OK)
        return st;
    runningTime = 0.0;
    firstTime = -1.0;
    // Zero makes GetFrame take its times from the input or the picture clock. A rate worked out
    // from the header further down does not change this period.
    framePeriod = vp->streamInfo.frameRate > 0.0 ? 1.0 / vp->streamInfo.frameRate : 0.0;
    pendingSkips = skippedCount = skipFlag = 0;
    params = *vp;
    headerDone = false;
    *state = H263DecoderState();

    Status result = UMC_OK;
    bool headerRead = false;
    if (MediaData* initial = vp->initialData) {
        if (initial->GetTime() >= 0.0)
            firstTime = initial->GetTime();
        if (initial->GetDataSize() > 0 && initial->GetData()) {
            H263SetInput(*state, initial->GetData(), initial->GetDataSize());
            result = ReadFirstHeader(params);
            headerRead = result == UMC_OK;
        }
    }
    if (result == UMC_OK) {
        postProcessing = vp->postProcessing;
        if (vp->streamInfo.width == 0 || vp->streamInfo.height == 0) {
            if (!headerRead) {
                // Set despite the error, so that GetFrame is allowed to run and can read the
                // missing header from its first input. The same holds when the header in the
                // initial data could not be read.
                initialised = true;
                return UMC_ERR_INIT;
            }
            vp->streamInfo.width = params.streamInfo.width = state->width;
            vp->streamInfo.height = params.streamInfo.height = state->height;
        }
        if (vp->streamInfo.frameRate <= 0.0) {
            // Both forms give the clock ticks per picture: 1800000 / 60060 is about 29.97 pictures
            // a second. A custom clock with divisor 60 and conversion 0 gives 60000 ticks, which
            // is 30.
            const double divisor = state->customPcf ? static_cast<double>(state->clockDivisor) *
                                                          (1000 + state->clockConversion)
                                                    : 60060.0;
            const double rate = headerRead ? state->clockRate / divisor : 0.0;
            vp->streamInfo.frameRate = params.streamInfo.frameRate = rate;
        }
    }
    streamInfo = params.streamInfo;
    initialised = true;
    return result;
}

// Parses the header only to learn the size and allocate the four basic frames, then puts the
// reader back so that GetFrame parses the same header again. headerDone is set last, after every
// step has succeeded.
Status H263VideoDecoder::ReadFirstHeader(VideoDecoderParams& into)
{
    H263DecoderState& s = *state;
    flushPending = params.flags & FLAG_VDEC_REORDER;
    // A P half left waiting by the stream before a new Init belongs to that stream.
    pbPending = false;
    if (!H263SeekPictureStartCode(s))
        return UMC_ERR_SYNC;
    // A copy of the reader, taken at the start code, is all that is needed to go back.
    const IppBitReader start = s.bits;
    const int header = H263DecodePictureHeader(s);
    if (header == H263_UNSUPPORTED)
        return UMC_ERR_UNSUPPORTED;
    if (header != H263_OK)
        return UMC_ERR_INVALID_STREAM;
    if (H263InitDecoder(s, -1, -1) != H263_OK)
        return UMC_ERR_ALLOC;
    into.streamInfo.width = s.width;
    into.streamInfo.height = s.height;
    for (H263Frame* f : {&s.current, &s.reference, &s.bFrame, &s.spare}) {
        const Status st = AllocateFrame(*f);
        if (st != UMC_OK)
            return st;
    }
    // The same picture is decoded by the next GetFrame.
    s.bits = start;
    // Clears the temporal reference this trial reading left, since the same header is about to be
    // read once more.
    s.tr = 0;
    headerDone = true;
    return UMC_OK;
}

// Replaces the frame's memory with a block of the state's present size, so earlier samples are
// lost. If allocation fails, the frame keeps no planes or size and Usable() is false.
Status H263VideoDecoder::AllocateFrame(H263Frame& f)
{
    H263DecoderState& s = *state;
    if (!allocator)
        return UMC_ERR_ALLOC;
    FreeFrame(f);
    // While the others are locked it stays locked with them until the end of the call.
    uint8_t* block = nullptr;
    const Status st = AllocateBorderedFrame(*allocator, f.memId, s.mbWidth, s.mbHeight, locked ? &block : nullptr);
    if (st != UMC_OK)
        return st;
    f.mbWidth = s.mbWidth;
    f.mbHeight = s.mbHeight;
    f.width = s.width;
    f.height = s.height;
    f.yPitch = BorderedPitch(s.mbWidth);
    f.cbPitch = f.crPitch = f.yPitch / 2;
    if (block)
        SetPlanes(f, BorderedFramePlanes(block, f.yPitch, f.mbHeight));
    return UMC_OK;
}

// The block is unlocked before it is freed when this call holds a lock on it. The descriptor is
// cleared even without an allocator, so no stale pointer or size remains.
void H263VideoDecoder::FreeFrame(H263Frame& f)
{
    if (f.memId && allocator) {
        if (locked && f.yBase)
            allocator->Unlock(f.memId);
        allocator->Free(f.memId);
    }
    f = H263Frame{};
}

// Lists the six fixed frames and those of the layer sets made so far. The list is built anew each
// time, so a set created while frames are locked is still found by UnlockFrames.
std::vector<H263Frame*> H263VideoDecoder::Frames()
{
    H263DecoderState& s = *state;
    std::vector<H263Frame*> frames{&s.current, &s.reference, &s.bFrame, &s.spare, &s.resampled, &s.resampledLater};
    for (auto& set : s.layerFrames)
        if (set)
            for (H263Frame* f : {&set->a, &set->b, &set->c, &set->d})
                frames.push_back(f);
    return frames;
}

void H263VideoDecoder::LockFrames()
{
    for (H263Frame* f : Frames()) {
        if (!f->memId || !allocator)
            continue;
        // When the lock fails the planes stay null, so Usable() refuses the frame.
        if (auto* block = static_cast<uint8_t*>(allocator->Lock(f->memId)))
            SetPlanes(*f, BorderedFramePlanes(block, f->yPitch, f->mbHeight));
    }
    locked = true;
}

void H263VideoDecoder::UnlockFrames()
{
    if (!locked)
        return;
    for (H263Frame* f : Frames()) {
        // A null yBase means the frame was not locked, so there is nothing to undo. Clearing the
        // pointers afterwards keeps that test right for the next call.
        if (f->memId && f->yBase && allocator)
            allocator->Unlock(f->memId);
        f->yBase = f->cbBase = f->crBase = f->y = f->cb = f->cr = nullptr;
    }
    locked = false;
}

Status H263VideoDecoder::Close()
{
    initialised = false;
    if (headerDone && state) {
        UnlockFrames();
        H263DecoderState& s = *state;
        // Frames() reaches the layer frames through their sets, so their memory must be freed
        // before the sets are dropped below.
        for (H263Frame* f : Frames())
            FreeFrame(*f);
        for (auto& set : s.layerFrames)
            set.reset();
        s.outputFrame = nullptr;
        H263FreeDecoder(s);
        headerDone = false;
    }
    return BaseCodec::Close();
}

// Forgets held pictures and times so that a new series can start, but keeps the frames, the stream
// description and the skip counters. Before the first header there is nothing to forget.
Status H263VideoDecoder::Reset()
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!headerDone)
        return UMC_OK;
    H263DecoderState& s = *state;
    s.pictureCount = 0;
    s.heldOutput = s.heldReference = 0;
    s.pictureTimes[0] = s.pictureTimes[1] = 0;
    s.refTr[1] = 0;
    s.outputFrame = nullptr;
    pbPending = false;
    // A new series of pictures may be flushed at its end like the first one.
    flushPending = params.flags & FLAG_VDEC_REORDER;
    firstTime = -1.0;
    runningTime = 0.0;
    return UMC_OK;
}

Status H263VideoDecoder::ResetSkipping()
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    pendingSkips = skippedCount = skipFlag = 0;
    return UMC_OK;
}

// Requests add up: 2 and then 3 leave 5 pending. A negative count cancels them. GetFrame spends
// them on B pictures only.
Status H263VideoDecoder::SkipFrames(int count)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (count < 0)
        pendingSkips = 0;
    else
        pendingSkips += count;
    return UMC_OK;
}

Status H263VideoDecoder::GetInfo(BaseCodecParams* p)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!p)
        return UMC_ERR_NULL_PTR;
    auto* vp = DynamicCast<VideoDecoderParams>(p);
    // For a record of another kind the result only tells whether a header has been read.
    if (!vp)
        return headerDone ? UMC_OK : UMC_ERR_NOT_INITIALIZED;
    // Only the fields of the record itself; those of a derived one stay.
    static_cast<VideoDecoderParams&>(*vp) = params;
    return UMC_OK;
}

// Decodes from in or, when in is null or empty, flushes what reordering still holds.
// UMC_ERR_NOT_ENOUGH_DATA can also mean that the input was used up without giving a picture, as
// with a skipped or enhancement-layer one.
Status H263VideoDecoder::GetFrame(MediaData* in, MediaData* out)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!out)
        return UMC_ERR_NULL_PTR;
    H263DecoderState& s = *state;
    const bool haveInput = in && in->GetData() && in->GetDataSize() > 0;
    if (haveInput)
        H263SetInput(s, in->GetData(), in->GetDataSize());
    s.inputStamp = haveInput ? in->GetTime() : -1.0;
    inputDamaged = false;
    if (!headerDone) {
        if (!haveInput)
            return UMC_ERR_NULL_PTR;
        params.initialData = in;
        if (ReadFirstHeader(params) != UMC_OK) {
            // Puts the reader back to the start of the input. The return comes before the frames
            // are locked and before in is advanced, so the caller's data is untouched.
            H263SetInput(s, in->GetData(), in->GetDataSize());
            inputDamaged = true;
            return UMC_ERR_INIT;
        }
        streamInfo.width = params.streamInfo.width;
        streamInfo.height = params.streamInfo.height;
    }
    // Has to follow the header step, which may have just created the frames. From here on every
    // return must unlock them.
    LockFrames();
    const bool reorder = (params.flags & FLAG_VDEC_REORDER) != 0;
    Status status = UMC_OK;
    // Worked out before the branches below clear these fields. A call that only releases a waiting
    // picture must leave its input for the next call.
    const bool leaveInput = haveInput && (s.heldOutput > 0 || pbPending);
    // With reordering every picture is handed out once: only a picture this call decodes
    // or releases goes out, never the last one again after a failure.
    if (reorder && haveInput)
        s.outputFrame = nullptr;

    if (!haveInput) {
        if (!flushPending) {
            UnlockFrames();
            return UMC_ERR_NOT_ENOUGH_DATA;
        }
        // Successive empty calls release the held output, then the held reference and last the
        // current picture, which clears flushPending. Later empty calls get
        // UMC_ERR_NOT_ENOUGH_DATA.
        if (s.heldOutput > 0) {
            s.outputFrame = &s.reference;
            s.heldOutput = 0;
            ++s.pictureCount;
        } else if (s.heldReference > 0) {
            s.outputFrame = &s.bFrame;
            s.heldReference = 0;
            ++s.pictureCount;
        } else {
            s.outputFrame = s.pictureCount > 0 ? &s.current : nullptr;
            flushPending = 0;
        }
        if (!s.outputFrame)
            status = UMC_ERR_NOT_ENOUGH_DATA;
    } else if (s.heldOutput > 0) {
        // A picture left from a PB picture goes first; the input waits for the next call.
        H263DecodePicture(s);
        ++s.pictureCount;
    } else if (pbPending) {
        // Without reordering the P half of a PB picture follows its B half.
        pbPending = false;
        s.outputFrame = &s.current;
    } else if (!H263SeekPictureStartCode(s)) {
        status = UMC_ERR_SYNC;
        inputDamaged = true;
    } else if (H263DecodePictureHeader(s) != H263_OK) {
        status = kPictureError;
        inputDamaged = true;
    } else if (s.pictureType == H263_B && pendingSkips > 0 && !skipFlag) {
        // skipFlag prevents two skips in a row: with 2 pending and four B pictures coming, the
        // first and third are skipped and the second and fourth decoded.
        --pendingSkips;
        ++skippedCount;
        skipFlag = 1;
        // Marks the whole input as read, so the code at the end advances past the skipped picture.
        s.bits.readPos = s.bits.end;
        status = UMC_ERR_NOT_ENOUGH_DATA;
    } else {
        if (s.pictureType == H263_B)
            skipFlag = 0;
        // The result is negative on failure, otherwise a set of bits naming the frames to
        // allocate. The chain below stops at the first allocation that fails, and nothing is
        // decoded then.
        const int need = H263PrepareFrames(s);
        if (need < 0) {
            status = kPictureError;
            inputDamaged = true;
        } else {
            if (need & H263_NEED_REFERENCE)
                status = AllocateFrame(s.reference);
            if (status == UMC_OK && (need & H263_NEED_CURRENT))
                status = AllocateFrame(s.current);
            if (status == UMC_OK && (need & H263_NEED_BFRAME))
                status = AllocateFrame(s.bFrame);
            if (status == UMC_OK && (need & H263_NEED_SPARE))
                status = AllocateFrame(s.spare);
            if (status == UMC_OK && (need & H263_NEED_RESAMPLED))
                status = AllocateFrame(s.resampled);
            if (status == UMC_OK && (need & H263_NEED_RESAMPLED_LATER))
                status = AllocateFrame(s.resampledLater);
            if (status == UMC_OK && (need & H263_NEED_LAYER_SET) && s.layer >= 2 && s.layer <= 15) {
                auto& set = s.layerFrames[s.layer];
                if (!set)
                    set = std::make_unique<H263LayerFrames>();
                if (need & H263_NEED_LAYER_A)
                    status = AllocateFrame(set->a);
                if (status == UMC_OK && (need & H263_NEED_LAYER_B))
                    status = AllocateFrame(set->b);
                if (status == UMC_OK && (need & H263_NEED_LAYER_C))
                    status = AllocateFrame(set->c);
                if (status == UMC_OK && (need & H263_NEED_LAYER_D))
                    status = AllocateFrame(set->d);
            }
            const bool enhancement =
                s.pictureType == H263_EI || s.pictureType == H263_EP || (s.pictureType == H263_B && s.layer > 1);
            if (status == UMC_OK && enhancement) {
                // Only base-layer pictures are shown.
                H263DecodePicture(s);
                H263LayerFrames* set = s.layerFrames[s.layer].get();
                if (set && s.pictureType != H263_B)
                    ++set->pictureCount; // the layer's own references: EI and EP pictures
                // Leaves before the time stamp step, so pictures of higher layers do not advance
                // the running time.
                UnlockFrames();
                if (haveInput) {
                    const uint8_t* pos = s.bits.readPos;
                    const uint8_t* end = s.bufferStart + s.bufferSize;
                    const uint32_t left = (pos && pos >= s.bufferStart && pos < end) ? static_cast<uint32_t>(end - pos) : 0;
                    in->AdvanceData(in->GetDataSize() - left);
                    in->SetTime(-1.0, 0.0);
                }
                return UMC_ERR_NOT_ENOUGH_DATA;
            }
            if (status == UMC_OK) {
                // Cleared for each picture, because decoding can succeed and still report
                // concealed losses through it.
                s.dataLost = false;
                if (H263DecodePicture(s) != H263_OK) {
                    status = kPictureError;
                    inputDamaged = true;
                }
                // Decoding may have gone on after a loss: the picture is shown concealed.
                inputDamaged = inputDamaged || s.dataLost;
                const bool pb = s.pictureType == H263_PB || s.pictureType == H263_IMPROVED_PB;
                if (!reorder) {
                    // Without reordering the state's hold counters are not used. A PB picture
                    // gives its B half now, and pbPending makes the next call deliver the P half
                    // from s.current.
                    s.heldOutput = s.heldReference = 0;
                    pbPending = pb;
                }
                ++s.pictureCount;
                if (!reorder)
                    s.outputFrame = (pb || s.pictureType == H263_B) ? &s.bFrame : &s.current;
                else if (!s.outputFrame && status == UMC_OK)
                    status = UMC_ERR_NOT_ENOUGH_DATA;
            }
        }
    }

    // Time stamp in seconds.
    double t = 0.0;
    const double inTime = haveInput ? in->GetTime() : -1.0;
    if (inTime >= 0.0 && firstTime < 0.0)
        firstTime = inTime;
    if (framePeriod > 0.0) {
        t = StepRunningTime(runningTime, framePeriod, reorder, haveInput, inTime >= 0.0, inTime);
    } else if (haveInput && inTime >= 0.0) {
        t = inTime;
    } else if (s.outputFrame) {
        // Picture times count ticks of 1800000 a second: 900000 is 0.5 s, and a firstTime of 2
        // makes it 2.5 s.
        t = static_cast<double>(s.outputFrame->time) / kH263ClockRate;
        if (firstTime > 0.0)
            t += firstTime;
    }

    // A picture whose input was stamped keeps that stamp through the reordering.
    if (s.outputFrame && s.outputFrame->stamp >= 0.0)
        t = s.outputFrame->stamp;

    // A picture error still lets a usable frame out; other errors deliver nothing.
    if ((status == UMC_OK || status == kPictureError) && s.outputFrame && s.outputFrame->Usable()) {
        const H263Frame& f = *s.outputFrame;
        if (f.width != params.streamInfo.width || f.height != params.streamInfo.height) {
            // A picture of another size: the stream description follows it.
            params.streamInfo.width = streamInfo.width = f.width;
            params.streamInfo.height = streamInfo.height = f.height;
        }
        // Set up again only when the size or format changes, otherwise the existing buffer is
        // reused.
        if (lastFrame.GetColorFormat() != YUV420 || lastFrame.GetWidth() != f.width ||
            lastFrame.GetHeight() != f.height)
            lastFrame.Init(f.width, f.height, YUV420, 0);
        uint8_t* const planes[3] = {f.y, f.cb, f.cr};
        const size_t pitches[3] = {static_cast<size_t>(f.yPitch), static_cast<size_t>(f.cbPitch),
                                   static_cast<size_t>(f.crPitch)};
        const int type = f.type == H263_I ? 1 : (f.type == H263_B ? 3 : 2);
        // A damaged input with a picture to show says so through InputDamaged only.
        status = DeliverLastFrame(planes, pitches, type, t, out);
    }

    if (haveInput) {
        const uint8_t* pos = s.bits.readPos;
        // Starting from the buffer's beginning makes left the full size, so in advances by 0.
        // Normally, a reader at byte 600 of 1000 leaves 400 and in advances by 600.
        if (leaveInput)
            pos = s.bufferStart;
        const uint8_t* end = s.bufferStart + s.bufferSize;
        uint32_t left = 0;
        if (pos && pos >= s.bufferStart && pos < end)
            left = static_cast<uint32_t>(end - pos);
        in->AdvanceData(in->GetDataSize() - left);
        in->SetTime(-1.0, 0.0);
    }
    UnlockFrames();
    return status;
}

} // namespace UMC
