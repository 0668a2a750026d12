#include "lib/recording/DeviceDataStorage.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "lib/recording/FileHandle.h"
#include "lib/recording/IndexFile.h"
#include "lib/recording/ListGuards.h"
#include "lib/recording/LogSinks.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/SysUtils.h"

// The typed lists of these records are part of the program's exported interface.
template class TtsTypedList<TDeviceDataOutput>;
template class TtsTypedList<TDeviceDataStorage>;
// The tag list is made and filled by the storage's holder, never here: only the members that
// the holder and the block writer use exist (no constructor, destructor or virtual table).
template int TtsTypedList<TVideoTag>::Add(TVideoTag*);
template void TtsTypedList<TVideoTag>::Delete(int);
template TVideoTag* TtsTypedList<TVideoTag>::Get(int);
template void TtsTypedList<TVideoTag>::ReadLock();
template void TtsTypedList<TVideoTag>::ReadUnlock();
template void TtsTypedList<TVideoTag>::WriteLock();
template void TtsTypedList<TVideoTag>::WriteUnlock();

namespace {
bool SameText(const AnsiString& a, const AnsiString& b)
{
    return a.LowerCase() == b.LowerCase();
}

int64_t RoundUp64K(int64_t n)
{
    constexpr int64_t step = 65536;
    return n <= 0 ? 0 : (n + step - 1) / step * step;
}

// Where a block's files lost bytes (a full disk or a file size limit met by a flush): cuts the
// index back to the entries whose records lie whole in the data file as it stands on the disk,
// and the data file back to the end of the last of them (to its header where none is left).
// Records are appended in order, so those entries are a prefix of the index, found by
// bisection. Both cuts only shorten the files, so they need no space. Returns the entries
// kept, or -1 when the files could not be cut.
int64_t KeepWholeRecords(const AnsiString& indexName, const AnsiString& dataName)
{
    const TFileHandleGuard data(FileOpen(dataName, fmOpenReadWrite));
    // A data file that cannot be opened holds no record.
    const int64_t dataLength = data.Valid() ? std::max<int64_t>(FileSizeOf(data.Get()), 0) : 0;
    const auto cutData = [&](int64_t end) {
        return !data.Valid() || end >= dataLength || FileTruncate(data.Get(), end);
    };
    const TFileHandleGuard index(FileOpen(indexName, fmOpenReadWrite));
    if (!index.Valid())
        return FileExists(indexName) ? -1 : (cutData(DataHeaderSize) ? 0 : -1);   // an index never made names no record
    const int64_t length = FileSizeOf(index.Get());
    if (length < IndexHeaderSize)
        return cutData(DataHeaderSize) ? 0 : -1;
    const int64_t entries = (length - IndexHeaderSize) / IndexEntrySize;
    // The end of entry i's record in the data file, -1 where the entry cannot be read or its
    // record does not lie whole in the data file.
    const auto recordEnd = [&](int64_t i) -> int64_t {
        uint8_t entry[IndexEntrySize];
        const int64_t at = IndexHeaderSize + i * IndexEntrySize;
        if (FileSeek(index.Get(), at, 0) != at || FileRead(index.Get(), entry, IndexEntrySize) != IndexEntrySize)
            return -1;
        int64_t offset = 0;
        int32_t size = 0;
        std::memcpy(&offset, entry + 8, 8);
        std::memcpy(&size, entry + 16, 4);
        if (offset < 0 || size < 0 || offset > dataLength - RecordPrefixSize - size)
            return -1;
        return offset + RecordPrefixSize + size;
    };
    int64_t keep = 0, beyond = entries;   // entries [0, keep) are whole, [beyond, entries) not
    while (keep < beyond) {
        const int64_t mid = keep + (beyond - keep) / 2;
        if (recordEnd(mid) >= 0)
            keep = mid + 1;
        else
            beyond = mid;
    }
    const int64_t cut = IndexHeaderSize + keep * IndexEntrySize;
    if (cut < length && !FileTruncate(index.Get(), cut))
        return -1;
    const int64_t end = keep > 0 ? recordEnd(keep - 1) : DataHeaderSize;
    return end >= 0 && cutData(end) ? keep : -1;
}
}  // namespace

// --- TDeviceDataOutput ---

TDeviceDataOutput::TDeviceDataOutput(const AnsiString& streamName_, int32_t version_)
    : indexFile(std::make_unique<TCachedFile>()),
      dataFile(std::make_unique<TCachedFile>()),
      version(version_),
      streamName(streamName_)
{
    dataFile->SetBufferSize(DataBufferSize);
    indexFile->SetBufferSize(IndexBufferSize);
    // No data reaches the disk before the entries of its records: a disk that the data fills
    // leaves no whole record without its entry. A closed index (never made) holds nothing back.
    dataFile->SetBeforeFlush([this] { return !indexFile->IsOpen() || indexFile->Flush(); });
}

TDeviceDataOutput::~TDeviceDataOutput()
{
    CloseFiles();
}

bool TDeviceDataOutput::SetBaseName(const AnsiString& newBaseName)
{
    if (newBaseName == baseName)
        return true;
    const bool ok = CloseFiles();
    baseName = newBaseName;
    dataFileName = ::DataFileName(baseName, streamName);
    indexFileName = ::IndexFileName(baseName, streamName);
    return ok;
}

bool TDeviceDataOutput::CloseFiles()
{
    bool ok = true;
    const bool wasOpen = dataFile->IsOpen() || indexFile->IsOpen();
    if (dataFile->IsOpen() && !dataFile->Close())
        ok = false;
    dataSize = 0;
    if (indexFile->IsOpen() && !indexFile->Close())
        ok = false;
    indexSize = 0;
    broken = false;
    if (!ok) {
        WriteLog("TDeviceDataOutput::CloseFiles" + Format(", Error writing data to disk, block %s is incomplete",
                                                          baseName.c_str()));
        // Entries whose records did not reach the data file go, and so do the bytes of a record
        // cut short: an entry only ever points at a complete record.
        if (wasOpen && KeepWholeRecords(indexFileName, dataFileName) < 0)
            WriteLog("TDeviceDataOutput::CloseFiles" + Format(", Could not cut index-file %s back to its data",
                                                              indexFileName.c_str()));
    }
    return ok;
}

void TDeviceDataOutput::OpenFiles()
{
    if (baseName.IsEmpty())
        return;
    auto open = [&](TCachedFile& file, const AnsiString& name, int64_t& counter, const char* what) {
        if (file.IsOpen())
            return;
        if (!FileExists(name) && file.CreateFile(name)) {
            file.Close();
            if (file.Open(name, TCachedFile::ModeWrite)) {
                if (file.Write(RecordingMagic, 4) == -1 || file.Write(&version, 4) == -1)
                    file.Close();
            }
        }
        if (!file.IsOpen() && writeOk)
            WriteLog("TDeviceDataOutput::OpenFiles" + Format(", Could not create %s-file %s", what, name.c_str()));
        counter = DataHeaderSize;
    };
    open(*dataFile, dataFileName, dataSize, "data");
    open(*indexFile, indexFileName, indexSize, "index");
}

bool TDeviceDataOutput::WriteDataToFile(TCachedFile* file, const void* bytes, int64_t& counter, int32_t count)
{
    const int written = file->Write(bytes, static_cast<uint32_t>(count));
    const bool ok = written == count;
    if (!ok && writeOk)
        WriteLog("TDeviceDataOutput::WriteDataToFile" +
                 Format(", Error writing data to disk, only %d of %d bytes written", written, count));
    if (written > 0)
        counter += written;
    return ok;
}

bool TDeviceDataOutput::WriteRecord(const void* data, int32_t size, TDateTime time)
{
    if (!dataFile->IsOpen() || !indexFile->IsOpen())
        OpenFiles();
    bool ok = false;
    if (dataFile->IsOpen() && indexFile->IsOpen() && !broken && size >= 0 && (data || size == 0)) {
        const int64_t offset = dataSize;
        uint8_t prefix[RecordPrefixSize];
        std::memcpy(prefix, &time.Val, 8);
        std::memcpy(prefix + 8, &size, 4);
        uint8_t entry[IndexEntrySize];
        std::memcpy(entry, &time.Val, 8);
        std::memcpy(entry + 8, &offset, 8);
        std::memcpy(entry + 16, &size, 4);
        // The entry first: a flush of the data while the record is written takes it along.
        // The index never flushes alone: where its buffer is full both files go, so that the
        // index is never far ahead of the data either, and a disk that fills while the index
        // is written loses at most the records buffered since the last flush.
        const bool flushed = indexFile->Pending() + IndexEntrySize <= indexFile->BufferSize() ||
                             (indexFile->Flush() && dataFile->Flush());
        if (!flushed && writeOk)
            WriteLog("TDeviceDataOutput::WriteRecord, Error writing data to disk, the buffered records are lost");
        ok = flushed && WriteDataToFile(indexFile.get(), entry, indexSize, IndexEntrySize) &&
             WriteDataToFile(dataFile.get(), prefix, dataSize, RecordPrefixSize) &&
             (size == 0 || WriteDataToFile(dataFile.get(), data, dataSize, size));
        if (ok)
            lastWriteTime = time;
        else
            broken = true;
    }
    writeOk = ok;
    return ok;
}

int64_t TDeviceDataOutput::DiskUsage() const
{
    return RoundUp64K(dataSize) + RoundUp64K(indexSize);
}

// --- TDeviceDataOutputList ---

TDeviceDataOutput* TDeviceDataOutputList::FindByStream(const AnsiString& streamName)
{
    TListReadGuard guard(*this);
    for (int i = 0; i < Count; ++i) {
        TDeviceDataOutput* output = Get(i);
        if (output && SameText(output->StreamName(), streamName))
            return output;
    }
    return nullptr;
}

TDeviceDataOutput* TDeviceDataOutputList::GetOrAdd(const AnsiString& streamName, int32_t version)
{
    TListWriteGuard guard(*this);
    if (TDeviceDataOutput* found = FindByStream(streamName))
        return found;
    auto output = std::make_unique<TDeviceDataOutput>(streamName, version);
    output->SetBaseName(defaultBaseName);
    Add(output.get());
    return output.release();
}

// --- TDeviceDataStorage ---

TDeviceDataStorage::TDeviceDataStorage()
    : blocks(new TDeviceDataBlockList(true)),
      outputs(new TDeviceDataOutputList(true)),
      frame_(std::make_unique<TDeviceDataFrame>()),
      inputs_(std::make_unique<TDeviceDataInputList>(true))
{
}

TDeviceDataStorage::~TDeviceDataStorage()
{
    delete outputs;
    delete blocks;
}

void TDeviceDataStorage::MakeBlockName(TDateTime time)
{
    unsigned short year, month, day, hour, minute, second, ms;
    DecodeDate(time, year, month, day);
    DecodeTime(time, hour, minute, second, ms);
    currentBlock = Format("%s%04d-%.02d-%.02d%cDVR%.04d%.02d%.02d-%.02d%.02d%.02d%.03d", rootFolder.c_str(), year,
                          month, day, PathDelim, year, month, day, hour, minute, second, ms);
    ForceDirectories(ExtractFileDir(currentBlock));
}

void TDeviceDataStorage::UpdateTotals()
{
    blockSize = 0;
    blockAge = 0;
    double newest = 0;
    {
        TListReadGuard guard(*outputs);
        for (int i = 0; i < outputs->Count; ++i) {
            TDeviceDataOutput* output = outputs->Get(i);
            blockSize += output->DiskUsage();
            newest = std::max(newest, output->LastWriteTime());
        }
        TListReadGuard blockGuard(*blocks);
        if (!currentBlock.IsEmpty() && blocks->Count > 0) {
            TDeviceDataBlock* last = blocks->Last();
            if (last->name == currentBlock) {
                last->size = blockSize;
                blockAge = newest - last->startTime;
            }
        }
    }
}

bool TDeviceDataStorage::CloseFiles()
{
    TListWriteGuard guard(*outputs);
    bool ok = true;
    for (int i = 0; i < outputs->Count; ++i)
        ok = outputs->Get(i)->CloseFiles() && ok;
    return ok;
}

bool TDeviceDataStorage::SaveData(const AnsiString& streamName, int32_t version, TDateTime time, const void* data,
                                  int32_t size, bool allowNewBlock)
{
    const bool isVideo = SameText(streamName, "Video");
    if (savingDisabled)
        return false;
    {
        TListReadGuard guard(*outputs);
        if (currentBlock.IsEmpty() && !isVideo)
            return false;   // other streams wait until a picture has started a block
    }
    if (isVideo) {
        UpdateTotals();
        {
            TListReadGuard guard(*blocks);
            if (blocks->Count > 0)
                blocks->Last()->SetLocked(taggingEnabled);
        }
        const bool due = currentBlock.IsEmpty() || blockSize > maxBlockSize ||
                         (maxBlockMinutes > 0 && blockAge > maxBlockMinutes / 1440.0);
        if (due && allowNewBlock) {
            {
                // Writers of other streams read the block name under this lock.
                TListWriteGuard guard(*outputs);
                MakeBlockName(time);
                blockStartTime = time;
            }
            blocks->AddBlock(currentBlock, 0, time);
            {
                std::lock_guard lock(blockLock ? *blockLock : ownBlockLock_);
                TListReadGuard guard(*blocks);
                if (taggingEnabled && blocks->Count > 0 && tags) {
                    TDeviceDataBlock* block = blocks->Last();
                    TListReadGuard tagGuard(*tags);
                    const char* format = "yyyy-mm-dd hh:nn:ss.zzz";
                    for (int i = 0; i < tags->Count; ++i) {
                        const TVideoTag* tag = tags->Get(i);
                        block->WriteLockInfo(FormatDateTime(format, tag->startTime),
                                             FormatDateTime(format, tag->endTime), "TaggingEnabled");
                    }
                }
            }
            if (OnNewBlock)
                OnNewBlock(this);
        }
    }
    bool ok = false;
    bool closedClean = true;
    {
        TListWriteGuard guard(*outputs);
        try {
            TDeviceDataOutput* output = outputs->GetOrAdd(streamName, version);
            if (isVideo || time >= blockStartTime)
                closedClean = output->SetBaseName(currentBlock);
            ok = output->WriteRecord(data, size, time);
        } catch (const Exception& e) {
            ok = false;
            WriteLog(AnsiString("TDeviceDataStorage::SaveData") + " Error: " + e.Message);
        }
    }
    if ((!ok || !closedClean) && OnWriteError)
        OnWriteError(this);
    return ok;
}
