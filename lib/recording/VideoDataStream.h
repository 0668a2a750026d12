#pragma once
// The frame container: one recorded frame whose content starts with the 12-byte frame header
//
//   offset 0  int16   frame type (low byte; the high byte is 0 for every type in use)
//   offset 2  uint16  flags: 0x01 rotate 90, 0x02 rotate 180, 0x04 rotate 270 (first set bit
//                     counts), 0x08 key frame, 0x10 double fields, 0x20 double lines
//   offset 4  float64 time (TDateTime)
//
// followed by the codec data. In the default mode the header is hidden: Memory, size and
// position describe the codec data alone. Raw mode shows every byte; switching raw mode on
// writes the header fields into the first 12 bytes, switching it off parses them from there.
#include <cstdint>

#include "lib/recording/QelMemoryStream.h"

enum : uint16_t {
    vfRotate90 = 0x0001,
    vfRotate180 = 0x0002,
    vfRotate270 = 0x0004,
    vfKeyFrame = 0x0008,
    vfDoubleFields = 0x0010,
    vfDoubleLines = 0x0020,
};

class TVideoDataStream : public TQelMemoryStream {
public:
    static constexpr int FrameHeaderSize = 12;
    // The frame type a payload too short to hold a header gets: no decoder takes it.
    static constexpr uint8_t InvalidFrameType = 0xFF;

    TVideoDataStream();

    void SetRaw(bool on);
    bool IsRaw() const { return raw_; }
    // Parses the first 12 bytes; returns the bytes read for the time (8 when complete).
    // A content shorter than the header is a bad frame: frameType becomes InvalidFrameType
    // and the other fields are cleared, so nothing of the previous frame survives.
    int ReadHeader();
    void WriteHeader();
    // True when the last ReadHeader found a whole header.
    bool HeaderValid() const { return headerValid_; }

    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int Seek(int offset, unsigned short origin) override;
    int64_t Seek(int64_t offset, unsigned short origin) override;
    uint8_t* Memory() override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    int64_t GetPosition() override;
    void SetPosition(int64_t newPosition) override;
    void LoadFromStream(TStream* source) override;
    void SaveToFile(const AnsiString& fileName) override;
    void LoadFromFile(const AnsiString& fileName, unsigned short mode) override;

    // Header fields.
    uint16_t flags = 0;
    uint8_t frameType = 0;
    double time = 0.0;
    int rotation = 0;   // 0, 90, 180 or 270
    bool keyFrame = false;
    bool doubleFields = false;
    bool doubleLines = false;

private:
    int headerSize_ = FrameHeaderSize;
    bool raw_ = false;
    bool headerValid_ = false;
};
