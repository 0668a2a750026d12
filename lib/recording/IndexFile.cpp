/*
 * Builds the names of a stream's file pair and reads its index through a one-block cache. Open
 * fixes the header size, version and entry count from the file as it then is, so entries appended
 * later are not seen. Time, DataPos and Size go through Entry, which checks the range and has
 * LoadBlock bring in the block it needs.
 */
#include "lib/recording/IndexFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/vcl/SysUtils.h"

AnsiString IndexFileName(const AnsiString& baseName, const AnsiString& streamName)
{
    return Format("%s.%s.index", baseName.c_str(), streamName.c_str());
}

AnsiString DataFileName(const AnsiString& baseName, const AnsiString& streamName)
{
    return Format("%s.%s.data", baseName.c_str(), streamName.c_str());
}

TIndexFile::TIndexFile() = default;

TIndexFile::~TIndexFile()
{
    Close();
}

void TIndexFile::Open(const AnsiString& fileName)
{
    // Every early return below leaves the reader closed with count 0, so a failed Open shows only
    // in isOpen.
    if (isOpen)
        Close();
    if (!FileExists(fileName))
        return;
    const int h = FileOpenRegular(fileName, 0x40);
    if (h < 0)
        return;
    handle_ = h;
    fileSize_ = std::max<int64_t>(FileSeek(h, 0, 2), 0);
    FileSeek(h, 0, 0);
    uint8_t head[IndexHeaderSize] = {};
    bool headed = false;
    if (fileSize_ >= IndexHeaderSize && FileRead(h, head, IndexHeaderSize) == IndexHeaderSize)
        headed = std::memcmp(head, RecordingMagic, 4) == 0;
    if (headed) {
        std::memcpy(&version, head + 4, 4);
        headerSize = IndexHeaderSize;
    } else {
        version = 1;
        headerSize = 0;
    }
    // Division drops a partial last entry: 73 bytes with a header give (73 - 8) / 20 = 3 entries.
    const int64_t entries = (fileSize_ - headerSize) / IndexEntrySize;
    count = static_cast<int>(std::min<int64_t>(entries, std::numeric_limits<int>::max()));
    isOpen = true;
    if (!cache_)
        cache_.reset(new uint8_t[CacheBytes]);
}

void TIndexFile::Close()
{
    if (handle_ >= 0)
        FileClose(handle_);
    handle_ = -1;
    isOpen = false;
    count = 0;
    // The buffer is kept, so its block number must go, or the next file would be served this one's
    // entries.
    cachedBlock_ = -1;
}

int TIndexFile::LoadBlock(int i)
{
    const int block = i / EntriesPerBlock;
    if (block != cachedBlock_) {
        // The read overwrites the buffer in place; should it fail midway, no block number may
        // still vouch for the mixed bytes.
        cachedBlock_ = -1;
        // Entry 123456 lies in block 2, read from byte 2000008 when there is a header, at index
        // 23456.
        const int64_t offset = int64_t{block} * CacheBytes + headerSize;
        const int64_t length = std::min<int64_t>(CacheBytes, fileSize_ - offset);
        if (length <= 0 || FileSeek(handle_, offset, 0) != offset)
            return -1;
        int64_t got = 0;
        while (got < length) {
            const int r = FileRead(handle_, cache_.get() + got, static_cast<int>(length - got));
            if (r <= 0)
                break;
            got += r;
        }
        if (got < length)
            return -1;   // the file shrank or failed: no entry of this block is known
        cachedBlock_ = block;
    }
    return i - cachedBlock_ * EntriesPerBlock;
}

bool TIndexFile::Entry(int i, TIndexEntry& entry)
{
    if (!isOpen || i < 0 || i >= count)
        return false;
    const int k = LoadBlock(i);
    if (k < 0)
        return false;
    const uint8_t* p = cache_.get() + int64_t{k} * IndexEntrySize;
    // Copied field by field: packed 20-byte entries leave the numbers unaligned, and TIndexEntry
    // may be padded.
    std::memcpy(&entry.time, p, 8);
    std::memcpy(&entry.offset, p + 8, 8);
    std::memcpy(&entry.size, p + 16, 4);
    return true;
}

double TIndexFile::Time(int i)
{
    TIndexEntry e;
    return Entry(i, e) ? e.time : 0.0;
}

int64_t TIndexFile::DataPos(int i)
{
    TIndexEntry e;
    int64_t pos = 0;
    if (!Entry(i, e) || __builtin_add_overflow(e.offset, int64_t{RecordPrefixSize}, &pos))
        return -1;
    return pos;
}

int32_t TIndexFile::Size(int i)
{
    TIndexEntry e;
    return Entry(i, e) ? e.size : -1;
}
