#pragma once
// The files of one recorded stream and the index reader.
//
// A stream is a pair of files, "%s.%s.index" and "%s.%s.data" of the recording's base name
// and the stream name ("Video", "Mivex", "Quorvin"). All numbers are little-endian, no padding.
//
// Index file: optional header "LUMO" + int32 version (present when the file is at least
// 8 bytes long and starts with "LUMO"; otherwise version 1 and entries from byte 0), then
// 20-byte entries: float64 time (TDateTime), int64 offset of the record in the data file,
// int32 payload size. Trailing bytes that do not fill an entry are ignored.
//
// Data file: "LUMO" + int32 version (never read), then records: float64 time, int32 size,
// payload. Only the index's offsets and sizes count: the payload of an entry starts at
// offset + 12.
//
// Version 1 "Video" payloads are bare JPEG pictures; from version 2 on each payload starts
// with the 12-byte frame header (VideoDataStream.h).
#include <cstdint>
#include <memory>

#include "platform/vcl/AnsiString.h"

constexpr char RecordingMagic[4] = {'L', 'U', 'M', 'O'};
constexpr int IndexHeaderSize = 8;
constexpr int IndexEntrySize = 20;
constexpr int DataHeaderSize = 8;
constexpr int RecordPrefixSize = 12;   // time and size before every payload

AnsiString IndexFileName(const AnsiString& baseName, const AnsiString& streamName);
AnsiString DataFileName(const AnsiString& baseName, const AnsiString& streamName);

struct TIndexEntry {
    double time = 0.0;
    int64_t offset = 0;   // of the record's time field in the data file
    int32_t size = 0;     // payload bytes
};

// Reads entries 50,000 at a time through a cache that survives Close and is reused.
class TIndexFile {
public:
    static constexpr int EntriesPerBlock = 50000;
    static constexpr int CacheBytes = EntriesPerBlock * IndexEntrySize;

    TIndexFile();
    ~TIndexFile();
    TIndexFile(const TIndexFile&) = delete;
    TIndexFile& operator=(const TIndexFile&) = delete;

    void Open(const AnsiString& fileName);
    void Close();
    // Makes the block of entry i current; returns i's index in the block, or -1 when the
    // block could not be read in full (the entries are then unknown, never stale).
    int LoadBlock(int i);
    // 0 / -1 / -1 when i is outside the index or its block could not be read.
    double Time(int i);
    int64_t DataPos(int i);   // offset + 12; -1 also when that sum overflows
    int32_t Size(int i);
    // All three at once; false when i is outside the index or unreadable.
    bool Entry(int i, TIndexEntry& entry);

    bool isOpen = false;
    int count = 0;
    int headerSize = 0;
    int version = 1;
    int64_t FileSize() const { return fileSize_; }

private:
    int handle_ = -1;
    int64_t fileSize_ = 0;
    std::unique_ptr<uint8_t[]> cache_;
    int cachedBlock_ = -1;
};
