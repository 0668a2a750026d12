/*
 * Keeps a byte buffer and a window of valid bytes inside it, starting at data and dataSize bytes
 * long. Transfers append at the end of the target's window and advance the start of the source's.
 * The ownsBuffer flag decides whether Close frees the memory, so a buffer set from outside or
 * shared by assignment must outlive its use here.
 */
#include "umc/core/MediaData.h"

#include <cstring>
#include <new>

namespace UMC {

MediaData::MediaData(uint32_t size)
{
    // A failed allocation shows only as a null buffer with size 0.
    if (size > 0) {
        buffer = new (std::nothrow) uint8_t[size];
        if (buffer) {
            data = buffer;
            bufferSize = size;
            ownsBuffer = 1;
        }
    }
}

MediaData::~MediaData()
{
    MediaData::Close();
}

Status MediaData::Close()
{
    if (ownsBuffer)
        delete[] buffer;
    buffer = nullptr;
    data = nullptr;
    bufferSize = 0;
    dataSize = 0;
    frameType = 0;
    ownsBuffer = 0;
    return UMC_OK;
}

Status MediaData::Alloc(uint32_t size)
{
    Close();
    if (size == 0)
        return UMC_OK;
    buffer = new (std::nothrow) uint8_t[size];
    if (!buffer)
        return UMC_ERR_ALLOC;
    data = buffer;
    bufferSize = size;
    ownsBuffer = 1;
    return UMC_OK;
}

Status MediaData::SetBuffer(uint8_t* pointer, uint32_t size)
{
    MediaData::Close();
    buffer = data = pointer;
    bufferSize = size;
    dataSize = 0;
    return UMC_OK;
}

Status MediaData::SetDataSize(uint32_t size)
{
    if (!buffer)
        return UMC_ERR_NULL_PTR;
    // Room counts from data, not from buffer: with bufferSize 100 and data 30 bytes in, at most 70
    // is accepted.
    const size_t room = bufferSize - static_cast<size_t>(data - buffer);
    if (size > room)
        return UMC_ERR_FAILED;
    dataSize = size;
    return UMC_OK;
}

Status MediaData::AdvanceData(int64_t n)
{
    // A negative n moves the window's start back and lengthens it: at offset 30 with 50 bytes, n =
    // -10 gives offset 20 and 60 bytes.
    if (n >= 0) {
        if (static_cast<uint64_t>(n) > dataSize)
            return UMC_ERR_FAILED;
    } else if (-n > data - buffer) {
        return UMC_ERR_FAILED;
    }
    data += n;
    dataSize = static_cast<uint32_t>(static_cast<int64_t>(dataSize) - n);
    return UMC_OK;
}

Status MediaData::GetTime(double& start, double& end) const
{
    start = startTime;
    end = endTime;
    return UMC_OK;
}

Status MediaData::SetTime(double start, double end)
{
    startTime = start;
    endTime = end;
    return UMC_OK;
}

Status MediaData::Reset()
{
    data = buffer;
    dataSize = 0;
    startTime = endTime = -1.0;
    frameType = 0;
    spare = 0;
    return UMC_OK;
}

Status MediaData::TransferDataTo(MediaData* target)
{
    if (!target)
        return UMC_ERR_NULL_PTR;
    size_t room = 0;
    if (target->buffer) {
        const uint8_t* end = target->buffer + target->bufferSize;
        const uint8_t* dataEnd = target->data + target->dataSize;
        room = end > dataEnd ? static_cast<size_t>(end - dataEnd) : 0;
    }
    // Takes what fits: with 100 bytes here and room for 60, 60 move and 40 stay for a later call.
    const uint32_t n = static_cast<uint32_t>(dataSize < room ? dataSize : room);
    if (n > 0) {
        // Assignment can make both objects share one buffer, so the ranges may overlap.
        std::memmove(target->data + target->dataSize, data, n);
        target->dataSize += n;
        AdvanceData(n);
    }
    target->startTime = startTime;
    target->endTime = endTime;
    target->frameType = frameType;
    target->spare = spare;
    return UMC_OK;
}

MediaData& MediaData::operator=(const MediaData& other)
{
    // Without this test, Close would free the object's own buffer before its fields are copied.
    if (this == &other)
        return *this;
    MediaData::Close();
    startTime = other.startTime;
    endTime = other.endTime;
    bufferSize = other.bufferSize;
    dataSize = other.dataSize;
    frameType = other.frameType;
    spare = other.spare;
    buffer = other.buffer;
    data = other.data;
    ownsBuffer = 0;
    return *this;
}

} // namespace UMC
