#pragma once
// A first-in first-out store of variable-sized samples (bytes with two times and a frame
// type) in one ring of allocator memory, under its own mutex. A producer locks room,
// writes one sample and commits it; a consumer looks at the oldest sample and releases
// what it consumed.
#include <cstdint>

#include "umc/core/MediaBuffer.h"

namespace UMC {

class SampleBuffer : public MediaBuffer {
    UMC_DERIVED_CLASS(SampleBuffer, MediaBuffer)
public:
    SampleBuffer();
    ~SampleBuffer() override;

    Status Init(MediaReceiverParams* params) override;
    Status Close() override;
    Status LockInput(MediaData* sample) override;
    Status UnlockInput(MediaData* sample, Status endOfStream = UMC_OK) override;
    Status Stop() override { return UMC_OK; }
    Status Reset() override;
    Status LockOutput(MediaData* sample) override;
    Status UnlockOutput(MediaData* sample) override;
    virtual Status CheckSamples();

    // Bytes every sample's bookkeeping costs beyond its data, and the slack kept free.
    static constexpr int kDescriptorRoom = 168;
    static constexpr int kMinimumSlack = 296;

    int RingSize() const { return ringSize; }
    int FreeBytes() const { return freeBytes; }
    int StoredBytes() const { return storedBytes; }

private:
    struct Descriptor {
        double startTime;
        double endTime;
        int frameType;
        int dataSize;
        int reservedBytes;
        uint8_t* data;
        Descriptor* next;
    };

    int FreeRoom(bool* isTail) const;
    Descriptor* Last() const;
    void Empty();

    OsMutex mutex;
    uint8_t* memory = nullptr;
    MemID memoryId = 0;
    int blockSize = 0;
    uint8_t* ringStart = nullptr;
    int ringSize = 0;
    uint8_t* writePointer = nullptr;
    int freeBytes = 0;
    int minimumRoom = 0;
    uint8_t* readPointer = nullptr;
    int storedBytes = 0;
    Descriptor* firstSample = nullptr;
    bool endOfStream = false;
    bool lastSampleOut = false;
    MediaBufferParams params;
};

} // namespace UMC
