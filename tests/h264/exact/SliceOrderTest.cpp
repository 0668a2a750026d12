// Arbitrary slice order: the slices of each picture of an x264 Baseline stream are written in
// another order, and its sequence parameter sets no longer claim Constrained Baseline (which
// forbids that). The decoded pictures do not depend on the order, so the expected result is
// ffmpeg's decode of the stream in its original order (ffmpeg itself takes a slice that starts
// at macroblock 0 as a new picture, so it is not given the reordered bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

struct Nal {
    std::vector<uint8_t> bytes; // without the start code
    int type() const { return bytes.empty() ? -1 : bytes[0] & 31; }
    bool isSlice() const { return type() == 1 || type() == 5; }
    // first_mb_in_slice: the first Exp-Golomb code after the NAL header (too short to hold an
    // emulation prevention byte in these streams).
    int firstMb() const
    {
        int bit = 8;
        auto get = [&]() { return (bytes[bit / 8] >> (7 - bit % 8)) & 1; };
        int zeros = 0;
        while (get() == 0 && zeros < 24) {
            ++zeros;
            ++bit;
        }
        ++bit;
        int value = 1;
        for (int i = 0; i < zeros; ++i, ++bit)
            value = value * 2 + get();
        return value - 1;
    }
};

std::vector<Nal> SplitAnnexB(const std::vector<uint8_t>& data)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<Nal> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        while (end > starts[k] && data[end - 1] == 0)
            --end;
        nals.push_back({std::vector<uint8_t>(data.begin() + static_cast<long>(starts[k]), data.begin() + static_cast<long>(end))});
    }
    return nals;
}

// SwapPairsLate keeps a picture's first slices in order (as many as a decoder may see before it
// starts on the picture) and swaps the pairs after them.
enum class Order { ReverseAfterFirst, Rotate, SwapPairs, SwapPairsLate };

// Each picture's slices (a picture starts at the slice with first_mb_in_slice 0) in a new order.
std::vector<uint8_t> Reorder(const std::vector<uint8_t>& stream, Order order)
{
    std::vector<uint8_t> out;
    std::vector<Nal> picture;
    auto put = [&](const Nal& n) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.bytes.begin(), n.bytes.end());
    };
    auto flush = [&]() {
        switch (order) {
        case Order::ReverseAfterFirst:
            if (picture.size() > 1)
                std::reverse(picture.begin() + 1, picture.end());
            break;
        case Order::Rotate:
            if (!picture.empty())
                std::rotate(picture.begin(), picture.begin() + 1, picture.end());
            break;
        case Order::SwapPairs:
        case Order::SwapPairsLate:
            for (size_t i = order == Order::SwapPairs ? 0 : 64; i + 1 < picture.size(); i += 2)
                std::swap(picture[i], picture[i + 1]);
            break;
        }
        for (const Nal& n : picture)
            put(n);
        picture.clear();
    };
    for (const Nal& n : SplitAnnexB(stream)) {
        if (n.isSlice()) {
            if (n.firstMb() == 0)
                flush();
            picture.push_back(n);
        } else {
            flush();
            Nal unit = n;
            if (unit.type() == 7 && unit.bytes.size() > 2)
                unit.bytes[2] &= 0xBF; // constraint_set1_flag
            put(unit);
        }
    }
    flush();
    return out;
}

struct OrderCase {
    std::string name;
    std::string options;
    Order order;
};

std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }

class SliceOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SliceOrder, DecodesAsInStreamOrder)
{
    const OrderCase& c = GetParam();
    const std::string original = h264_test::MakeX264Stream("aso_" + c.name, 352, 288, 12, c.options);
    ASSERT_FALSE(original.empty());
    const std::vector<uint8_t> expected = h264_test::FfmpegRaw(original);
    ASSERT_FALSE(expected.empty());
    const std::vector<uint8_t> reordered = Reorder(lumo_test::ReadFile(original), c.order);
    const std::string path = h264_test::Dir() + "/aso_" + c.name + "_reordered.264";
    ASSERT_TRUE(h264_test::WriteFile(path, reordered));
    ASSERT_NE(reordered, lumo_test::ReadFile(original));
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult r = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(h264_test::FirstDifferentPicture(r.output, expected, 352, 288), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Baseline, SliceOrder,
    ::testing::Values(
        OrderCase{"Slices4Reversed", "-profile:v baseline -x264-params slices=4:keyint=6", Order::ReverseAfterFirst},
        OrderCase{"Slices5Rotated", "-profile:v baseline -x264-params slices=5:keyint=5:ref=2", Order::Rotate},
        OrderCase{"Slices6SwappedDeblock", "-profile:v baseline -x264-params slices=6:keyint=8:deblock=2,1",
                  Order::SwapPairs},
        OrderCase{"Slices3NoDeblockRotated", "-profile:v baseline -x264-params slices=3:keyint=4:no-deblock=1",
                  Order::Rotate},
        // Slices of a macroblock each, swapped only after the first rows: a picture of tiny
        // slices that came in order so far is not started on before it is whole.
        OrderCase{"OneMbSlicesSwappedLate", "-profile:v baseline -x264-params slice-max-mbs=1:keyint=6",
                  Order::SwapPairsLate}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

} // namespace
