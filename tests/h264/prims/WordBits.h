#pragma once
// Test-side bit writer for the H.264 primitives: bits appended MSB first, handed out as the
// readers' 32-bit words (four stream bytes packed big-endian as a number) with zero padding.
#include <cstdint>
#include <string_view>
#include <vector>

namespace h264test {

class WordBits {
public:
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back((value >> i) & 1);
    }
    void put(std::string_view pattern)
    {
        for (char c : pattern)
            if (c == '0' || c == '1')
                bits_.push_back(c == '1');
    }
    void ue(uint32_t v)
    {
        const uint64_t code = uint64_t(v) + 1;
        int len = 0;
        while ((code >> len) > 1)
            ++len;
        put(0, len);
        put(static_cast<uint32_t>(code), len + 1);
    }
    void se(int32_t v) { ue(v > 0 ? 2 * uint32_t(v) - 1 : 2 * uint32_t(-int64_t(v))); }
    size_t size() const { return bits_.size(); }

    // Words with `padWords` zero words after the data.
    std::vector<uint32_t> words(size_t padWords = 64) const
    {
        std::vector<uint32_t> w((bits_.size() + 31) / 32 + padWords, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i])
                w[i / 32] |= 1u << (31 - i % 32);
        return w;
    }

private:
    std::vector<bool> bits_;
};

// Bits consumed between a start (word, offset 31) and a reader position.
inline long bitsConsumed(const uint32_t* start, const uint32_t* word, int offset)
{
    return (word - start) * 32 + (31 - offset);
}

} // namespace h264test
