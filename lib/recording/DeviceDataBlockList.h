#pragma once
// The blocks of a recording storage: each block is one base name under which every stream
// writes its index and data file pair.
#include <cstdint>

#include "lib/containers/TypedList.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/DateTime.h"

class TDeviceDataBlock {
public:
    // Appends "start, end, reason" to the block's ".lockinfo" file (CR LF lines, first line
    // "Version: 1") and marks the block locked.
    void WriteLockInfo(const AnsiString& start, const AnsiString& end, const AnsiString& reason);
    void SetLocked(bool value) { locked = value; }
    AnsiString LockInfoFileName() const { return name + ".lockinfo"; }

    AnsiString name;
    double startTime = 0.0;
    int64_t size = 0;
    bool locked = false;
    int32_t lockCount = 0;
};

class TDeviceDataBlockList : public TtsTypedList<TDeviceDataBlock> {
public:
    explicit TDeviceDataBlockList(bool ownsItems = true) : TtsTypedList<TDeviceDataBlock>(ownsItems) {}
    void AddBlock(const AnsiString& name, int32_t size, TDateTime startTime);
};
