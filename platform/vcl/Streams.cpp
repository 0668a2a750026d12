#include "platform/vcl/Streams.h"

#include <algorithm>
#include <vector>

#include "platform/vcl/SysUtils.h"

void TStream::ReadBuffer(void* buffer, int count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    const int64_t total = count;
    std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)) + 1);
    while (count > 0) {
        const int n = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= n;
    }
    return total;
}

int64_t TStream::GetSize()
{
    const int64_t pos = Seek(0, soFromCurrent);
    const int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

int THandleStream::Read(void* buffer, int count)
{
    const int n = FileRead(handle_, buffer, count);
    return n < 0 ? 0 : n;
}

int THandleStream::Write(const void* buffer, int count)
{
    const int n = FileWrite(handle_, buffer, count);
    return n < 0 ? 0 : n;
}

int64_t THandleStream::Seek(int64_t offset, unsigned short origin)
{
    return FileSeek(handle_, offset, origin);
}

void THandleStream::SetSize(int64_t newSize)
{
    if (!FileTruncate(handle_, newSize))
        throw EStreamError("Stream size error");
    if (GetPosition() > newSize)
        Seek(newSize, soFromBeginning);
}

static int OpenForStream(const AnsiString& fileName, unsigned short mode)
{
    if (mode == fmCreate) {
        const int h = FileCreate(fileName);
        if (h < 0)
            throw EFCreateError(AnsiString::Format("Cannot create file \"%s\"", fileName.c_str()));
        return h;
    }
    const int h = FileOpen(fileName, mode);
    if (h < 0)
        throw EFOpenError(AnsiString::Format("Cannot open file \"%s\"", fileName.c_str()));
    return h;
}

TFileStream::TFileStream(const AnsiString& fileName, unsigned short mode)
    : THandleStream(OpenForStream(fileName, mode)), fileName_(fileName)
{
}

TFileStream::~TFileStream()
{
    if (handle_ >= 0)
        FileClose(handle_);
}
