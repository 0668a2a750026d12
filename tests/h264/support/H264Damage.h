#pragma once
// Damaged variants of a stream (cut short, bits flipped, parameter sets removed, a run zeroed),
// the units of a stream with their slices' places in their pictures (to move or spoil slices),
// and the check that lumo-h264dec ends by itself with 0 or 1 on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/h264/support/H264Material.h"

namespace h264_test {

using Bytes = std::vector<uint8_t>;

// The stream without its units of that type (without the first `most` of them).
inline Bytes WithoutNalType(const Bytes& in, int type, size_t most = SIZE_MAX)
{
    Bytes out;
    size_t i = 0;
    bool keep = true;
    while (i < in.size()) {
        if (i + 3 < in.size() && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
            keep = (in[i + 3] & 0x1F) != type || most == 0;
            if (!keep)
                --most;
        }
        if (keep)
            out.push_back(in[i]);
        ++i;
    }
    return out;
}

// Deterministic variants of one stream.
inline std::vector<std::pair<std::string, Bytes>> Variants(const std::string& tag, const Bytes& good)
{
    std::vector<std::pair<std::string, Bytes>> v;
    for (int percent : {3, 10, 37, 50, 83, 99})
        v.emplace_back(tag + "_cut" + std::to_string(percent), Bytes(good.begin(), good.begin() + good.size() * percent / 100));
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int k = 0; k < 24; ++k) {
        Bytes b = good;
        const int flips = 1 + k % 8;
        for (int f = 0; f < flips; ++f) {
            // The first variants hit the parameter sets and slice headers near the start.
            const size_t span = k < 8 ? std::min<size_t>(b.size(), 64) : b.size();
            b[next() % span] ^= static_cast<uint8_t>(1u << (next() % 8));
        }
        v.emplace_back(tag + "_flip" + std::to_string(k), b);
    }
    v.emplace_back(tag + "_nosps", WithoutNalType(good, 7));
    v.emplace_back(tag + "_nopps", WithoutNalType(good, 8));
    Bytes zeroed = good;
    for (size_t i = good.size() / 3; i < good.size() / 3 + 200 && i < zeroed.size(); ++i)
        zeroed[i] = 0;
    v.emplace_back(tag + "_zeroed", zeroed);
    return v;
}

// The units of an Annex B stream (each with its start code), and for a slice its index in its
// picture: a picture's first slice is the one whose first_mb_in_slice (the first ue(v) after the
// NAL header) is 0, that is whose first bit is 1; -1 for other units.
inline std::vector<std::pair<Bytes, int>> UnitsWithSliceIndex(const Bytes& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i);
    std::vector<std::pair<Bytes, int>> units;
    int inPicture = -1;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t from = n == 0 ? 0 : starts[n];
        const size_t to = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        const uint8_t type = stream[starts[n] + 3] & 0x1F;
        int index = -1;
        if (type == 1 || type == 5)
            index = inPicture = starts[n] + 4 < stream.size() && (stream[starts[n] + 4] & 0x80) ? 0 : inPicture + 1;
        units.emplace_back(Bytes(stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(to)), index);
    }
    return units;
}

inline void ExpectNoCrash(const std::string& name, const Bytes& bytes)
{
    const std::string path = Dir() + "/damaged_" + name + ".264";
    ASSERT_TRUE(WriteFile(path, bytes));
    const RunnerResult run = RunDecoder(path);
    EXPECT_TRUE(run.exited) << name << " did not end by itself";
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << name << " exit " << run.exitCode;
}

} // namespace h264_test
