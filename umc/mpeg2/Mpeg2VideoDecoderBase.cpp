/*
 * Turns an MPEG video stream into output pictures, at most one coded picture per GetFrame call.
 * GetFrame copies the input up to the end of the next picture into a padded buffer; DecodeFrame
 * then walks the headers, computes times, decides whether to drop the picture, decodes its slices
 * and passes a finished slot to OutputFrame. A decoded picture may be held back, so framesPending
 * and outputFrameIndex decide whether a call gives a picture or UMC_ERR_NOT_ENOUGH_DATA. Init must
 * succeed first, since header parsing reads its bits through sliceContexts[0].
 */
#include "umc/mpeg2/Mpeg2VideoDecoderBase.h"

#include <cmath>
#include <cstring>
#include <new>

#include "umc/mpeg2/Mpeg2Layers.h"
#include "umc/mpeg2/Mpeg2Vlc.h"
#include "umc/mpeg2/SampleBuffer.h"

namespace UMC {

namespace {

// Bytes up to the end of the first picture in the data: the first picture, sequence,
// GOP or sequence-end start code after the first picture start code. One call decodes at
// most one picture, so only that much is copied, not the rest of a long buffer.
uint32_t PictureExtent(const uint8_t* d, uint32_t n)
{
    bool inPicture = false;
    for (uint32_t i = 0; i + 3 < n;) {
        // A byte above 1 can be no part of the prefix 00 00 01, so none of the three positions
        // that would include it can start a code. For 00 00 05 the scan moves on by 3.
        if (d[i + 2] > 1) {
            i += 3;
        } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            const uint8_t c = d[i + 3];
            // The offset returned is that of the next start code itself, which stays in the
            // caller's input for the next call. The second field of a pair has its own picture
            // start code and so ends the extent too.
            if (inPicture && (c == 0x00 || c == 0xB3 || c == 0xB7 || c == 0xB8))
                return i;
            inPicture = inPicture || c == 0x00;
            i += 4;
        } else {
            ++i;
        }
    }
    return n;
}

} // namespace

MPEG2VideoDecoderBase::MPEG2VideoDecoderBase()
{
    streamInfo.width = 100;
    streamInfo.height = 100;
    streamInfo.frameRate = 0.0;
    streamInfo.streamType = 0;
}

MPEG2VideoDecoderBase::~MPEG2VideoDecoderBase() { Close(); }

// Pointers into the previous copy must not be used after this, because the vector may move.
// dataEnd marks the end of the real data, before the zeros, so length checks do not count the
// padding.
void MPEG2VideoDecoderBase::PointReader(const uint8_t* data, uint32_t size)
{
    inputCopy.resize(static_cast<size_t>(size) + kMpeg2InputPadding);
    if (size)
        std::memcpy(inputCopy.data(), data, size);
    std::memset(inputCopy.data() + size, 0, kMpeg2InputPadding);
    MPEG2SliceContext& c = sliceContexts[0];
    c.dataStart = c.bitPtr = inputCopy.data();
    c.dataEnd = inputCopy.data() + size;
    c.bitOffset = 0;
}

// A level-1 width of 0 asks BuildVlcTable for a single table, enough for macroblock type codes of
// at most 6 bits. The longer codes get 5 bits and a second level.
bool MPEG2VideoDecoderBase::InitVlcTables()
{
    return BuildVlcTable(kMbAddressIncrementCodes, 5, &mbAddressIncrementTable) == 0 &&
           BuildVlcTable(kMbTypeICodes, 0, &mbTypeTable[0]) == 0 &&
           BuildVlcTable(kMbTypePCodes, 0, &mbTypeTable[1]) == 0 &&
           BuildVlcTable(kMbTypeBCodes, 0, &mbTypeTable[2]) == 0 &&
           BuildVlcTable(kCodedBlockPatternCodes, 5, &codedBlockPatternTable) == 0 &&
           BuildVlcTable(kMotionCodeCodes, 5, &motionCodeTable) == 0;
}

void MPEG2VideoDecoderBase::FreeVlcTables()
{
    FreeVlcTable(&mbAddressIncrementTable);
    for (auto& t : mbTypeTable)
        FreeVlcTable(&t);
    FreeVlcTable(&codedBlockPatternTable);
    FreeVlcTable(&motionCodeTable);
}

// Slots 0 and 1 start as the reference pair, and an output index of -1 means that there is no
// picture to show.
void MPEG2VideoDecoderBase::ResetFrameIndices()
{
    olderRefIndex = 0;
    currentFrameIndex = 0;
    newerRefIndex = 1;
    outputFrameIndex = -1;
    refSkipMapIndex = 0;
    bSkipMapIndex = 1;
    spareSkipMapIndex = 2;
    for (int i = 0; i < 2; ++i) {
        frames[i].time = -1.0;
        frames[i].duration = 0.0;
    }
}

Status MPEG2VideoDecoderBase::Init(BaseCodecParams* params)
{
    auto* p = DynamicCast<VideoDecoderParams>(params);
    if (!p)
        return UMC_ERR_INIT;
    MediaData* initial = (p->initialData && p->initialData->GetDataSize()) ? p->initialData : nullptr;
    Status st = BaseCodec::Init(params);
    if (st != UMC_OK)
        return st;
    if (p->flags & 0x100)
        return UMC_ERR_UNSUPPORTED;
    // Reset clears values that belong to the stream headers, so it must not come after the
    // sequence header is read.
    Reset();
    streamInfo = p->streamInfo;
    decoderFlags = p->flags;
    postProcessing = p->postProcessing ? p->postProcessing : ownedPostProcessing;
    if (CreateSliceThreads(p->numThreads) != UMC_OK)
        return UMC_ERR_ALLOC;
    if (!InitVlcTables())
        return UMC_ERR_INIT;
    // PointReader writes to sliceContexts[0], so the contexts must exist by this point.
    if (initial) {
        PointReader(initial->GetData(), initial->GetDataSize());
        MPEG2SliceContext& c = sliceContexts[0];
        if (FindSequenceHeader(*this, c) != UMC_OK)
            return UMC_ERR_SYNC;
        if (DecodeSequenceHeader(*this, &c) != UMC_OK)
            return UMC_ERR_INVALID_STREAM;
        // A header that ends inside a byte uses up that byte, and reading may have run into the
        // padding, so the position is rounded up and then capped at dataEnd.
        const uint8_t* pos = c.bitPtr + ((c.bitOffset + 7) >> 3);
        if (pos > c.dataEnd)
            pos = c.dataEnd;
        initial->AdvanceData(pos - c.dataStart);
    } else if (DecodeSequenceHeader(*this, nullptr) != UMC_OK) {
        return UMC_ERR_INVALID_PARAMS;
    }
    userDataSample.SetBuffer(nullptr, 0);
    delete sampleBuffer; // a second Init on an open decoder replaces it
    sampleBuffer = new (std::nothrow) SampleBuffer();
    // Failing to get a sample buffer does not fail Init: the pointer stays null and GetUserData
    // reports UMC_ERR_NOT_INITIALIZED.
    if (sampleBuffer) {
        MediaBufferParams bp;
        bp.inputSize = 1024;
        bp.sampleCount = 20;
        bp.outputSize = 1024;
        bp.allocator = allocator;
        if (sampleBuffer->Init(&bp) != UMC_OK) {
            sampleBuffer->Close();
            delete sampleBuffer;
            sampleBuffer = nullptr;
        }
    }
    decodedPictureCount = 0;
    nextTime = 0.0;
    pendingSkips = 0;
    skippedFrameCount = 0;
    skipToggle = 0;
    ResetFrameIndices();
    picturesSinceGop = -1;
    return UMC_OK;
}

// Input with data is advanced by what DecodeFrame consumed, after an error as well, so the caller
// can pass the same object again. A null or empty input asks for the held picture instead.
Status MPEG2VideoDecoderBase::GetFrame(MediaData* in, MediaData* outData)
{
    auto* out = DynamicCast<VideoData>(outData);
    if (sliceContexts.empty())
        return UMC_ERR_NOT_INITIALIZED;
    if (in && in->GetData() && in->GetDataSize() > 0) {
        if (!out)
            return UMC_ERR_NULL_PTR;
        const uint32_t extent = PictureExtent(in->GetData(), in->GetDataSize());
        PointReader(in->GetData(), extent);
        const Status st = DecodeFrame(out, in->GetTime());
        const MPEG2SliceContext& c = sliceContexts[0];
        const uint8_t* pos = c.bitPtr + ((c.bitOffset + 7) >> 3);
        const uint8_t* end = inputCopy.data() + extent;
        if (pos > end)
            pos = end;
        in->AdvanceData(pos - inputCopy.data());
        return st;
    }
    if (!out)
        return UMC_ERR_NULL_PTR;
    if (framesPending <= 0)
        return UMC_ERR_NOT_ENOUGH_DATA;
    // The time is worked out before outputFrameIndex changes, because ComputeTimes still reads the
    // old index.
    const double t = HeldPictureTime();
    --framesPending;
    outputFrameIndex = newerRefIndex;
    return OutputFrame(newerRefIndex, out, t);
}

// UMC_ERR_NOT_ENOUGH_DATA is a normal result here: besides a lack of input it covers a dropped
// picture and a decoded one that is not yet due for output.
Status MPEG2VideoDecoderBase::DecodeFrame(VideoData* out, double inputTime)
{
    MPEG2SliceContext& c = sliceContexts[0];
    if (!sequenceHeaderSeen) {
        if (FindSequenceHeader(*this, c) != UMC_OK)
            return UMC_ERR_NOT_ENOUGH_DATA;
        const Status st = DecodeSequenceHeader(*this, &c);
        if (st != UMC_OK)
            return st;
    }
    for (;;) {
        const uint8_t* before = c.bitPtr;
        const int code = FindNextStartCode(c);
        // The search began at before. If that is past the start of the data, headers were already
        // consumed and more input is needed; otherwise no start code was found at all.
        if (code < 0)
            return before > c.dataStart ? UMC_ERR_NOT_ENOUGH_DATA : UMC_ERR_SYNC;
        // Seven bytes are the 4-byte start code and the three bytes that hold the picture size.
        if (code == 0x1B3 && framesPending > 0 && c.dataEnd - c.bitPtr >= 7) {
            // A new picture size ends the old sequence: the held picture goes out first and
            // the header is read again by the next call.
            const uint8_t* h = c.bitPtr + 4;
            // Width and height take 12 bits each: bytes 2D 01 E0 give 0x2D0 = 720 and 0x1E0 = 480.
            // Higher size bits come in the sequence extension, so only the low 12 bits of the
            // stored size are compared.
            const int w = (h[0] << 4) | (h[1] >> 4);
            const int hgt = ((h[1] & 15) << 8) | h[2];
            if (w != (streamInfo.width & 0xFFF) || hgt != (streamInfo.height & 0xFFF)) {
                const double t = HeldPictureTime();
                --framesPending;
                outputFrameIndex = newerRefIndex;
                const Status st = OutputFrame(newerRefIndex, out, t);
                outputFrameIndex = -1;
                return st;
            }
        }
        SkipBits(c, 32);
        if (code == 0x100)
            break;
        if (code == 0x1B7)
            continue;
        // Only a lack of data ends the walk. After any other error the loop goes on to the next
        // start code.
        const Status st = DecodeHeader(*this, code, c);
        if (st == UMC_ERR_NOT_ENOUGH_DATA)
            return st;
    }
    // The picture header assigns the frame slots; a picture that is then dropped must not
    // leave the references rotated (the held picture would be lost and an undecoded slot
    // handed out in its place).
    const int slots[10] = {olderRefIndex, currentFrameIndex, newerRefIndex, outputFrameIndex, refSkipMapIndex,
                           bSkipMapIndex, spareSkipMapIndex, previousSkipMapIndex, currentSkipMapIndex,
                           bPictureRun};
    const int slotTypes[3] = {frames[0].pictureType, frames[1].pictureType, frames[2].pictureType};
    const double slotTimes[3] = {frames[0].time, frames[1].time, frames[2].time};
    const Status header = DecodeHeader(*this, 0x100, c);
    if (header != UMC_OK)
        return header;
    // This may move nextTime, which is not among the values restored below, so a dropped picture
    // can still advance the running clock.
    const double outputTime = ComputeTimes(inputTime);
    if (SkipPicture()) {
        olderRefIndex = slots[0];
        currentFrameIndex = slots[1];
        newerRefIndex = slots[2];
        outputFrameIndex = slots[3];
        refSkipMapIndex = slots[4];
        bSkipMapIndex = slots[5];
        spareSkipMapIndex = slots[6];
        previousSkipMapIndex = slots[7];
        currentSkipMapIndex = slots[8];
        bPictureRun = slots[9];
        for (int i = 0; i < 3; ++i) {
            frames[i].pictureType = slotTypes[i];
            frames[i].time = slotTimes[i];
        }
        return UMC_ERR_NOT_ENOUGH_DATA;
    }
    MPEG2FrameSlot& slot = frames[currentFrameIndex];
    // A second field keeps the mark left by the first, so damage in either one marks the whole
    // frame.
    if (pic.picture_structure == FRAME_PICTURE || !secondField)
        slot.isCorrupted = 0;
    if (LockFrames() != UMC_OK) {
        slot.isCorrupted = 1;
        return UMC_ERR_NOT_INITIALIZED;
    }
    const int damaged = DecodeSlices(*this);
    UnlockFrames();
    if (damaged)
        slot.isCorrupted = 1;
    // A field picture that leaves here is not added to framesPending, which counts frames and not
    // fields.
    if (pic.picture_structure != FRAME_PICTURE && secondField)
        return UMC_ERR_NOT_ENOUGH_DATA;
    // A first picture with nothing to output leaves the count at 1. A later picture that puts one
    // out adds 1 and takes 1 off, so the held picture stays counted until it is drained.
    ++framesPending;
    if (outputFrameIndex < 0)
        return UMC_ERR_NOT_ENOUGH_DATA;
    --framesPending;
    return OutputFrame(outputFrameIndex, out, outputTime);
}

// Returns true when the picture must be dropped before its slices are decoded, either because its
// references are missing or because skipping was asked for. Only the second kind is added to
// skippedFrameCount.
bool MPEG2VideoDecoderBase::SkipPicture()
{
    const int t = pic.picture_coding_type;
    if (pic.picture_structure == FRAME_PICTURE || !secondField) {
        ++picturesSinceGop;
        if (t == I_PICTURE) {
            skipToggle = 0;
            if (intraSeen)
                referenceReady = 1;
            intraSeen = 1;
        }
        if ((t == P_PICTURE || t == B_PICTURE) && !intraSeen)
            return true;
        if (t == P_PICTURE) {
            skipToggle = 0;
            referenceReady = 1;
        }
        // With a single reference decoded, a B picture is kept only if its GOP is closed and the
        // link is not broken. Otherwise it would predict from a picture that was not decoded.
        if (t == B_PICTURE && !referenceReady && (closed_gop == 0 || broken_link))
            return true;
    }
    const bool candidate = (t == B_PICTURE && pendingSkips > 0) || !referenceReady ||
                           (t == B_PICTURE && skipBPictures) || (t == P_PICTURE && skipPPictures);
    if (!candidate)
        return false;
    const bool trick = (t == B_PICTURE && skipBPictures) || (t == P_PICTURE && skipPPictures);
    // Pending skips take alternate B pictures, to spread the gaps. With pendingSkips 2 and four B
    // pictures in a row, the first and third are dropped and the second and fourth kept. The skip
    // modes from SetParams bypass this and drop each picture of their types.
    if (skipToggle && referenceReady && !trick) {
        skipToggle = 0;
        return false;
    }
    if (pendingSkips > 0)
        --pendingSkips;
    if (referenceReady) {
        ++skippedFrameCount;
        skipToggle = 1;
        return true;
    }
    return false;
}

double MPEG2VideoDecoderBase::HeldPictureTime()
{
    // The held reference keeps its own input's time stamp; the running time only stands in
    // for one that came without.
    const double own = frames[newerRefIndex].time;
    // The slot's own time is read first, because ComputeTimes may overwrite the time of the
    // current slot.
    const double running = ComputeTimes(own);
    return own >= 0.0 ? own : running;
}

// Stores time and duration in the current slot, moves the running clock nextTime, and returns the
// time for the slot in outputFrameIndex, or -1.0 when there is none.
double MPEG2VideoDecoderBase::ComputeTimes(double inputTime)
{
    MPEG2FrameSlot& cur = frames[currentFrameIndex];
    double period = framePeriod;
    // A repeated field makes an interlaced frame last three fields, so a framePeriod of 0.04
    // becomes 0.06. In a progressive sequence the whole frame is shown two or three times instead.
    if (pic.repeat_first_field)
        period = progressive_sequence ? framePeriod * (pic.top_field_first ? 3 : 2) : 1.5 * framePeriod;
    cur.duration = period;
    const bool reorder = (decoderFlags & FLAG_VDEC_REORDER) != 0;
    const bool isB = pic.picture_coding_type == B_PICTURE;
    // For a picture in slot 0 or 1 this is the other slot of the pair, whose picture is the one
    // going out when a new reference arrives.
    const int other = currentFrameIndex < 2 ? 1 - currentFrameIndex : olderRefIndex;
    if (pic.picture_structure == FRAME_PICTURE || !secondField) {
        cur.time = inputTime;
        // A stamp of 0 or less is stored in the slot but does not set the clock. For a non-B
        // picture the stamp is shifted by its distance from display order: temporal_reference 3
        // with picturesSinceGop 1 puts nextTime two periods before inputTime.
        if (inputTime > 0.0) {
            if (isB)
                nextTime = inputTime;
            else if (!reorder || framesPending == 0)
                nextTime = inputTime - (pic.temporal_reference - picturesSinceGop) * framePeriod;
        }
        if (outputFrameIndex >= 0 && !isB && frames[other].time >= 0.0)
            nextTime = frames[other].time;
    }
    // The output slot's own stamp wins; the running clock fills in only where that stamp is
    // negative.
    double result;
    if (outputFrameIndex < 0)
        result = -1.0;
    else if (frames[outputFrameIndex].time >= 0.0)
        result = frames[outputFrameIndex].time;
    else if (isB || reorder)
        result = nextTime;
    else
        result = nextTime + (pic.temporal_reference - picturesSinceGop) * framePeriod;
    // The clock moves once per complete frame, by the duration of the picture going out: the B
    // picture itself, or the other reference. A playbackRate of zero or below runs it backwards.
    if (pic.picture_structure == FRAME_PICTURE || secondField) {
        const double s = playbackRate > 0.0 ? 1.0 : -1.0;
        if (isB)
            nextTime += s * cur.duration;
        else if (outputFrameIndex >= 0)
            nextTime += s * frames[other].duration;
    }
    return result;
}

Status MPEG2VideoDecoderBase::OutputFrame(int slotIndex, VideoData* out, double time)
{
    if (!out)
        return UMC_ERR_NULL_PTR;
    if (slotIndex < 0 || slotIndex > 2)
        return UMC_ERR_FAILED;
    MPEG2FrameSlot& slot = frames[slotIndex];
    // lastFrame only describes a picture and borrows the slot's planes, so it is set up again just
    // when the stream's size or format changes.
    if (lastFrame.colorFormat != streamInfo.colorFormat || lastFrame.width != streamInfo.width ||
        lastFrame.height != streamInfo.height || lastFrame.planeCount == 0) {
        const Status st = lastFrame.Init(streamInfo.width, streamInfo.height,
                                         static_cast<ColorFormat>(streamInfo.colorFormat), 0);
        if (st != UMC_OK)
            return st;
    }
    if (slot.pictureType >= 0 && slot.pictureType <= 4)
        lastFrame.frameType = slot.pictureType;
    lastFrame.SetTime(time, 0.0);
    lastFrame.colourSignal = colourSignal;
    lastFrame.SetPlanePitch(lumaPitch, 0);
    lastFrame.SetPlanePitch(chromaPitch, 1);
    lastFrame.SetPlanePitch(chromaPitch, 2);
    // For field pictures the order follows from the field decoded last: if that was the bottom
    // field, the top one came first.
    int structure;
    if (progressive_sequence || pic.progressive_frame)
        structure = PS_FRAME;
    else if (pic.picture_structure == FRAME_PICTURE)
        structure = pic.top_field_first ? PS_TOP_FIELD_FIRST : PS_BOTTOM_FIELD_FIRST;
    else
        structure = pic.picture_structure == BOTTOM_FIELD ? PS_TOP_FIELD_FIRST : PS_BOTTOM_FIELD_FIRST;
    lastFrame.SetPictureStructure(structure);
    if (!PostProcessingInUse())
        return UMC_ERR_ALLOC;
    const Status lock = LockFrames();
    if (lock != UMC_OK)
        return lock;
    // The plane pointers are read after LockFrames and used before UnlockFrames, so
    // post-processing has to finish with them inside this call.
    for (int i = 0; i < 3; ++i)
        lastFrame.SetPlanePointer(slot.planes[i], i);
    const Status st = postProcessing->GetFrame(&lastFrame, out);
    // The caller learns of damage through spare; the status reports only the post-processing
    // result.
    out->spare = slot.isCorrupted;
    UnlockFrames();
    return st;
}

Status MPEG2VideoDecoderBase::GetLastFrame(VideoData* out, BaseCodec* post)
{
    // There is nothing to repeat before the first output, or after a size change has set the index
    // back to -1.
    if (outputFrameIndex < 0)
        return UMC_ERR_NOT_ENOUGH_DATA;
    const Status lock = LockFrames();
    if (lock != UMC_OK)
        return lock;
    for (int i = 0; i < 3; ++i)
        lastFrame.SetPlanePointer(frames[outputFrameIndex].planes[i], i);
    const Status st = VideoDecoder::GetLastFrame(out, post);
    UnlockFrames();
    return st;
}

Status MPEG2VideoDecoderBase::GetUserData(MediaData* out)
{
    if (!out)
        return UMC_ERR_NULL_PTR;
    if (!sampleBuffer)
        return UMC_ERR_NOT_INITIALIZED;
    // The sample handed out by the previous call is released here, so its data must not be used
    // once GetUserData is called again.
    if (userDataSample.GetBuffer()) {
        sampleBuffer->UnlockOutput(&userDataSample);
        userDataSample.SetBuffer(nullptr, 0);
    }
    const Status st = sampleBuffer->LockOutput(&userDataSample);
    if (st != UMC_OK)
        return st;
    *out = userDataSample;
    userDataSample.SetDataSize(0);
    return UMC_OK;
}

// Keeps the threads, code tables, frame memory and sequenceHeaderSeen, so decoding can go on
// without another Init. Pictures still held are given up, as framesPending returns to 0.
Status MPEG2VideoDecoderBase::Reset()
{
    intraSeen = referenceReady = skipToggle = 0;
    broken_link = closed_gop = gopTimePictures = gopTimeSeconds = 0;
    nextTime = 0.0;
    frame_rate_extension_d = frame_rate_extension_n = 0;
    pic.intra_vlc_format = 0;
    framesPending = 0;
    skipBPictures = skipPPictures = false;
    secondField = 0;
    pic.dcShift = 3;
    ResetFrameIndices();
    for (auto& f : frames)
        f.isCorrupted = 1;
    if (sampleBuffer) {
        userDataSample.SetBuffer(nullptr, 0);
        sampleBuffer->Reset();
    }
    return UMC_OK;
}

// Can be called repeatedly, and the destructor relies on that: what is freed is also set to null
// or emptied. BaseCodec::Close comes last because the frame memory is returned through allocator.
Status MPEG2VideoDecoderBase::Close()
{
    sliceContexts.clear();
    if (frameMemoryId && allocator) {
        allocator->Free(frameMemoryId);
    }
    frameMemoryId = 0;
    frameMemory = nullptr;
    for (auto& f : frames) {
        for (auto& plane : f.planes)
            plane = nullptr;
        f.skipMap = nullptr;
    }
    allocatedWidth = allocatedHeight = layoutWidth = layoutHeight = 0;
    allocatedFormat = layoutFormat = -1;
    FreeVlcTables();
    playbackRate = 1.0;
    DestroySliceThreads();
    if (sampleBuffer) {
        userDataSample.SetBuffer(nullptr, 0);
        delete sampleBuffer;
        sampleBuffer = nullptr;
    }
    inputCopy.clear();
    inputCopy.shrink_to_fit();
    return BaseCodec::Close();
}

Status MPEG2VideoDecoderBase::SetParams(BaseCodecParams* params)
{
    auto* p = DynamicCast<VideoDecoderParams>(params);
    if (!p)
        return UMC_ERR_NULL_PTR;
    // Selector 3 drops B pictures and 5 drops B and P pictures. Any other value turns both modes
    // off, including 7, which also sets the playback rate.
    skipBPictures = p->selector == 3 || p->selector == 5;
    skipPPictures = p->selector == 5;
    if (p->selector == 7)
        playbackRate = p->rate;
    return UMC_OK;
}

Status MPEG2VideoDecoderBase::GetInfo(BaseCodecParams* params)
{
    if (!params)
        return UMC_ERR_NULL_PTR;
    params->profile = profile;
    params->level = level;
    if (auto* p = DynamicCast<VideoDecoderParams>(params)) {
        p->streamInfo = streamInfo;
        p->flags = decoderFlags;
        // An allocator owned by the decoder is reported as null, so the caller cannot take it for
        // one of its own.
        p->allocator = ownsAllocator ? nullptr : allocator;
        p->postProcessing = postProcessing;
        p->numThreads = threadCount;
    }
    return UMC_OK;
}

Status MPEG2VideoDecoderBase::SkipFrames(int count)
{
    if (count > 0) {
        pendingSkips += count;
        return UMC_OK;
    }
    const double rate = streamInfo.frameRate > 0.0 ? streamInfo.frameRate : 30.0;
    // Zero or a negative count withdraws pending skips. Results up to 3 become 1, so a count of
    // -2, and even 0, takes back one skip; the total stops at 0.
    int n = static_cast<int>((-static_cast<double>(count) / rate) * rate);
    if (n <= 3)
        n = 1;
    if (pendingSkips > 0)
        pendingSkips = pendingSkips > n ? pendingSkips - n : 0;
    return UMC_OK;
}

// Withdraws about ten skips, not the whole backlog: 25 pending would leave about 15.
Status MPEG2VideoDecoderBase::ResetSkipping() { return SkipFrames(-10); }

} // namespace UMC
