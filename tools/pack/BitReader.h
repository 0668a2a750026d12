#pragma once
// Reading the bits of stream headers. Reads past the end give zero bits, so that a header cut
// short reads as zeros instead of running off its buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumo::Pack {

class TBits {
public:
    TBits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    explicit TBits(const std::vector<uint8_t>& d) : TBits(d.data(), d.size()) {}
    uint32_t Get(int count)
    {
        uint32_t v = 0;
        while (count-- > 0) {
            const size_t byte = pos_ >> 3;
            const int bit = byte < n_ ? (p_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
            v = (v << 1) | static_cast<uint32_t>(bit);
            ++pos_;
        }
        return v;
    }
    void Skip(int count) { pos_ += static_cast<size_t>(count); }
    bool Past() const { return pos_ > n_ * 8; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// ue(v); a code longer than any header field reads as none.
inline uint32_t UnsignedGolomb(TBits& bits)
{
    int zeros = 0;
    while (bits.Get(1) == 0)
        if (++zeros > 31)
            return UINT32_MAX;
    return (uint32_t {1} << zeros) - 1 + bits.Get(zeros);
}

// se(v).
inline int64_t SignedGolomb(TBits& bits)
{
    const uint32_t k = UnsignedGolomb(bits);
    return k % 2 ? (int64_t {k} + 1) / 2 : -(int64_t {k} / 2);
}

// The bytes of a unit's payload from `from` to `to`, without the emulation prevention bytes
// (00 00 03), at most `limit` of them.
inline std::vector<uint8_t> Payload(const std::vector<uint8_t>& d, size_t from, size_t to, size_t limit)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = from; i < to && i < d.size() && out.size() < limit; ++i) {
        if (zeros >= 2 && d[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = d[i] == 0 ? zeros + 1 : 0;
        out.push_back(d[i]);
    }
    return out;
}

// Positions of the 00 00 01 prefixes.
inline std::vector<size_t> StartCodes(const std::vector<uint8_t>& d)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= d.size(); ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            at.push_back(i);
            i += 2;
        }
    }
    return at;
}

}  // namespace Lumo::Pack
