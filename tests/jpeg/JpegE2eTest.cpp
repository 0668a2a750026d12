// JPEG and key/delta JPEG recordings through the scripted program: the AVI's frames are the
// recorded pictures as libjpeg-turbo decodes them.
#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/jpeg/JpegMaterial.h"
#include "tests/support/AviGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace jpegtest;

namespace {

constexpr int kW = 176, kH = 144;

// testsrc2 picture number n as a PPM, and as a 4:2:0 JPEG.
std::string Frame(int n)
{
    std::string path = DataDir() + "/e2e_src_" + std::to_string(n) + ".ppm";
    MakeOnce(path, "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                       ":rate=1 -vf trim=start_frame=" + std::to_string(n) + " -frames:v 1 -pix_fmt rgb24 -c:v ppm "
                       "-f image2 -y {out}");
    return path;
}

std::string FrameJpeg(int n)
{
    std::string path = DataDir() + "/e2e_" + std::to_string(n) + ".jpg";
    MakeOnce(path, "cjpeg -quality 85 -sample 2x2 -outfile {out} '" + Frame(n) + "'");
    return path;
}

// The AVI's frames as packed BGR pictures, consecutive repeats of a picture merged.
std::vector<Picture> AviPictures(const fs::path& avi)
{
    const fs::path raw = avi.string() + ".bgr";
    RunCommand("ffmpeg -v error -i '" + avi.string() + "' " + lumo_test::AviGridOptions() +
               " -f rawvideo -pix_fmt bgr24 -y '" + raw.string() + "'");
    std::vector<uint8_t> all = ReadFile(raw.string());
    const size_t n = size_t(kW) * kH * 3;
    std::vector<Picture> out;
    for (size_t off = 0; off + n <= all.size(); off += n) {
        Picture p;
        p.width = kW;
        p.height = kH;
        p.channels = 3;
        p.data.assign(all.begin() + static_cast<long>(off), all.begin() + static_cast<long>(off + n));
        if (out.empty() || out.back().data != p.data)
            out.push_back(std::move(p));
    }
    return out;
}

std::string Times(int count)
{
    std::string t;
    for (int i = 0; i < count; ++i)
        t += (i ? "," : "") + std::to_string(i * 200);
    return t;
}

// A frame payload of index version 2: frame type, flags (0x08 key), time, then the picture.
std::string FramePayload(const std::string& name, uint8_t type, const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> b = jpeg;
    const uint8_t header[12] = {type, 0, static_cast<uint8_t>(type == 1 ? 0x08 : 0), 0};
    b.insert(b.begin(), header, header + 12);
    std::string path = DataDir() + "/" + name + ".bin";
    WriteFile(path, b);
    return path;
}

struct JpegCase {
    const char* name;
    const char* packOptions;
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class JpegRecording : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegRecording, ConvertsToTheRecordedPictures)
{
    const JpegCase& c = GetParam();
    const fs::path folder = e2e::CaseFolder(std::string("jpeg-") + c.name);
    // The last record only closes the time of the one before it (the grid writes a record
    // until the next one's time), so the third picture is recorded twice.
    std::string files;
    for (int n : {0, 1, 2, 2})
        files += " '" + FrameJpeg(n * 2) + "'";
    const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
    const fs::path base = folder / "cam";
    ASSERT_TRUE(RunCommand("'" + packer + "' -o '" + base.string() + "' -c jpeg " + c.packOptions + " --times-ms " +
                           Times(4) + files + " >/dev/null"));
    const e2e::RunResult run = e2e::Convert({fs::path(base.string() + ".Video.index")});
    EXPECT_EQ(run.output, "Converting finished.\n");
    std::vector<Picture> frames = AviPictures(folder / "cam.avi");
    ASSERT_EQ(frames.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        Difference d = Compare(frames[n], ReferenceDecode(FrameJpeg(n * 2)));
        EXPECT_GE(d.psnr, 40.0) << "picture " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, JpegRecording,
                         ::testing::Values(JpegCase{"frame_type_0", ""}, JpegCase{"bare_version_1", "-v 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegKeyDeltaRecording, ConvertsKeyNeutralDeltaAndDelta)
{
    const fs::path folder = e2e::CaseFolder("jpeg-key-delta");
    // Key: picture 0. Deltas against it: all 128 (shows the key again) and one giving picture 4.
    // The deltas are coded in YCbCr directly, as the recorder does, through ffmpeg.
    const std::string key = FrameJpeg(0);
    auto ycc = [&](const std::string& ppm) {
        std::string path = ppm + ".ycc";
        RunCommand("ffmpeg -v error -i '" + ppm + "' -pix_fmt yuvj444p -f rawvideo -y '" + path + "'");
        return ReadFile(path);
    };
    auto encode = [&](const std::string& name, const std::vector<uint8_t>& planes) {
        std::string raw = DataDir() + "/" + name + ".yuv", jpg = DataDir() + "/" + name + ".jpg";
        WriteFile(raw, planes);
        RunCommand("ffmpeg -v error -f rawvideo -pix_fmt yuvj444p -s " + std::to_string(kW) + "x" +
                   std::to_string(kH) + " -i '" + raw + "' -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f image2 -y '" +
                   jpg + "'");
        return jpg;
    };
    // The reference the recorder keeps is the decoded key; libjpeg-turbo's decode of it stands
    // for that here, taken to YCbCr by ffmpeg.
    const std::string keyDecoded = DataDir() + "/e2e_key_decoded.ppm";
    RunCommand("djpeg -pnm -outfile '" + keyDecoded + "' '" + key + "'");
    std::vector<uint8_t> a = ycc(keyDecoded), b = ycc(Frame(4));
    ASSERT_EQ(a.size(), size_t(kW) * kH * 3);
    std::vector<uint8_t> delta(a.size()), neutral(a.size(), 128);
    for (size_t i = 0; i < a.size(); ++i)
        delta[i] = static_cast<uint8_t>(std::clamp(128 + (a[i] - b[i]) / 2, 0, 255));
    const std::string target = encode("e2e_target", b);
    const std::string deltaFile = FramePayload("e2e_kd_delta", 2, ReadFile(encode("e2e_delta", delta)));
    const std::string files = "'" + FramePayload("e2e_kd_key", 1, ReadFile(key)) + "' '" +
                              FramePayload("e2e_kd_neutral", 2, ReadFile(encode("e2e_neutral", neutral))) + "' '" +
                              deltaFile + "' '" + deltaFile + "'";
    const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
    const fs::path base = folder / "cam";
    ASSERT_TRUE(RunCommand("'" + packer + "' -o '" + base.string() + "' -c raw --times-ms " + Times(4) + " " + files +
                           " >/dev/null"));
    const e2e::RunResult run = e2e::Convert({fs::path(base.string() + ".Video.index")});
    EXPECT_EQ(run.output, "Converting finished.\n");
    // Key and neutral delta give the same picture, so the merged frames are key, delta.
    std::vector<Picture> frames = AviPictures(folder / "cam.avi");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_GE(Compare(frames[0], ReferenceDecode(key)).psnr, 40.0);
    Difference d = Compare(frames[1], ReferenceDecode(target));
    std::printf("delta picture against picture 4 coded as a key: PSNR %.2f dB\n", d.psnr);
    EXPECT_GE(d.psnr, 28.0);
}

} // namespace
