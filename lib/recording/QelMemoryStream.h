#pragma once
// The system's byte buffer: a stream over one growable block of memory.
//
// Sizes and positions are 64-bit and every sum is checked, so a hostile count from a file
// can neither wrap a position nor make the block smaller than the content.
#include <cstdint>
#include <memory>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Streams.h"

class TQelMemoryStream : public TStream {
public:
    TQelMemoryStream();
    ~TQelMemoryStream() override;

    // Copies min(count, size - position) bytes; 0 at the end or for a negative count.
    int Read(void* buffer, int count) override;
    // Grows the content as needed; returns count (0 for a negative count).
    int Write(const void* buffer, int count) override;
    // Origin 0, 1 or 2; a target outside 0..size leaves the position. Returns the position.
    virtual int Seek(int offset, unsigned short origin);
    // Calls the 32-bit Seek with the low 32 bits of the offset.
    int64_t Seek(int64_t offset, unsigned short origin) override;

    virtual uint8_t* Memory();
    int64_t GetSize() override;
    // A negative size is refused (nothing changes). The block never shrinks.
    void SetSize(int64_t newSize) override;
    virtual int64_t GetPosition();
    // Clamped to 0..size.
    virtual void SetPosition(int64_t newPosition);
    // Replaces the content with the whole source; a short source read shortens the content.
    virtual void LoadFromStream(TStream* source);
    virtual void SaveToFile(const AnsiString& fileName);
    // Only when the file exists: the file becomes the content (as much of it as could be read).
    virtual void LoadFromFile(const AnsiString& fileName, unsigned short mode);

    int ReadInt32(int32_t* value);
    int ReadUInt32(uint32_t* value);
    int ReadInt16(int16_t* value);
    int WriteInt16(int16_t value);
    int ReadDouble(double* value);
    int WriteDouble(double value);
    int WriteInt32(int32_t value);
    int WriteInt64(int64_t value);
    // The bytes from the position to the first zero byte, or to the end of the content when
    // there is none; the position moves past the terminator (never past the size).
    void ReadString(AnsiString& text);

    int64_t Capacity() const { return capacity_; }
    static constexpr int64_t GrowthStep = 1024;

protected:
    // Raw access for the frame container, which shifts the visible window over the block.
    uint8_t* Block() { return memory_.get(); }
    int64_t RawSize() const { return size_; }
    int64_t RawPosition() const { return position_; }
    void SetRawPosition(int64_t p) { position_ = p; }
    // Reads up to count bytes of a file into the block at offset; returns bytes read.
    static int64_t ReadFileInto(int handle, uint8_t* destination, int64_t count);

private:
    // Throws std::bad_alloc (the stream keeps its block) when the memory is not there.
    void SetCapacity(int64_t newCapacity, bool keep);

    int64_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> memory_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
