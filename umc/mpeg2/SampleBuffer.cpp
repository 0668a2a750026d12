/*
 * Keeps queued samples in one circular block, each sample's data followed by its own Descriptor,
 * and links the descriptors oldest first. A producer calls LockInput, writes at the address it was
 * given, then calls UnlockInput; a consumer calls LockOutput, reads, then calls UnlockOutput,
 * which frees bytes at the old end. Both sides share writePointer, readPointer, freeBytes and the
 * list, so these four calls and Reset hold the mutex. Init has to succeed before samples can pass
 * through. A sample's bytes are never split across the end of the ring.
 */
#include "umc/mpeg2/SampleBuffer.h"

#include <algorithm>
#include <new>

namespace UMC {

namespace {

constexpr uintptr_t kAlign = 128;

uint8_t* AlignUp(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kAlign - 1) & ~(kAlign - 1));
}

int RoundUp(long n) { return static_cast<int>((n + static_cast<long>(kAlign) - 1) & ~static_cast<long>(kAlign - 1)); }

} // namespace

SampleBuffer::SampleBuffer() { OsMutexSetInvalid(&mutex); }

SampleBuffer::~SampleBuffer()
{
    // Close gives back the ring but keeps the mutex for a later Init, so the mutex is destroyed
    // only here.
    Close();
    if (OsMutexIsValid(&mutex))
        OsMutexDestroy(&mutex);
}

Status SampleBuffer::Init(MediaReceiverParams* p)
{
    auto* bp = DynamicCast<MediaBufferParams>(p);
    if (!bp)
        return UMC_ERR_NULL_PTR;
    if (bp->sampleCount == 0 || bp->inputSize == 0 || bp->sampleCount < 0 || bp->inputSize < 0 ||
        bp->outputSize < 0)
        return UMC_ERR_INIT;
    Close();
    const Status st = MediaBuffer::Init(p);
    if (st != UMC_OK)
        return st;
    params.inputSize = bp->inputSize;
    params.sampleCount = bp->sampleCount;
    params.outputSize = bp->outputSize;
    params.allocator = bp->allocator;
    if (!OsMutexIsValid(&mutex) && OsMutexInit(&mutex) != UMC_OK)
        return UMC_ERR_INIT;
    // Room for at least three of the larger sample size: sampleCount 1, inputSize 1000 and
    // outputSize 400 give 3 * (1000 + 168) = 3504 bytes.
    const long long ring =
        static_cast<long long>(std::max(bp->sampleCount, 3)) * (std::max(bp->inputSize, bp->outputSize) + kDescriptorRoom);
    // The limit also lets blockSize, which adds 128 bytes, fit in an int.
    if (ring > (1 << 30))
        return UMC_ERR_ALLOC;
    ringSize = static_cast<int>(ring);
    blockSize = ringSize + static_cast<int>(kAlign);
    if (allocator->Alloc(&memoryId, static_cast<size_t>(blockSize), 1, 16) != UMC_OK)
        return UMC_ERR_ALLOC;
    memory = static_cast<uint8_t*>(allocator->Lock(memoryId));
    if (!memory) {
        allocator->Free(memoryId);
        memoryId = 0;
        return UMC_ERR_ALLOC;
    }
    // Reaching a 128-byte boundary can skip up to 127 bytes, which the extra kAlign bytes in
    // blockSize cover.
    ringStart = AlignUp(memory);
    minimumRoom = bp->inputSize;
    Empty();
    return UMC_OK;
}

void SampleBuffer::Empty()
{
    writePointer = readPointer = ringStart;
    freeBytes = ringSize;
    storedBytes = 0;
    firstSample = nullptr;
}

Status SampleBuffer::Close()
{
    Stop();
    if (memory && allocator) {
        allocator->Unlock(memoryId);
        allocator->Free(memoryId);
    }
    memory = nullptr;
    memoryId = 0;
    blockSize = 0;
    ringStart = nullptr;
    ringSize = 0;
    writePointer = nullptr;
    freeBytes = 0;
    minimumRoom = 0;
    readPointer = nullptr;
    storedBytes = 0;
    firstSample = nullptr;
    endOfStream = false;
    lastSampleOut = false;
    return MediaBuffer::Close();
}

int SampleBuffer::FreeRoom(bool* isTail) const
{
    // Free space starts at writePointer and may wrap. With a ring of 3504, writePointer at 3328
    // and 1328 bytes free, 3328 >= 2176 means the space runs to the end, so only 176 bytes are
    // contiguous.
    const bool tail = writePointer >= ringStart + ringSize - freeBytes;
    if (isTail)
        *isTail = tail;
    return tail ? static_cast<int>(ringStart + ringSize - writePointer) : freeBytes;
}

SampleBuffer::Descriptor* SampleBuffer::Last() const
{
    Descriptor* d = firstSample;
    while (d && d->next)
        d = d->next;
    return d;
}

Status SampleBuffer::LockInput(MediaData* sample)
{
    AutomaticMutex guard(&mutex);
    if (!sample)
        return UMC_ERR_NULL_PTR;
    if (!writePointer)
        return UMC_ERR_NOT_INITIALIZED;
    bool tail = false;
    int room = FreeRoom(&tail);
    while (room < minimumRoom + kMinimumSlack) {
        if (!tail)
            return UMC_ERR_NOT_ENOUGH_BUFFER;
        if (firstSample) {
            // The unused tail is charged to the newest sample, so it becomes free again when that
            // sample is released. Without this freeBytes would lose those bytes for good.
            Last()->reservedBytes += room;
            writePointer = ringStart;
            freeBytes -= room;
            room = FreeRoom(&tail);
            if (tail) // cannot happen after a wrap; keeps the loop finite on a broken state
                return UMC_ERR_NOT_ENOUGH_BUFFER;
        } else {
            // Nothing is stored, so both pointers can go back to the start and the whole ring
            // becomes one piece.
            writePointer = readPointer = ringStart;
            freeBytes = ringSize;
            room = freeBytes;
            if (room < minimumRoom + kMinimumSlack)
                return UMC_ERR_NOT_ENOUGH_BUFFER;
            break;
        }
    }
    sample->SetBuffer(writePointer, static_cast<uint32_t>(room - kDescriptorRoom));
    sample->SetDataSize(0);
    return UMC_OK;
}

Status SampleBuffer::UnlockInput(MediaData* sample, Status eos)
{
    AutomaticMutex guard(&mutex);
    // Recorded before the null check, so a call without a sample still marks the end of the stream
    // although it returns an error.
    if (eos != 0)
        endOfStream = true;
    if (!sample)
        return UMC_ERR_NULL_PTR;
    if (!writePointer)
        return UMC_ERR_NOT_INITIALIZED;
    const int room = FreeRoom(nullptr);
    const long size = static_cast<long>(sample->GetDataSize());
    if (room < minimumRoom)
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    if (room < size + kMinimumSlack)
        return UMC_ERR_FAILED;
    uint8_t* place = AlignUp(writePointer + size);
    // The descriptor sits on the first 128-byte boundary after the data. With 1000 data bytes and
    // a 48-byte descriptor, place is at 1024 and 1072 rounds up to 1152, which keeps writePointer
    // aligned for the next sample.
    const int reserved = RoundUp(static_cast<long>(place + sizeof(Descriptor) - writePointer));
    if (reserved > room)
        return UMC_ERR_FAILED;
    auto* d = new (place) Descriptor{};
    sample->GetTime(d->startTime, d->endTime);
    d->frameType = sample->frameType;
    d->dataSize = static_cast<int>(size);
    d->reservedBytes = reserved;
    d->data = writePointer;
    d->next = nullptr;
    if (Descriptor* last = Last())
        last->next = d;
    else
        firstSample = d;
    writePointer += reserved;
    if (writePointer >= ringStart + ringSize)
        writePointer = ringStart;
    freeBytes -= reserved;
    storedBytes += static_cast<int>(size);
    return UMC_OK;
}

Status SampleBuffer::LockOutput(MediaData* sample)
{
    AutomaticMutex guard(&mutex);
    if (!sample)
        return UMC_ERR_NULL_PTR;
    if (!readPointer)
        return UMC_ERR_NOT_INITIALIZED;
    if (endOfStream) {
        // Once the stream has ended, a second lock without an UnlockOutput in between empties the
        // store and reports the end.
        if (lastSampleOut || !firstSample) {
            Empty();
            return UMC_ERR_END_OF_STREAM;
        }
        lastSampleOut = true;
    }
    if (!firstSample)
        return UMC_ERR_NOT_ENOUGH_DATA;
    const Descriptor* d = firstSample;
    sample->SetBuffer(d->data, static_cast<uint32_t>(d->dataSize));
    sample->SetDataSize(static_cast<uint32_t>(d->dataSize));
    sample->SetTime(d->startTime, d->endTime);
    if (d->frameType >= 0 && d->frameType <= 4)
        sample->frameType = d->frameType;
    return UMC_OK;
}

Status SampleBuffer::UnlockOutput(MediaData* sample)
{
    AutomaticMutex guard(&mutex);
    if (!sample)
        return UMC_ERR_NULL_PTR;
    if (!readPointer)
        return UMC_ERR_NOT_INITIALIZED;
    if (endOfStream)
        lastSampleOut = false;
    Descriptor* d = firstSample;
    if (!d)
        return UMC_ERR_FAILED;
    // The data size the consumer leaves in the sample counts as unread; the rest of the buffer
    // size counts as consumed.
    const long consumed = static_cast<long>(sample->GetBufferSize()) - static_cast<long>(sample->GetDataSize());
    if (consumed < 0 || consumed > d->dataSize)
        return UMC_ERR_FAILED;
    // Nothing was read, so the sample stays first in line. An empty sample goes on and is
    // released, otherwise it would block the queue.
    if (consumed == 0 && d->dataSize != 0)
        return UMC_OK;
    // After a partial read the descriptor shrinks from the front. data and reservedBytes move by
    // the same n, so the end of its reserved space stays put.
    if (consumed < d->dataSize) {
        const int n = static_cast<int>(consumed);
        freeBytes += n;
        readPointer += n;
        d->reservedBytes -= n;
        d->dataSize -= n;
        d->data += n;
        storedBytes -= n;
        d->startTime = sample->GetTime();
        return UMC_OK;
    }
    freeBytes += d->reservedBytes;
    // reservedBytes covers padding, descriptor and any skipped tail, so this lands on the next
    // sample or wraps to the start.
    readPointer = d->data + d->reservedBytes;
    if (readPointer >= ringStart + ringSize)
        readPointer = ringStart + (readPointer - (ringStart + ringSize));
    storedBytes -= d->dataSize;
    firstSample = d->next;
    return UMC_OK;
}

Status SampleBuffer::Reset()
{
    AutomaticMutex guard(&mutex);
    if (ringStart)
        Empty();
    endOfStream = false;
    lastSampleOut = false;
    return UMC_OK;
}

Status SampleBuffer::CheckSamples()
{
    AutomaticMutex guard(&mutex);
    for (const Descriptor* d = firstSample; d; d = d->next) {
    }
    return UMC_OK;
}

} // namespace UMC
