// What the decoder tells about a stream besides its pictures: the registered user data that came
// with each output picture, and the H.264 form of GetInfo (parameter sets in force, picture
// buffer, coded size, entropy coding) against ffprobe, ffmpeg's header trace and the level limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/H264NalSplitter.h"
#include "umc/h264/H264VideoDecoder.h"
#include "umc/h264/H264VideoDecoderParams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The lines a command prints.
std::vector<std::string> OutputLines(const std::string& command)
{
    std::vector<std::string> lines;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe))
        lines.emplace_back(line);
    ::pclose(pipe);
    return lines;
}

// The value ffmpeg prints the n-th time for a field: of its header trace ("name ... = value") or
// of ffprobe's stream entries ("name=value"); -1 when missing.
long NthValue(const std::vector<std::string>& lines, const std::string& name, int n = 0)
{
    for (const std::string& text : lines) {
        const size_t at = text.find(" " + name + " ");
        const bool traced = at != std::string::npos && text.find("= ", at) != std::string::npos;
        const bool probed = text.rfind(name + "=", 0) == 0;
        if ((traced || probed) && n-- == 0)
            return std::stol(traced ? text.substr(text.find("= ", at) + 2) : text.substr(name.size() + 1));
    }
    return -1;
}

std::vector<std::string> TraceLines(const std::string& stream)
{
    return OutputLines("ffmpeg -nostdin -f h264 -i " + stream + " -c copy -bsf:v trace_headers -f null - 2>&1");
}

long ProbeValue(const std::string& stream, const std::string& name)
{
    return NthValue(OutputLines("ffprobe -v error -f h264 -select_streams v:0 -show_entries stream=" + name +
                                " -of default=nw=1 " + stream),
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
    const std::vector<std::string> trace = TraceLines(path);
    const long codedWidth = 16 * (NthValue(trace, "pic_width_in_mbs_minus1") + 1);
    const long codedHeight = 16 * (NthValue(trace, "pic_height_in_map_units_minus1") + 1) *
                             (2 - NthValue(trace, "frame_mbs_only_flag"));
    const long level = ProbeValue(path, "level");
    const long spsId = NthValue(trace, "seq_parameter_set_id");
    const long ppsId = NthValue(trace, "pic_parameter_set_id");
    const long entropy = NthValue(trace, "entropy_coding_mode_flag");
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
    EXPECT_EQ(info.profile, NthValue(trace, "profile_idc"));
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

// NAL units of an Annex B stream, each with a four-byte start code (header byte at [4]).
std::vector<Bytes> AnnexBUnits(const Bytes& s)
{
    std::vector<Bytes> units;
    for (const Bytes& payload : h264_test::SplitUnits(s)) {
        Bytes unit = {0, 0, 0, 1};
        unit.insert(unit.end(), payload.begin(), payload.end());
        units.push_back(std::move(unit));
    }
    return units;
}

// A reader past the start code and NAL header of a unit.
struct OpenedUnit {
    std::vector<uint32_t> words;
    UMC::H264Bitstream reader;
    explicit OpenedUnit(const Bytes& unit)
    {
        reader.Reset(words.data(), 0);
        const int32_t size = UMC::CopyRbspToWords(unit.data(), static_cast<int32_t>(unit.size()), words);
        reader.Reset(words.data(), size);
        int32_t type = 0, refIdc = 0;
        reader.MatchStartCode();
        reader.GetNALUnitType(type, refIdc);
    }
};

// pic_timing with two clock timestamps (pic_struct 3) in an x264 stream whose SPS has
// pic_struct_present_flag and no HRD parameters (time_offset then has 24 bits): every stored field
// as ffmpeg's header trace reads the same message.
TEST(H264PicTiming, ClockTimestampsAsFfmpegReadsThem)
{
    const std::string base = h264_test::MakeX264Stream("pic_timing_base", 64, 64, 1, "-x264-params pic-struct=1");
    ASSERT_FALSE(base.empty());
    h264_test::BitWriter p;
    p.Bits(3, 4); // pic_struct: top, bottom
    struct Stamp {
        uint32_t ctType, nuit, counting, full, discontinuity, dropped, frames, seconds, minutes, hours, offset;
    };
    const Stamp stamps[2] = {{1, 0, 4, 1, 0, 1, 7, 12, 34, 5, 0xABCDE}, {2, 1, 6, 0, 1, 0, 29, 59, 0, 0, 0xFFFFF0}};
    for (const Stamp& t : stamps) {
        p.Bit(1); // clock_timestamp_flag
        p.Bits(t.ctType, 2);
        p.Bit(t.nuit);
        p.Bits(t.counting, 5);
        p.Bit(t.full);
        p.Bit(t.discontinuity);
        p.Bit(t.dropped);
        p.Bits(t.frames, 8);
        if (t.full) {
            p.Bits(t.seconds, 6);
            p.Bits(t.minutes, 6);
            p.Bits(t.hours, 5);
        } else {
            p.Bit(1); // seconds_flag
            p.Bits(t.seconds, 6);
            p.Bit(0); // minutes_flag
        }
        p.Bits(t.offset, 24);
    }
    if (!p.Aligned()) {
        p.Bit(1); // bit_equal_to_one, then zeros to the byte
        p.AlignZero();
    }
    h264_test::BitWriter w;
    w.Bits(1, 8);
    w.Bits(static_cast<uint32_t>(p.Data().size()), 8);
    for (uint8_t b : p.Data())
        w.Bits(b, 8);
    w.Trailing();
    const Bytes sei = h264_test::NalUnit(0, 6, w.Data());
    // x264's own pic_timing messages give way to this one, in front of the slice.
    Bytes stream;
    Bytes sps;
    for (const Bytes& unit : AnnexBUnits(lumo_test::ReadFile(base))) {
        const int type = unit[4] & 0x1F;
        if (type == 7)
            sps = unit;
        if (type == 6)
            continue;
        if (type == 5)
            stream.insert(stream.end(), sei.begin(), sei.end());
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    ASSERT_FALSE(sps.empty());
    const std::string path = h264_test::Dir() + "/pic_timing_clock.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    const std::vector<std::string> trace = TraceLines(path);
    ASSERT_EQ(NthValue(trace, "nal_hrd_parameters_present_flag"), 0);
    ASSERT_EQ(NthValue(trace, "pic_struct_present_flag"), 1);

    OpenedUnit spsUnit(sps);
    UMC::H264SeqParamSet parameters;
    ASSERT_EQ(spsUnit.reader.GetSequenceParamSet(parameters), UMC::UMC_OK);
    OpenedUnit seiUnit(sei);
    UMC::H264SEIPayLoad payload;
    seiUnit.reader.ParseSEI(&parameters, payload);
    ASSERT_EQ(payload.payLoadType, UMC::SEI_PIC_TIMING_TYPE);
    const auto& timing = payload.pic_timing;
    EXPECT_EQ(timing.pic_struct, NthValue(trace, "pic_struct"));
    ASSERT_EQ(timing.numClockTS, 2);
    EXPECT_EQ(timing.clock_timestamp[0].minutes_value, NthValue(trace, "minutes_value"));
    EXPECT_EQ(timing.clock_timestamp[0].hours_value, NthValue(trace, "hours_value"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& t = timing.clock_timestamp[i];
        EXPECT_EQ(timing.clock_timestamp_flag[i], NthValue(trace, "clock_timestamp_flag[" + std::to_string(i) + "]"));
        EXPECT_EQ(t.ct_type, NthValue(trace, "ct_type", i));
        EXPECT_EQ(t.nuit_field_based_flag, NthValue(trace, "nuit_field_based_flag", i));
        EXPECT_EQ(t.counting_type, NthValue(trace, "counting_type", i));
        EXPECT_EQ(t.full_timestamp_flag, NthValue(trace, "full_timestamp_flag", i));
        EXPECT_EQ(t.discontinuity_flag, NthValue(trace, "discontinuity_flag", i));
        EXPECT_EQ(t.cnt_dropped_flag, NthValue(trace, "cnt_dropped_flag", i));
        EXPECT_EQ(t.n_frames, NthValue(trace, "n_frames", i));
        EXPECT_EQ(t.seconds_value, NthValue(trace, "seconds_value", i));
        EXPECT_EQ(t.time_offset, NthValue(trace, "time_offset", i));
    }
}

} // namespace
