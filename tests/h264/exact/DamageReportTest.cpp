// Which pictures the decoder marks as damaged. A picture whose slice data is spoilt (overwritten
// inside, cut short, or followed by bytes after its end) is marked, and so is every picture
// predicted from it up to the next IDR picture; nothing else, the same at every thread count and
// on every run. The same stream whole marks nothing. CABAC and CAVLC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264Material.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 176, kHeight = 144, kPictures = 100, kSpoilt = 60;
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

// Where each slice unit lies: from its NAL header byte to its last non-zero byte.
struct Unit {
    size_t begin, end;
    int type;
};

std::vector<Unit> SliceUnits(const Bytes& b)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<Unit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
        while (end > starts[k] && b[end - 1] == 0)
            --end;
        const int type = b[starts[k]] & 0x1F;
        if (type == 1 || type == 5)
            units.push_back({starts[k], end, type});
    }
    return units;
}

enum class Spoil {
    Overwritten, // 400 bytes of the slice data set to one value (the slice runs on past its data)
    CutShort,    // the last third of the slice's bytes gone
    BytesAfter,  // 24 bytes after the slice's data, where only its trailing bits belong
};

struct SpoilCase {
    const char* name;
    bool cabac;
    Spoil spoil;
};

void PrintTo(const SpoilCase& c, std::ostream* os) { *os << c.name; }

Bytes Spoilt(const Bytes& good, const Unit& unit, Spoil spoil)
{
    Bytes b = good;
    const auto at = [&](size_t offset) { return b.begin() + static_cast<long>(offset); };
    switch (spoil) {
    case Spoil::Overwritten:
        std::fill(at(unit.begin + 32), at(std::min(unit.begin + 432, unit.end - 8)), 'Z');
        break;
    case Spoil::CutShort:
        b.erase(at(unit.begin + (unit.end - unit.begin) * 2 / 3), at(unit.end));
        break;
    case Spoil::BytesAfter:
        b.insert(at(unit.end), 24, 'Z');
        break;
    }
    return b;
}

// 25 pictures a group, P pictures only after each IDR picture.
std::string Stream(bool cabac)
{
    const char* encode = cabac ? "-pix_fmt yuv420p -x264-params bframes=0:scenecut=0:keyint=25:min-keyint=13:threads=4:cabac=1"
                               : "-pix_fmt yuv420p -x264-params bframes=0:scenecut=0:keyint=25:min-keyint=13:threads=4:cabac=0";
    return h264_test::MakeX264Stream(cabac ? "damage_report_cabac" : "damage_report_cavlc", kWidth, kHeight, kPictures,
                                     encode);
}

class H264DamageReport : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(H264DamageReport, MarksTheSpoiltPictureAndThosePredictedFromItAtEveryThreadCount)
{
    const SpoilCase& c = GetParam();
    const std::string stream = Stream(c.cabac);
    ASSERT_FALSE(stream.empty());
    const Bytes good = lumo_test::ReadFile(stream);
    const std::vector<Unit> units = SliceUnits(good);
    ASSERT_EQ(units.size(), static_cast<size_t>(kPictures));
    ASSERT_GT(units[kSpoilt].end - units[kSpoilt].begin, 200u);
    ASSERT_EQ(units[kSpoilt].type, 1);
    int nextIdr = kSpoilt + 1;
    while (nextIdr < kPictures && units[static_cast<size_t>(nextIdr)].type != 5)
        ++nextIdr;
    ASSERT_LT(nextIdr, kPictures);
    std::vector<int> expected;
    for (int p = kSpoilt; p < nextIdr; ++p)
        expected.push_back(p);

    const std::string path = h264_test::Dir() + "/damage_report_" + c.name + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, Spoilt(good, units[kSpoilt], c.spoil)));
    const Bytes reference = h264_test::FfmpegRaw(stream);
    ASSERT_EQ(reference.size(), kPictureBytes * kPictures);
    for (const char* threads : {"1", "2", "3", "4", "4", "4", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult whole = h264_test::RunDecoder(stream, std::string("--threads ") + threads);
        ASSERT_TRUE(whole.exited);
        EXPECT_EQ(whole.damaged, std::vector<int>{});
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(run.damaged, expected);
        // Bytes after a slice's data take nothing from its pictures: the damage is only said.
        // Otherwise the pictures before the spoilt one and from the next IDR picture on are whole.
        const size_t from = c.spoil == Spoil::BytesAfter ? reference.size() : kPictureBytes * kSpoilt;
        const size_t to = c.spoil == Spoil::BytesAfter ? reference.size() : kPictureBytes * nextIdr;
        EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + static_cast<long>(from), run.output.begin()));
        EXPECT_TRUE(std::equal(reference.begin() + static_cast<long>(to), reference.end(),
                               run.output.begin() + static_cast<long>(to)));
    }
}

const SpoilCase kCases[] = {
    {"cabac_overwritten", true, Spoil::Overwritten},  {"cabac_cut_short", true, Spoil::CutShort},
    {"cabac_bytes_after", true, Spoil::BytesAfter},   {"cavlc_overwritten", false, Spoil::Overwritten},
    {"cavlc_cut_short", false, Spoil::CutShort},      {"cavlc_bytes_after", false, Spoil::BytesAfter},
};

INSTANTIATE_TEST_SUITE_P(Spoils, H264DamageReport, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
