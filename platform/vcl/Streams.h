#pragma once
// The class library's streams: the abstract TStream and streams over file handles.
#include <cstdint>

#include "platform/vcl/Classes.h"

enum : unsigned short { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream : public TObject {
public:
    // Read/Write move up to count bytes and return how many moved; never throw.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    // Returns the new position, or -1 when the move is not possible.
    virtual int64_t Seek(int64_t offset, unsigned short origin) = 0;

    // The Buffer forms raise EReadError/EWriteError when fewer bytes moved.
    void ReadBuffer(void* buffer, int count);
    void WriteBuffer(const void* buffer, int count);
    int64_t CopyFrom(TStream& source, int64_t count);   // count 0: the whole source

    int64_t GetPosition() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soFromBeginning); }
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize) {}
};

// A stream over an open file handle (from FileOpen/FileCreate); does not own the handle.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : handle_(handle) {}
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int64_t Seek(int64_t offset, unsigned short origin) override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return handle_; }

protected:
    int handle_;
};

enum : unsigned short {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFFFF,
};

// Opens (or with fmCreate creates) the file; raises EFOpenError/EFCreateError on failure.
class TFileStream : public THandleStream {
public:
    TFileStream(const AnsiString& fileName, unsigned short mode);
    ~TFileStream() override;
    const AnsiString& FileName() const { return fileName_; }

private:
    AnsiString fileName_;
};
