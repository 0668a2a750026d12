/*
 * Keeps a picture record as a 12-byte header followed by its data in the one block of the base
 * class, and shows either all of it (raw) or the data alone. Sizes, positions and Memory() are
 * given in the current view, while Read, Write and the header methods work on raw positions
 * whichever view is on. The header fields and the header bytes are separate copies: SetRaw(true)
 * writes the fields into the block, SetRaw(false) reads them back.
 */
#include "lib/recording/VideoDataStream.h"

#include <algorithm>
#include <cstring>

#include "lib/recording/FileHandle.h"
#include "platform/vcl/SysUtils.h"

TVideoDataStream::TVideoDataStream()
{
    headerSize_ = 2 + 2 + 8;
    // The position starts behind a header that is not there yet, so a first write of 100 bytes
    // makes a raw size of 112 and leaves the first 12 bytes for WriteHeader.
    SetRawPosition(headerSize_);
}

// Both ways the raw position ends just behind the header if the block holds a whole one, so a
// caller wanting the header bytes must go back to 0.
void TVideoDataStream::SetRaw(bool on)
{
    raw_ = on;
    if (on)
        WriteHeader();
    else
        ReadHeader();
}

int TVideoDataStream::ReadHeader()
{
    TQelMemoryStream::SetPosition(0);
    if (RawSize() < headerSize_) {
        frameType = InvalidFrameType;
        flags = 0;
        time = 0.0;
        rotation = 0;
        keyFrame = doubleFields = doubleLines = false;
        headerValid_ = false;
        TQelMemoryStream::SetPosition(headerSize_);
        // Matches the other return, the number of bytes of the time that were there: a block of 9
        // bytes gives 5, a whole header 8.
        return static_cast<int>(std::max<int64_t>(RawSize() - 4, 0));
    }
    int16_t type = 0;
    ReadInt16(&type);
    frameType = static_cast<uint8_t>(type & 0xFF);
    int16_t f = 0;
    ReadInt16(&f);
    flags = static_cast<uint16_t>(f);
    const int got = ReadDouble(&time);
    // Where several rotation bits are set, the smallest angle wins.
    rotation = (flags & vfRotate90) ? 90 : (flags & vfRotate180) ? 180 : (flags & vfRotate270) ? 270 : 0;
    keyFrame = flags & vfKeyFrame;
    doubleFields = flags & vfDoubleFields;
    doubleLines = flags & vfDoubleLines;
    headerValid_ = true;
    return got;
}

void TVideoDataStream::WriteHeader()
{
    uint16_t f = 0;
    switch (rotation) {
    case 90: f = vfRotate90; break;
    case 180: f = vfRotate180; break;
    case 270: f = vfRotate270; break;
    default: break;
    }
    if (keyFrame)
        f |= vfKeyFrame;
    if (doubleFields)
        f |= vfDoubleFields;
    if (doubleLines)
        f |= vfDoubleLines;
    // Rebuilt from the fields alone: bits read earlier that no field stands for are dropped, and a
    // rotation other than 90, 180 or 270 is stored as none.
    flags = f;
    TQelMemoryStream::SetPosition(0);
    // The type is sign-extended to 16 bits, so 200 is stored as 0xFFC8; ReadHeader takes the low
    // byte and gets 200 again.
    WriteInt16(static_cast<int16_t>(static_cast<int8_t>(frameType)));
    WriteInt16(static_cast<int16_t>(flags));
    WriteDouble(time);
}

int TVideoDataStream::Read(void* buffer, int count)
{
    const int64_t available = RawSize() - RawPosition();
    if (count <= 0 || available <= 0)
        return 0;
    const int64_t n = std::min<int64_t>(count, available);
    std::memcpy(buffer, Block() + RawPosition(), static_cast<size_t>(n));
    SetRawPosition(RawPosition() + n);
    return static_cast<int>(n);
}

int TVideoDataStream::Write(const void* buffer, int count)
{
    if (count <= 0)
        return 0;
    const int64_t end = RawPosition() + count;
    // The base method is named because end already counts the header; this class's SetSize would
    // add it a second time outside raw mode.
    if (end > RawSize())
        TQelMemoryStream::SetSize(end);
    std::memcpy(Block() + RawPosition(), buffer, static_cast<size_t>(count));
    SetRawPosition(end);
    return count;
}

// Stricter than the base: from the beginning or the current position the target must lie before
// the end, and from the current position it moves only forward. The end itself is reached with
// soFromEnd and offset 0. Other targets leave the position.
int TVideoDataStream::Seek(int offset, unsigned short origin)
{
    const int64_t size = GetSize();
    const int64_t pos = GetPosition();
    switch (origin) {
    case soFromBeginning:
        if (offset >= 0 && offset < size)
            SetPosition(offset);
        break;
    case soFromCurrent:
        if (offset >= 0 && pos + offset < size)
            SetPosition(pos + offset);
        break;
    case soFromEnd:
        if (offset <= 0 && size + offset >= 0)
            SetPosition(size + offset);
        break;
    default: break;
    }
    return static_cast<int>(GetPosition());
}

int64_t TVideoDataStream::Seek(int64_t offset, unsigned short origin)
{
    return Seek(static_cast<int>(static_cast<int32_t>(offset & 0xFFFFFFFF)), origin);
}

uint8_t* TVideoDataStream::Memory()
{
    uint8_t* block = Block();
    if (raw_ || !block)
        return block;
    return block + headerSize_;
}

int64_t TVideoDataStream::GetSize()
{
    if (raw_)
        return RawSize();
    return std::max<int64_t>(RawSize() - headerSize_, 0);
}

void TVideoDataStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        return;
    // Outside raw mode the header's room is kept, so a size of 0 still leaves 12 raw bytes.
    TQelMemoryStream::SetSize(raw_ ? newSize : newSize + headerSize_);
}

int64_t TVideoDataStream::GetPosition()
{
    return raw_ ? RawPosition() : RawPosition() - headerSize_;
}

void TVideoDataStream::SetPosition(int64_t newPosition)
{
    // The base clamps to the raw size: with 100 bytes of data, 500 becomes raw 512, then 112,
    // which shows as 100.
    if (raw_)
        TQelMemoryStream::SetPosition(newPosition);
    else
        TQelMemoryStream::SetPosition(std::max<int64_t>(newPosition, 0) + headerSize_);
}

void TVideoDataStream::LoadFromStream(TStream* source)
{
    source->Seek(int64_t{0}, soFromBeginning);
    const int64_t n = std::max<int64_t>(source->GetSize(), 0);
    SetSize(n);
    // Taken after SetSize, which may have replaced the block.
    uint8_t* dest = Memory();
    int64_t got = 0;
    while (got < n) {
        const int chunk = static_cast<int>(std::min<int64_t>(n - got, 1 << 30));
        const int r = source->Read(dest + got, chunk);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < n)
        SetSize(got);   // never show bytes the source did not give
}

void TVideoDataStream::SaveToFile(const AnsiString& fileName)
{
    if (FileExists(fileName))
        DeleteFile(fileName);
    const TFileHandleGuard file(FileCreate(fileName));
    const int h = file.Get();
    if (h < 0)
        return;
    // A raw save includes the header as last written to the block; fields changed since then are
    // not in it.
    const uint8_t* from = Memory();
    const int64_t n = GetSize();
    int64_t done = 0;
    while (done < n) {
        const int chunk = static_cast<int>(std::min<int64_t>(n - done, 1 << 30));
        const int w = FileWrite(h, from + done, chunk);
        if (w <= 0)
            break;
        done += w;
    }
}

void TVideoDataStream::LoadFromFile(const AnsiString& fileName, unsigned short mode)
{
    if (!FileExists(fileName))
        return;
    SetSize(0);
    const TFileHandleGuard file(FileOpen(fileName, mode));
    const int h = file.Get();
    if (h < 0)
        return;
    const int64_t length = FileSeek(h, 0, 2);
    if (length > 0) {
        SetSize(length);
        FileSeek(h, 0, 0);
        // Both sizes are in the current view, so a raw load also replaces the header bytes, while
        // the fields keep their values until ReadHeader runs.
        SetSize(ReadFileInto(h, Memory(), GetSize()));
    }
}
