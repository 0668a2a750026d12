#pragma once
// The recording writer.
//
// TDeviceDataOutput writes the index and data file pair of one stream into one block.
// TDeviceDataStorage is the entry point: SaveData takes one record of a named stream, starts a
// new block for the picture stream when the current one is too large or too old, and appends
// the record through the stream's output.
//
// A record's 20-byte index entry is buffered before its data (time, size, payload), and the two
// files are flushed together, the index first: the index on the disk is never behind the data,
// so a disk that fills (the data taking the last free block) or a file size limit can only
// leave entries whose records are not whole, never whole records without their entries.
// Closing after a loss cuts the index back to the records that lie whole in the data file and
// the data file back to the end of the last of them, which needs no space: the pair left is a
// readable recording of the records written whole (where the index takes the last block, none
// of those buffered since the last flush). Space reserved ahead for the index (fallocate) would
// not do: not every file system takes it, and where it is emulated it fills the reserved tail.
// After any failed write the output refuses the rest of its block: its files are damaged at
// that point and anything appended later would sit at offsets the index does not describe. A
// new block starts clean.
#include <cstdint>
#include <functional>
#include <memory>

#include "lib/containers/TypedList.h"
#include "lib/recording/CachedFile.h"
#include "lib/recording/DeviceDataBlockList.h"
#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataInputList.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/SyncObjs.h"

class TDeviceDataOutput {
public:
    static constexpr int DataBufferSize = 1048576;
    // A page: both files are flushed whenever it fills, so that where the index takes the last
    // free page the records lost with it are few.
    static constexpr int IndexBufferSize = 4096;

    TDeviceDataOutput(const AnsiString& streamName, int32_t version);
    ~TDeviceDataOutput();
    TDeviceDataOutput(const TDeviceDataOutput&) = delete;
    TDeviceDataOutput& operator=(const TDeviceDataOutput&) = delete;

    // With another base name: closes the files and forms the new names. False when closing
    // the previous block's files lost data.
    bool SetBaseName(const AnsiString& baseName);
    // Creates the files that are not open; an existing file is never reopened.
    void OpenFiles();
    // Closes (and so flushes) both files; false when anything written was lost.
    bool CloseFiles();
    bool WriteRecord(const void* data, int32_t size, TDateTime time);
    bool WriteDataToFile(TCachedFile* file, const void* bytes, int64_t& counter, int32_t count);
    int64_t DiskUsage() const;

    const AnsiString& StreamName() const { return streamName; }
    const AnsiString& BaseName() const { return baseName; }
    const AnsiString& DataFileName() const { return dataFileName; }
    const AnsiString& IndexFileName() const { return indexFileName; }
    int64_t DataSize() const { return dataSize; }
    int64_t IndexSize() const { return indexSize; }
    int32_t Version() const { return version; }
    bool WriteOk() const { return writeOk; }
    double LastWriteTime() const { return lastWriteTime; }

private:
    AnsiString dataFileName;
    AnsiString indexFileName;
    // The index first: the data file's flushes reach it, up to the data file's end.
    std::unique_ptr<TCachedFile> indexFile;
    std::unique_ptr<TCachedFile> dataFile;
    int64_t dataSize = 0;
    int64_t indexSize = 0;
    int32_t version;
    bool writeOk = true;
    AnsiString streamName;
    AnsiString baseName;
    double lastWriteTime = 0.0;
    bool broken = false;   // a write of this block failed: the rest of the block is refused
};

class TDeviceDataOutputList : public TtsTypedList<TDeviceDataOutput> {
public:
    explicit TDeviceDataOutputList(bool ownsItems = true) : TtsTypedList<TDeviceDataOutput>(ownsItems) {}
    // The first output of that stream name, ignoring case; NULL when there is none.
    TDeviceDataOutput* FindByStream(const AnsiString& streamName);
    TDeviceDataOutput* GetOrAdd(const AnsiString& streamName, int32_t version);

    AnsiString defaultBaseName;
};

// A tagged time span; its times go into the lock information of each new block.
class TVideoTag {
public:
    double startTime = 0.0;
    double endTime = 0.0;
    AnsiString text;
};

using TVideoTagList = TtsTypedList<TVideoTag>;
using TStorageNotify = std::function<void(TObject* sender)>;

class TDeviceDataStorage : public TObject {
public:
    TDeviceDataStorage();
    ~TDeviceDataStorage() override;

    bool SaveData(const AnsiString& streamName, int32_t version, TDateTime time, const void* data,
                  int32_t size, bool allowNewBlock);
    // currentBlock = rootFolder + "yyyy-mm-dd/DVRyyyymmdd-hhnnsszzz"; creates the day folder.
    void MakeBlockName(TDateTime time);
    void UpdateTotals();
    // Flushes and closes the files of every output; false when an output lost data. Files are
    // never reopened, so a stream takes records again only in a new block.
    bool CloseFiles();

    TDeviceDataBlockList* blocks;
    TDeviceDataOutputList* outputs;
    AnsiString currentBlock;
    int64_t blockSize = 0;
    double blockAge = 0.0;
    double blockStartTime = 0.0;

    // Configuration, set by the creator.
    AnsiString rootFolder;   // ends with a path separator
    int64_t maxBlockSize = INT64_MAX;
    int32_t maxBlockMinutes = 0;
    bool savingDisabled = false;
    bool taggingEnabled = false;
    TVideoTagList* tags = nullptr;            // not owned
    TCriticalSection* blockLock = nullptr;    // not owned; an own one serves when unset
    TStorageNotify OnNewBlock;
    TStorageNotify OnWriteError;

private:
    TCriticalSection ownBlockLock_;
    std::unique_ptr<TDeviceDataFrame> frame_;
    std::unique_ptr<TDeviceDataInputList> inputs_;
};
