#pragma once
// Compressed data travelling into a decoder: a byte buffer with a moving data window,
// start and end times and a frame type.
#include <cstddef>
#include <cstdint>

#include "umc/core/ClassIdentity.h"
#include "umc/core/Status.h"

namespace UMC {

class MediaData {
    UMC_ROOT_CLASS(MediaData)
public:
    explicit MediaData(uint32_t size = 0);
    MediaData(const MediaData&) = delete;
    virtual ~MediaData();

    virtual Status Close();
    virtual Status Alloc(uint32_t size);
    virtual uint8_t* GetBuffer() const { return buffer; }
    virtual uint8_t* GetData() const { return data; }
    virtual uint32_t GetBufferSize() const { return bufferSize; }
    virtual uint32_t GetDataSize() const { return dataSize; }
    virtual Status SetBuffer(uint8_t* pointer, uint32_t size);
    virtual Status SetDataSize(uint32_t size);
    virtual Status AdvanceData(int64_t n);
    virtual double GetTime() const { return startTime; }
    virtual Status GetTime(double& start, double& end) const;
    virtual Status SetTime(double start, double end = 0.0);
    virtual Status Reset();
    virtual Status TransferDataTo(MediaData* target);

    // Copies the description and shares the buffer without owning it.
    MediaData& operator=(const MediaData& other);

    double startTime = -1.0;
    double endTime = 0.0;
    uint32_t bufferSize = 0;
    uint32_t dataSize = 0;
    uint8_t* buffer = nullptr;
    uint8_t* data = nullptr;
    int frameType = 0;
    // Copied wherever the frame type is; decoders report a corrupted picture here.
    int spare = 0;
    int ownsBuffer = 0;
};

} // namespace UMC
