// Damage costs only the damaged part: with the slice headers intact, every picture of the clean
// stream still comes out (its damaged slices concealed), and the pictures after the next IDR
// picture are ffmpeg's decode of the clean stream byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "tests/h264/support/H264Material.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 320, kHeight = 240, kFrames = 40, kGop = 20;
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

// Bytes a flip never touches at the start of a slice unit: its header stays readable.
constexpr size_t kHeaderBytes = 24;

struct Nal {
    size_t payload; // first byte after the start code
    size_t end;
    int type;
    int refIdc;
};

std::vector<Nal> Units(const Bytes& b)
{
    std::vector<Nal> units;
    for (size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
            continue;
        if (!units.empty())
            units.back().end = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
        units.push_back({i + 3, b.size(), b[i + 3] & 0x1F, (b[i + 3] >> 5) & 3});
        i += 2;
    }
    return units;
}

// Non-IDR slices of the first group of pictures (before the second IDR picture).
std::vector<Nal> FirstGroupSlices(const Bytes& b, bool referenceOnly)
{
    std::vector<Nal> slices;
    bool seenSlice = false;
    for (const Nal& n : Units(b)) {
        if (n.type == 5 && seenSlice)
            break;
        seenSlice = seenSlice || n.type == 1;
        if (n.type == 1 && (!referenceOnly || n.refIdc) && n.end > n.payload + kHeaderBytes + 8)
            slices.push_back(n);
    }
    return slices;
}

// Sets one clear bit of a non-zero byte: no start code and no emulation prevention appears or vanishes.
void SetBit(Bytes& b, size_t at, uint32_t pick)
{
    for (size_t k = 0; k < 64 && at + k < b.size(); ++k) {
        uint8_t& byte = b[at + k];
        if (byte == 0 || byte == 0xFF)
            continue;
        for (int i = 0; i < 8; ++i) {
            const uint8_t bit = static_cast<uint8_t>(1u << ((pick + i) % 8));
            if (!(byte & bit)) {
                byte |= bit;
                return;
            }
        }
    }
}

struct DamageCase {
    const char* name;
    const char* options; // x264 settings beside the common ones
    int flips;           // bits set in slice data of the first group; negative: all in one reference picture
    int droppedSlices;   // whole slice units taken out of first-group pictures of several slices
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

Bytes Damage(const Bytes& good, const DamageCase& c)
{
    Bytes b = good;
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    if (c.flips < 0) {
        const std::vector<Nal> refs = FirstGroupSlices(b, true);
        const Nal& n = refs.at(refs.size() / 3);
        for (int f = 0; f < -c.flips; ++f)
            SetBit(b, n.payload + kHeaderBytes + (n.end - n.payload - kHeaderBytes) * (f + 1) / (1 - c.flips), next());
    } else {
        const std::vector<Nal> slices = FirstGroupSlices(b, false);
        for (int f = 0; f < c.flips && !slices.empty(); ++f) {
            const Nal& n = slices.at(next() % slices.size());
            const size_t span = n.end - n.payload - kHeaderBytes - 8;
            SetBit(b, n.payload + kHeaderBytes + next() % span, next());
        }
    }
    if (c.droppedSlices > 0) {
        // One slice in each of a few pictures, never the picture's first slice.
        std::vector<Nal> victims;
        int picture = 0, lastVictim = -2;
        for (const Nal& n : FirstGroupSlices(b, false)) {
            if (b[n.payload + 1] & 0x80) { // first_mb_in_slice 0: a new picture
                ++picture;
                continue;
            }
            if (static_cast<int>(victims.size()) < c.droppedSlices && picture > lastVictim + 1) {
                victims.push_back(n);
                lastVictim = picture;
            }
        }
        for (auto it = victims.rbegin(); it != victims.rend(); ++it)
            b.erase(b.begin() + static_cast<long>(it->payload - 3), b.begin() + static_cast<long>(it->end));
    }
    return b;
}

class H264DamagedPictures : public ::testing::TestWithParam<DamageCase> {};

TEST_P(H264DamagedPictures, EveryPictureWithAReadableHeaderIsOutput)
{
    const DamageCase& c = GetParam();
    const std::string common = "-bf 3 -x264-params b-adapt=0:keyint=" + std::to_string(kGop) + ":min-keyint=" +
                               std::to_string(kGop) + ":scenecut=0:open-gop=0:ref=6:b-pyramid=normal:";
    const std::string stream =
        h264_test::MakeX264Stream(std::string("damage_count_") + c.name, kWidth, kHeight, kFrames, common + c.options);
    ASSERT_FALSE(stream.empty());
    const Bytes good = lumo_test::ReadFile(stream);
    const Bytes reference = h264_test::FfmpegRaw(stream);
    ASSERT_EQ(reference.size(), kPictureBytes * kFrames);

    // The clean stream stays exact.
    const h264_test::RunnerResult clean = h264_test::RunDecoder(stream);
    ASSERT_EQ(clean.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(clean.output, reference, kPictureBytes), -1);

    const std::string path = h264_test::Dir() + "/damage_count_" + c.name + "_damaged.264";
    const Bytes damaged = Damage(good, c);
    ASSERT_NE(damaged, good);
    ASSERT_TRUE(h264_test::WriteFile(path, damaged));
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output.size() / kPictureBytes, static_cast<size_t>(kFrames)) << c.name;
        ASSERT_EQ(run.output.size(), reference.size());
        // Everything from the second IDR picture on is untouched by the damage before it.
        const size_t tail = kPictureBytes * kGop;
        EXPECT_TRUE(std::equal(run.output.begin() + static_cast<long>(tail), run.output.end(),
                               reference.begin() + static_cast<long>(tail)))
            << c.name;
    }
}

const DamageCase kCases[] = {
    {"cavlc_one_reference_picture", "cabac=0:qp=24", -3, 0},
    {"cavlc_many_flips", "cabac=0:qp=24", 30, 0},
    {"cavlc_slices_flips_and_losses", "cabac=0:qp=24:slices=4", 12, 3},
    {"cavlc_slices_losses", "cabac=0:qp=30:slices=4", 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264DamagedPictures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
