// Xvid and DivX files pack a B picture behind the anchor coded before it, with a placeholder
// where the anchor is shown. Packed from the AVI file or from the raw stream copied out of it,
// every picture is a record of its own and no placeholder is one: the program shows each of the
// stream's pictures as ffmpeg decodes them, at its own time on the grid, the first and the last
// included.
#include <gtest/gtest.h>

#include <unistd.h>


#include "tests/mpeg4/PackedFileRun.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 176, kHeight = 144;
constexpr int kPictures = 40;

struct PackedCase {
    std::string name;
    std::string file;     // the AVI file's name, and ffmpeg's encoder options for it
    std::string encode;
    bool rawStream;       // packed from the raw stream copied out of the AVI file
};

void PrintTo(const PackedCase& c, std::ostream* os) { *os << c.name; }

const PackedCase kCases[] = {
    {"xvid_bf2_avi", "packed_xvid_bf2", "-c:v libxvid -bf 2 -q:v 3", false},
    {"xvid_bf2_raw_stream", "packed_xvid_bf2", "-c:v libxvid -bf 2 -q:v 3", true},
    {"xvid_bf1_avi", "packed_xvid_bf1", "-c:v libxvid -bf 1 -g 12 -q:v 3", false},
    {"xvid_bf1_raw_stream", "packed_xvid_bf1", "-c:v libxvid -bf 1 -g 12 -q:v 3", true},
    // DivX's tag on the same packing.
    {"divx_tagged_bf2_avi", "packed_divx_bf2", "-c:v libxvid -bf 2 -q:v 3 -vtag DX50", false},
};

class PackedBPictures : public ::testing::TestWithParam<PackedCase> {};

TEST_P(PackedBPictures, EveryPictureIsShownOnAFrameOfItsOwn)
{
    const PackedCase& c = GetParam();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const fs::path avi = e2e::FfmpegStream(c.file, "avi", kPictures, c.encode + " -f avi", size);
    ASSERT_TRUE(fs::exists(avi));
    // The stream as it stands in the file, placeholders and all: ffmpeg decodes its pictures.
    const fs::path raw = avi.string() + ".m4v";
    if (!fs::exists(raw)) {
        // Cases run side by side: each copies its own and the first rename wins.
        const fs::path part = avi.string() + "." + std::to_string(getpid()) + ".part.m4v";
        e2e::Shell("ffmpeg -nostdin -v error -y -i " + e2e::Quote(avi.string()) + " -c:v copy -f m4v "
                   + e2e::Quote(part.string()));
        if (fs::exists(part))
            fs::rename(part, raw);
    }
    const std::vector<e2e::BgrPicture> pictures = e2e::DecodeBgr(raw, kWidth, kHeight, "-flags unaligned -f m4v");
    ASSERT_GT(pictures.size(), static_cast<size_t>(kPictures - 3));

    // Each shown at its own time on the grid: a picture the encoder left out (the last of a run of
    // B pictures at the end) leaves the one before it on screen.
    const std::vector<int> times = mpeg4test::ShownTimesMs(raw);
    ASSERT_EQ(times.size(), pictures.size());
    const std::vector<int> expected = e2e::GridPictures(times);

    const mpeg4test::PackedFileRun r = mpeg4test::PackAndConvert(c.name, c.rawStream ? raw : avi, kWidth, kHeight);
    EXPECT_EQ(r.records, static_cast<int>(pictures.size()));
    ASSERT_EQ(r.run.status, 0) << r.run.output << r.run.errors;
    EXPECT_EQ(e2e::NearestPictures(r.frames, pictures), expected);
    if (r.frames.size() == expected.size()) {
        EXPECT_GT(e2e::LeastPsnr(r.frames, pictures, expected), 30.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PackedBPictures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
