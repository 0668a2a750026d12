// H.264 recordings (CAVLC and CABAC; intra, P, B) convert through the program with the framework
// decoder into the same AVI pictures as through the default program (libavcodec); damaged ones
// end the run cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/AviGrid.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The program built with the codec switches set: H.264 through the framework decoder.
const std::string kUmcProgram = "lumo2avi-switched";

// The AVI's pictures as raw BGR, decoded by ffmpeg.
std::vector<uint8_t> AviPictures(const fs::path& avi)
{
    const fs::path raw = avi.string() + ".bgr";
    fs::remove(raw);
    if (!lumo_test::RunQuiet("ffmpeg -y -nostdin -loglevel error -i " + e2e::Quote(avi.string()) + " " +
                             lumo_test::AviGridOptions() + " -f rawvideo -pix_fmt bgr24 " + e2e::Quote(raw.string())))
        return {};
    return lumo_test::ReadFile(raw.string());
}

struct Converted {
    e2e::RunResult run;
    fs::path avi;
};

// extra: put before the program on its command line (e.g. "taskset -c 0").
Converted ConvertWith(const std::string& program, const std::string& caseName, const fs::path& stream, int records,
                      const std::string& extra = "")
{
    const fs::path folder = e2e::CaseFolder(caseName);
    const fs::path index = e2e::Pack(folder / "cam", stream, e2e::Steps(records, 40));
    if (program.empty())
        unsetenv("LUMO_TEST_PROGRAM");
    else
        setenv("LUMO_TEST_PROGRAM", program.c_str(), 1);
    Converted c{e2e::Convert({index}, "uncompressed", extra), folder / "cam.avi"};
    unsetenv("LUMO_TEST_PROGRAM");
    return c;
}

// Converts the recording of the stream through both programs and compares their AVI pictures;
// where oneProcessorToo, through the framework decoder at one processor (one decoding thread)
// as well as at all.
void ExpectSameAsLibavcodec(const std::string& name, const fs::path& stream, int records, bool oneProcessorToo = false)
{
    const Converted reference = ConvertWith("", "h264-avcodec-" + name, stream, records);
    ASSERT_EQ(reference.run.status, 0) << reference.run.output;
    const std::vector<uint8_t> expected = AviPictures(reference.avi);
    ASSERT_FALSE(expected.empty());
    for (const bool one : {false, true}) {
        if (one && !oneProcessorToo)
            break;
        SCOPED_TRACE(one ? "one processor" : "all processors");
        const Converted umc = ConvertWith(kUmcProgram, "h264-umc-" + name + (one ? "-one" : ""), stream, records,
                                          one ? "taskset -c 0" : "");
        ASSERT_EQ(umc.run.status, 0) << umc.run.output;
        const std::vector<uint8_t> actual = AviPictures(umc.avi);
        EXPECT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected) << "the framework decoder's AVI differs from libavcodec's";
    }
}

struct RecordingCase {
    const char* name;
    const char* params;
    const char* size;
    const char* pixelFormat = nullptr; // other than 4:2:0: the x264 profile that takes it, e.g. "high444"
    const char* profile = nullptr;
    bool oneProcessorToo = false;      // converted at one processor too
};

fs::path RecordingStream(const RecordingCase& c)
{
    const std::string name = std::string("umc_") + c.name;
    if (!c.pixelFormat)
        return e2e::H264Stream(name, 12, c.params, c.size);
    return e2e::FfmpegStream(name, "h264", 12,
                             std::string("-c:v libx264 -pix_fmt ") + c.pixelFormat + " -profile:v " + c.profile +
                                 " -x264-params " + e2e::Quote(std::string("bframes=0:scenecut=0:") + c.params) +
                                 " -f h264",
                             c.size);
}

class H264UmcProgram : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(H264UmcProgram, RecordingGivesTheSamePicturesAsLibavcodec)
{
    const RecordingCase& c = GetParam();
    const fs::path stream = RecordingStream(c);
    ASSERT_TRUE(fs::exists(stream));
    ExpectSameAsLibavcodec(c.name, stream, 12, c.oneProcessorToo);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264UmcProgram,
                         ::testing::Values(RecordingCase{"intra", "cabac=0:8x8dct=0:weightp=0:keyint=1", "96x64"},
                                           RecordingCase{"intra_slices",
                                                     "cabac=0:8x8dct=0:weightp=0:keyint=1:slices=3:qp=30",
                                                     "176x144"},
                                           RecordingCase{"p_gop", "cabac=0:8x8dct=0:weightp=0:keyint=6:min-keyint=6:ref=2",
                                                     "176x144"},
                                           RecordingCase{"b_gop", "cabac=0:keyint=12:min-keyint=12:bframes=2:ref=3",
                                                     "176x144"},
                                           // High profile with CABAC, the 8x8 transform, B pyramids and weights.
                                           RecordingCase{"cabac_high_b",
                                                         "keyint=12:min-keyint=12:bframes=3:b-pyramid=normal:weightp=2:ref=3",
                                                         "176x144"},
                                           // 4:2:2 and 4:4:4 pictures reach the picture buffer as BGR too.
                                           RecordingCase{"yuv422_cabac_b", "keyint=12:min-keyint=12:bframes=2:ref=2",
                                                         "176x144", "yuv422p", "high422"},
                                           RecordingCase{"yuv444_cabac_b", "keyint=12:min-keyint=12:bframes=2:ref=2",
                                                         "176x144", "yuv444p", "high444"},
                                           RecordingCase{"yuv444_cavlc_p", "cabac=0:keyint=6:min-keyint=6:ref=2",
                                                         "176x144", "yuv444p", "high444"},
                                           // 10-bit pictures, 4:2:0 and 4:2:2.
                                           RecordingCase{"yuv420p10_cabac_b", "keyint=12:min-keyint=12:bframes=2:ref=2",
                                                         "176x144", "yuv420p10le", "high10"},
                                           RecordingCase{"yuv422p10_cavlc_p", "cabac=0:keyint=6:min-keyint=6:ref=2",
                                                         "176x144", "yuv422p10le", "high422"},
                                           // Pictures of many slices, decoded on the wrapper's threads.
                                           RecordingCase{"many_slices_p", "cabac=0:keyint=6:min-keyint=6:slice-max-mbs=2",
                                                         "176x144"},
                                           // Levels 6 to 6.2, at one decoding thread and at all.
                                           RecordingCase{"level6_b", "level=6:keyint=12:min-keyint=12:bframes=3:ref=4",
                                                         "176x144", nullptr, nullptr, true},
                                           RecordingCase{"level61_b", "level=6.1:keyint=6:min-keyint=6:bframes=2:ref=2",
                                                         "176x144", nullptr, nullptr, true},
                                           RecordingCase{"level62_ref16_b", "level=6.2:keyint=12:min-keyint=12:bframes=3:ref=16",
                                                         "176x144", nullptr, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An interlaced recording (field pairs of either order, frame pictures between them, P and B
// pictures with direct prediction; one record per field) converts to libavcodec's pictures.
TEST(H264UmcProgramInterlaced, FieldPairRecordingGivesTheSamePicturesAsLibavcodec)
{
    using namespace h264_test::fields;
    const std::vector<Picture> pictures = MixedPictures();
    int records = 0;
    for (const Picture& p : pictures)
        records += p.structure == Structure::Frame ? 1 : 2;
    const fs::path stream = fs::path(LUMO_TEST_DATA_DIR) / "umc_interlaced.h264";
    const std::vector<uint8_t> bytes = BuildStream(pictures, {});
    ASSERT_TRUE(lumo_test::WriteFile(stream, bytes));
    ExpectSameAsLibavcodec("interlaced", stream, records);
}

// An interlaced x264 recording of MBAFF frames (field and frame macroblock pairs, P and B
// pictures, CABAC, deblocked) converts to libavcodec's pictures.
TEST(H264UmcProgramInterlaced, MbaffRecordingGivesTheSamePicturesAsLibavcodec)
{
    const fs::path stream = e2e::FfmpegStream(
        "umc_mbaff", "h264", 12,
        "-c:v libx264 -profile:v high -x264-params interlaced=1:tff=1:keyint=12:min-keyint=12:bframes=2:ref=2 -f h264",
        "176x160", "tinterlace=mode=interleave_top");
    ASSERT_TRUE(fs::exists(stream));
    ExpectSameAsLibavcodec("mbaff", stream, 12);
}

// Field pairs and MBAFF frames in one recording (hand-built: random field and frame pairs, direct
// prediction across field and frame co-located pictures).
TEST(H264UmcProgramInterlaced, FieldPairAndMbaffRecordingGivesTheSamePicturesAsLibavcodec)
{
    using namespace h264_test::fields;
    const std::vector<Picture> pictures = MixedPictures();
    int records = 0;
    for (const Picture& p : pictures)
        records += p.structure == Structure::Frame ? 1 : 2;
    StreamOptions options;
    options.mbaff = true;
    const fs::path stream = fs::path(LUMO_TEST_DATA_DIR) / "umc_interlaced_mbaff.h264";
    ASSERT_TRUE(h264_test::WriteFile(stream.string(), BuildStream(pictures, options)));
    ExpectSameAsLibavcodec("interlaced-mbaff", stream, records);
}

// Damaged recordings (bytes flipped, the stream cut short), CAVLC intra and CABAC with B
// pictures, never crash the program.
TEST(H264UmcProgramDamaged, DamagedIntraRecordingsEndTheRunCleanly)
{
    const fs::path streams[] = {
        e2e::H264Stream("umc_cavlc_damage", 12, "cabac=0:8x8dct=0:weightp=0:keyint=1:slices=2"),
        e2e::H264Stream("umc_cabac_damage", 12, "keyint=6:min-keyint=6:bframes=2:slices=2"),
    };
    std::vector<uint8_t> goods[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(fs::exists(streams[i]));
        goods[i] = lumo_test::ReadFile(streams[i].string());
        ASSERT_GT(goods[i].size(), 200u);
    }
    uint32_t seed = 99;
    for (int variant = 0; variant < 12; ++variant) {
        const std::vector<uint8_t>& good = goods[variant / 6];
        std::vector<uint8_t> bytes = good;
        if (variant % 6 == 5) {
            bytes.resize(bytes.size() * 2 / 3);
        } else {
            for (int k = 0; k < 4 + 8 * (variant % 6); ++k) {
                seed = seed * 1103515245u + 12345u;
                bytes[40 + (seed >> 8) % (bytes.size() - 40)] ^= static_cast<uint8_t>(1u << (seed % 8));
            }
        }
        const fs::path damaged = fs::path(LUMO_TEST_DATA_DIR) / ("umc_damaged_" + std::to_string(variant) + ".h264");
        ASSERT_TRUE(lumo_test::WriteFile(damaged, bytes));
        const Converted umc = ConvertWith(kUmcProgram, "h264-umc-damaged-" + std::to_string(variant), damaged, 12);
        EXPECT_TRUE(umc.run.status == 0 || umc.run.status == 1) << "variant " << variant << "\n" << umc.run.output;
    }
}

} // namespace
