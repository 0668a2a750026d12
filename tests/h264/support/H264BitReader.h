#pragma once
// Test-support reading of H.264 Annex B streams: units split at their start codes, emulation
// prevention removed, and a bit reader with Exp-Golomb codes, for tests that rewrite headers of
// encoder-made streams.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"

namespace h264_test {

// Annex B units without their start codes.
inline std::vector<std::vector<uint8_t>> SplitUnits(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        units.emplace_back(stream.begin() + static_cast<long>(starts[k]), stream.begin() + static_cast<long>(end));
    }
    return units;
}

// The payload of a unit with its emulation prevention bytes removed.
inline std::vector<uint8_t> Unescape(const std::vector<uint8_t>& unit)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : unit) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Reads the bits of an unescaped unit, after its one-byte header.
class Reader {
public:
    explicit Reader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    uint32_t Bit()
    {
        const uint32_t b = (data[pos / 8] >> (7 - pos % 8)) & 1u;
        ++pos;
        return b;
    }
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        while (n--)
            v = (v << 1) | Bit();
        return v;
    }
    uint32_t Ue()
    {
        int zeros = 0;
        while (!Bit())
            ++zeros;
        return (1u << zeros) - 1 + Bits(zeros);
    }
    int32_t Se()
    {
        const uint32_t k = Ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    // Copies n bits to the writer.
    void CopyTo(BitWriter& w, size_t n)
    {
        while (n--)
            w.Bit(Bit());
    }
    size_t Position() const { return pos; }
    // Bits up to the rbsp stop bit.
    size_t BitsBeforeTrailing() const
    {
        size_t end = data.size() * 8;
        while (end > 0 && !((data[(end - 1) / 8] >> (7 - (end - 1) % 8)) & 1u))
            --end;
        return end - 1;
    }

private:
    std::vector<uint8_t> data;
    size_t pos = 8; // after the unit header
};

} // namespace h264_test
