/*
 * Holds a stream's content in one heap block, of which the first size_ bytes count, with one
 * position shared by reading and writing. Growing swaps in a larger block, so a pointer from
 * Memory() holds only until the next growth, and the code takes it after setting the size. The
 * typed reads and writes go through the virtual Read and Write, and ReadString through the virtual
 * position, size and memory calls, so a derived class can lay a window over the same block.
 */
#include "lib/recording/QelMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "lib/recording/FileHandle.h"
#include "platform/vcl/SysUtils.h"

namespace {
// Leaves room for SetCapacity to round up to a whole GrowthStep without passing the largest
// int64_t.
constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max() - TQelMemoryStream::GrowthStep;
}

TQelMemoryStream::TQelMemoryStream() = default;
TQelMemoryStream::~TQelMemoryStream() = default;

// Rounds up to whole steps of 1024: 1025 bytes give a block of 2048. The new block is filled
// before it replaces the old one, so a failed allocation changes nothing. With keep, newCapacity
// must be at least size_, as that many bytes are copied.
void TQelMemoryStream::SetCapacity(int64_t newCapacity, bool keep)
{
    if (newCapacity < 0 || newCapacity > kMaxSize)
        throw std::bad_alloc();
    if (newCapacity % GrowthStep != 0)
        newCapacity += GrowthStep - newCapacity % GrowthStep;
    // Where size_t has 32 bits, the cast below would otherwise cut a large size down to a small
    // block.
    if (static_cast<uint64_t>(newCapacity) > std::numeric_limits<size_t>::max())
        throw std::bad_alloc();
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(newCapacity)]);
    if (keep && memory_ && size_ > 0)
        std::copy_n(memory_.get(), size_, block.get());
    memory_ = std::move(block);
    capacity_ = newCapacity;
}

void TQelMemoryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        return;
    if (capacity_ < newSize)
        SetCapacity(newSize, true);
    // Set only after the block has grown, because SetCapacity copies size_ bytes out of the old
    // one. Added bytes are not cleared; the caller fills them.
    size_ = newSize;
    if (size_ < position_)
        position_ = size_;
}

int TQelMemoryStream::Read(void* buffer, int count)
{
    if (count <= 0 || position_ >= size_)
        return 0;
    const int64_t n = std::min<int64_t>(count, size_ - position_);
    std::memcpy(buffer, memory_.get() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int>(n);
}

int TQelMemoryStream::Write(const void* buffer, int count)
{
    if (count <= 0)
        return 0;
    const int64_t end = position_ + count;   // both below 2^63 - 2^31: no overflow
    // A write inside the content leaves the size alone; one past the end must grow the block
    // before the copy.
    if (end > size_)
        SetSize(end);
    std::memcpy(memory_.get() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int TQelMemoryStream::Seek(int offset, unsigned short origin)
{
    int64_t target = -1;
    bool formed = true;
    switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = position_ + offset; break;
    case soFromEnd:
        if (offset <= 0)
            target = size_ + offset;
        else
            formed = false;
        break;
    default: formed = false; break;
    }
    // A target equal to the size is accepted: a read there gives 0 and a write appends.
    if (formed && target >= 0 && target <= size_)
        position_ = target;
    return static_cast<int>(position_);
}

int64_t TQelMemoryStream::Seek(int64_t offset, unsigned short origin)
{
    return Seek(static_cast<int>(static_cast<int32_t>(offset & 0xFFFFFFFF)), origin);
}

uint8_t* TQelMemoryStream::Memory() { return memory_.get(); }
int64_t TQelMemoryStream::GetSize() { return size_; }
int64_t TQelMemoryStream::GetPosition() { return position_; }

void TQelMemoryStream::SetPosition(int64_t newPosition)
{
    position_ = std::clamp<int64_t>(newPosition, 0, size_);
}

void TQelMemoryStream::LoadFromStream(TStream* source)
{
    source->Seek(int64_t{0}, soFromBeginning);
    const int64_t n = std::max<int64_t>(source->GetSize(), 0);
    SetSize(n);
    int64_t got = 0;
    uint8_t* block = Memory();
    while (got < n) {
        // Read counts in int, so a large source is taken in pieces of at most 1 GiB.
        const int chunk = static_cast<int>(std::min<int64_t>(n - got, 1 << 30));
        const int r = source->Read(block + got, chunk);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < n)
        SetSize(GetSize() - (n - got));   // never show bytes the source did not give
}

void TQelMemoryStream::SaveToFile(const AnsiString& fileName)
{
    if (FileExists(fileName))
        DeleteFile(fileName);
    const TFileHandleGuard file(FileCreate(fileName));
    const int h = file.Get();
    if (h < 0)
        return;
    int64_t done = 0;
    while (done < size_) {
        const int chunk = static_cast<int>(std::min<int64_t>(size_ - done, 1 << 30));
        const int w = FileWrite(h, memory_.get() + done, chunk);
        if (w <= 0)
            break;
        done += w;
    }
}

int64_t TQelMemoryStream::ReadFileInto(int handle, uint8_t* destination, int64_t count)
{
    int64_t got = 0;
    while (got < count) {
        const int chunk = static_cast<int>(std::min<int64_t>(count - got, 1 << 30));
        const int r = FileRead(handle, destination + got, chunk);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

void TQelMemoryStream::LoadFromFile(const AnsiString& fileName, unsigned short mode)
{
    if (!FileExists(fileName))
        return;
    // Emptied before the file is opened: a file that cannot be opened leaves an empty stream, a
    // file that does not exist leaves the old content.
    size_ = 0;
    position_ = 0;
    const TFileHandleGuard file(FileOpen(fileName, mode));
    const int h = file.Get();
    if (h < 0)
        return;
    const int64_t length = FileSeek(h, 0, 2);
    if (length > 0) {
        if (capacity_ < length)
            SetCapacity(length, false);   // the old content is replaced anyway
        size_ = length;
        FileSeek(h, 0, 0);
        size_ = ReadFileInto(h, memory_.get(), size_);   // never more than was read
    }
}

// Values are copied in the machine's own byte order. A read near the end may fill only part of the
// value, which shows in a returned count below its size.
int TQelMemoryStream::ReadInt32(int32_t* value) { return Read(value, 4); }
int TQelMemoryStream::ReadUInt32(uint32_t* value) { return Read(value, 4); }
int TQelMemoryStream::ReadInt16(int16_t* value) { return Read(value, 2); }
int TQelMemoryStream::WriteInt16(int16_t value) { return Write(&value, 2); }
int TQelMemoryStream::ReadDouble(double* value) { return Read(value, 8); }
int TQelMemoryStream::WriteDouble(double value) { return Write(&value, 8); }
int TQelMemoryStream::WriteInt32(int32_t value) { return Write(&value, 4); }
int TQelMemoryStream::WriteInt64(int64_t value) { return Write(&value, 8); }

void TQelMemoryStream::ReadString(AnsiString& text)
{
    const int64_t pos = GetPosition();
    const int64_t size = GetSize();
    const uint8_t* base = Memory();
    if (!base || pos >= size) {
        text.clear();
        SetPosition(pos + 1);
        return;
    }
    const auto* start = reinterpret_cast<const char*>(base + pos);
    const size_t avail = static_cast<size_t>(size - pos);
    const void* zero = std::memchr(start, 0, avail);
    const size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : avail;
    text.assign(start, len);
    // With the bytes a, b, 0, c, d and position 0, the text is ab and the position becomes 3. The
    // next call finds no zero, gives cd and asks for 6, which is clamped to 5.
    SetPosition(pos + static_cast<int64_t>(len) + 1);
}
