#pragma once
// A bounded little-endian reader over a record's bytes: every read says whether the bytes were
// there, and nothing beyond the end is ever touched.
#include <cstddef>
#include <cstdint>
#include <cstring>

class TRecordReader {
public:
    TRecordReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t Remaining() const { return size_ - position_; }
    size_t Position() const { return position_; }
    const uint8_t* Current() const { return data_ + position_; }

    bool ReadUInt32(uint32_t& value)
    {
        if (Remaining() < 4)
            return false;
        const uint8_t* p = data_ + position_;
        value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        position_ += 4;
        return true;
    }
    bool ReadInt32(int32_t& value)
    {
        uint32_t u = 0;
        if (!ReadUInt32(u))
            return false;
        value = static_cast<int32_t>(u);
        return true;
    }
    bool Skip(size_t count)
    {
        if (Remaining() < count)
            return false;
        position_ += count;
        return true;
    }
    // The characters up to a zero byte; false (and nothing consumed) when no zero byte follows.
    bool ReadZeroTerminated(const char*& text, size_t& length)
    {
        const void* zero = std::memchr(data_ + position_, 0, Remaining());
        if (!zero)
            return false;
        text = reinterpret_cast<const char*>(data_ + position_);
        length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + position_));
        position_ += length + 1;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

inline void AppendLe32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// Fractions are stored as value x 4294967295 in 32 bits.
inline uint32_t FractionToStored(float f)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<double>(f) * 4294967295.0 + 0.5);
}
inline float StoredToFraction(uint32_t v) { return static_cast<float>(v / 4294967295.0); }

// Truncates toward zero into the int32 range (NaN gives 0), so that absurd coordinates from a
// record never overflow a conversion.
inline int32_t TruncToInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}
