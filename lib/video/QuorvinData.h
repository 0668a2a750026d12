#pragma once
// The object record of the "Quorvin" stream: up to 25 detected objects, each a box in
// fractions of the source picture, outlined in the record colour and turned with the picture.
//
// Record layout (little-endian): int32 count c, then min(c, 25) targets of 28 bytes: uint32 x,
// y, width, height (fractions x 4294967295), int32 type code, two int32 further values.
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/containers/TypedList.h"
#include "lib/video/ProcessData.h"

class TQuorvinTarget {
public:
    static constexpr int32_t RecordSize = 28;
    // Reads one 28-byte target; returns 28.
    int32_t Read(const uint8_t* bytes);
    static uint8_t StyleOf(int32_t typeCode);

    float x = 0, y = 0, width = 0, height = 0;
    uint8_t style = 1;
    int32_t value1 = 0;
    int32_t value2 = 0;
    bool flag = false;
    int32_t colour = 0xFFFFFF;
};

class TQuorvinData : public TProcessData {
public:
    static constexpr int32_t MaxTargets = 25;

    TQuorvinData();
    ~TQuorvinData() override;

    // Takes the whole targets present in the bytes (at most 25). False when the record was
    // shorter than its count promised.
    bool Load(const void* data, int32_t size);

    void Draw(TQelBitmap* picture, int32_t sourceWidth, TRect view, int32_t sourceHeight, int32_t rotation,
              int32_t spare) override;
    bool Save(TDeviceDataStorage* storage, double time) override;
    void Send(TNVPacket* packet) override;
    uint8_t* Data() override { return record.data(); }
    int64_t Size() override { return static_cast<int64_t>(record.size()); }

    struct Box {
        float x, y, width, height;
        int32_t typeCode;
        int32_t further1, further2;
    };
    // Builds a record in the stream's format (the recorder's side, used by tests and tools).
    static std::vector<uint8_t> Compose(const std::vector<Box>& boxes);
    // The same with another count in the header than boxes follow (for damaged records).
    static std::vector<uint8_t> Compose(const std::vector<Box>& boxes, int32_t statedCount);

    int32_t count = 0;
    std::unique_ptr<TTypedList<TQuorvinTarget>> targets;
    std::vector<uint8_t> record;
};
