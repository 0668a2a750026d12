// What the decoder tells about a stream besides its pictures: the registered user data that came
// with each output picture, and the H.264 form of GetInfo (parameter sets in force, picture
// buffer, coded size, entropy coding) against ffprobe, ffmpeg's header trace and the level limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"
#include "umc/h264/H264VideoDecoderParams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first value ffmpeg prints for a field: of its header trace ("name ... = value") or of
// ffprobe's stream entries ("name=value"); -1 when missing.
long FfmpegValue(const std::string& command, const std::string& name)
{
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long value = -1;
    char line[1024];
    while (value < 0 && std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const size_t at = text.find(" " + name + " ");
        if (at != std::string::npos && text.find("= ", at) != std::string::npos)
            value = std::stol(text.substr(text.find("= ", at) + 2));
        else if (text.rfind(name + "=", 0) == 0)
            value = std::stol(text.substr(name.size() + 1));
    }
    ::pclose(pipe);
    return value;
}

long TraceValue(const std::string& stream, const std::string& name)
{
    return FfmpegValue("ffmpeg -nostdin -f h264 -i " + stream + " -c copy -bsf:v trace_headers -f null - 2>&1", name);
}

long ProbeValue(const std::string& stream, const std::string& name)
{
    return FfmpegValue("ffprobe -v error -f h264 -select_streams v:0 -show_entries stream=" + name +
                           " -of default=nw=1 " + stream,
                       name);
}

// Frames of the level's picture buffer for pictures of `mbs` macroblocks (MaxDpbMbs of the
// standard's level table), at most 16.
int LevelDpbFrames(int level, int mbs)
{
    struct Limit {
        int level, maxDpbMbs;
    };
    static constexpr Limit kLimits[] = {{10, 396},   {11, 900},   {12, 2376},  {13, 2376},  {20, 2376},
                                        {21, 4752},  {22, 8100},  {30, 8100},  {31, 18000}, {32, 20480},
                                        {40, 32768}, {41, 32768}, {42, 34816}, {50, 110400}, {51, 184320}};
    for (const Limit& l : kLimits)
        if (l.level == level)
            return std::min(l.maxDpbMbs / mbs, 16);
    return -1;
}

struct InfoCase {
    const char* name;
    int width, height;
    const char* options;
};

class H264StreamInformation : public ::testing::TestWithParam<InfoCase> {};

TEST_P(H264StreamInformation, H264ParamsDescribeTheStreamInForce)
{
    const InfoCase& c = GetParam();
    const std::string path = h264_test::MakeX264Stream(std::string("info_") + c.name, c.width, c.height, 3, c.options);
    ASSERT_FALSE(path.empty());
    Bytes stream = lumo_test::ReadFile(path);
    const long codedWidth = 16 * (TraceValue(path, "pic_width_in_mbs_minus1") + 1);
    const long codedHeight = 16 * (TraceValue(path, "pic_height_in_map_units_minus1") + 1) *
                             (2 - TraceValue(path, "frame_mbs_only_flag"));
    const long level = ProbeValue(path, "level");
    const long spsId = TraceValue(path, "seq_parameter_set_id");
    const long ppsId = TraceValue(path, "pic_parameter_set_id");
    const long entropy = TraceValue(path, "entropy_coding_mode_flag");
    ASSERT_TRUE(codedWidth > 0 && codedHeight > 0 && level > 0 && spsId >= 0 && ppsId >= 0 && entropy >= 0);

    // The parameter sets come with the initial data; the intake stops at the first slice.
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    UMC::MediaData initial;
    initial.SetBuffer(stream.data(), static_cast<uint32_t>(stream.size()));
    initial.SetDataSize(static_cast<uint32_t>(stream.size()));
    params.initialData = &initial;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::H264VideoDecoderParams info;
    ASSERT_EQ(decoder.GetInfo(&info), UMC::UMC_OK);
    EXPECT_EQ(info.streamInfo.width, c.width);
    EXPECT_EQ(info.streamInfo.height, c.height);
    EXPECT_EQ(info.profile, TraceValue(path, "profile_idc"));
    EXPECT_EQ(info.level, level);
    EXPECT_EQ(info.activeSpsId, spsId);
    EXPECT_EQ(info.activePpsId, ppsId);
    EXPECT_EQ(info.uncroppedWidth, codedWidth);
    EXPECT_EQ(info.uncroppedHeight, codedHeight);
    EXPECT_EQ(info.entropyCodingModeFlag, entropy);
    EXPECT_EQ(info.dpbSize, LevelDpbFrames(static_cast<int>(level), static_cast<int>(codedWidth * codedHeight / 256)));
    EXPECT_GT(info.numberOfFrames, info.dpbSize);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, H264StreamInformation,
    ::testing::Values(InfoCase{"cropped_cavlc_l21", 344, 280, "-level:v 2.1 -x264-params cabac=0:ref=3"},
                      InfoCase{"cabac_sps5", 64, 48, "-level:v 3.0 -x264-params sps-id=5"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// A registered user data SEI message (payload type 4) in front of the slices of an access unit.
Bytes UserDataSei(const Bytes& payload)
{
    h264_test::BitWriter w;
    w.Bits(4, 8);
    w.Bits(static_cast<uint32_t>(payload.size()), 8);
    for (uint8_t b : payload)
        w.Bits(b, 8);
    w.Trailing();
    return h264_test::NalUnit(0, 6, w.Data());
}

// Each picture of an x264 stream (no reordering) carries registered user data of its own, with
// country code 0xFF and an extension byte or with a one-byte country code; after each picture
// comes out, GetUserData gives exactly the bytes behind the country code.
TEST(H264UserData, EachPictureGivesItsRegisteredUserData)
{
    constexpr int kFrames = 6;
    const std::string path = h264_test::MakeX264Stream("user_data_base", 64, 64, kFrames, "-bf 0 -x264-params keyint=3");
    ASSERT_FALSE(path.empty());
    const Bytes base = lumo_test::ReadFile(path);
    std::vector<Bytes> units;
    std::vector<Bytes> expected;
    for (const auto& range : lumo::h264dec::SplitAccessUnits(base.data(), base.size())) {
        Bytes unit(base.begin() + static_cast<long>(range.offset),
                   base.begin() + static_cast<long>(range.offset + range.size));
        const int k = static_cast<int>(units.size());
        // Data with what would look like start codes once escaped.
        const Bytes data = {static_cast<uint8_t>('A' + k), 0, 0, 1, 0, 0, 3, static_cast<uint8_t>(k)};
        Bytes payload = k % 2 ? Bytes{0xB5} : Bytes{0xFF, static_cast<uint8_t>(0x10 + k)};
        payload.insert(payload.end(), data.begin(), data.end());
        // In front of the first slice (after the parameter sets and x264's own SEI).
        size_t slice = 0;
        for (size_t i = 0; i + 4 < unit.size(); ++i)
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && ((unit[i + 3] & 0x1F) == 1 || (unit[i + 3] & 0x1F) == 5)) {
                slice = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
                break;
            }
        const Bytes sei = UserDataSei(payload);
        unit.insert(unit.begin() + static_cast<long>(slice), sei.begin(), sei.end());
        units.push_back(std::move(unit));
        expected.push_back(data);
    }
    ASSERT_EQ(static_cast<int>(units.size()), kFrames);

    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    lumo::h264dec::RawPlaneWriter writer(sink);
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    params.postProcessing = &writer;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    // Room for the mark of a delivered picture (the pictures themselves go to the writer).
    uint8_t room[16] = {};
    UMC::VideoData out;
    out.MediaData::SetBuffer(room, sizeof room);
    std::vector<Bytes> given;
    auto takeUserData = [&]() {
        UMC::MediaData data;
        if (decoder.GetUserData(&data) != UMC::UMC_OK)
            given.push_back({});
        else
            given.emplace_back(data.GetData(), data.GetData() + data.GetDataSize());
    };
    for (Bytes& unit : units) {
        UMC::MediaData in;
        in.SetBuffer(unit.data(), static_cast<uint32_t>(unit.size()));
        in.SetDataSize(static_cast<uint32_t>(unit.size()));
        const int before = writer.Pictures();
        decoder.GetFrame(&in, &out);
        if (writer.Pictures() > before)
            takeUserData();
    }
    for (int guard = 0; guard < kFrames && decoder.GetFrame(nullptr, &out) == UMC::UMC_OK; ++guard)
        takeUserData();
    std::fclose(sink);
    EXPECT_EQ(writer.Pictures(), kFrames);
    EXPECT_EQ(given, expected);
}

} // namespace
