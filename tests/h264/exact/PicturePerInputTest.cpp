// The program books one picture per record: fed one access unit at a time (each closed by an
// access unit delimiter, as the program's wrapper feeds its records), the decoder gives at most
// one picture per call, exactly one per call once pictures have begun to come, holds no more than
// the program allows before the first, and gives the rest when drained, whatever the threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

// Records the program may feed before the first picture comes (its picture-time book keeps
// that many).
constexpr int kMostHeldBack = 16;
constexpr int kFrames = 30;

struct Case {
    const char* name;
    const char* options;
    int threads;
};

std::string PrintName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.name) + "_t" + std::to_string(info.param.threads);
}

class H264PicturePerInput : public ::testing::TestWithParam<Case> {};

TEST_P(H264PicturePerInput, EachRecordGivesOnePictureOnceUnderWay)
{
    const Case& c = GetParam();
    const std::string path = h264_test::MakeX264Stream(std::string("per_input_") + c.name, 352, 288, kFrames, c.options);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> stream = lumo_test::ReadFile(path);

    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    lumo::h264dec::RawPlaneWriter writer(sink);
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = c.threads;
    params.flags = UMC::FLAG_VDEC_REORDER;
    params.postProcessing = &writer;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    uint8_t room[16] = {};
    UMC::VideoData out;
    out.MediaData::SetBuffer(room, sizeof room);

    static constexpr uint8_t kDelimiter[] = {0, 0, 0, 1, 0x09, 0xF0};
    std::vector<int> given;
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(stream.data(), stream.size())) {
        std::vector<uint8_t> record(stream.begin() + unit.offset, stream.begin() + unit.offset + unit.size);
        record.insert(record.end(), std::begin(kDelimiter), std::end(kDelimiter));
        UMC::MediaData in;
        in.SetBuffer(record.data(), static_cast<uint32_t>(record.size()));
        in.SetDataSize(static_cast<uint32_t>(record.size()));
        const int before = writer.Pictures();
        decoder.GetFrame(&in, &out);
        given.push_back(writer.Pictures() - before);
    }
    ASSERT_EQ(static_cast<int>(given.size()), kFrames);
    int first = 0;
    while (first < kFrames && given[first] == 0)
        ++first;
    EXPECT_LE(first, kMostHeldBack);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(given[i], i < first ? 0 : 1) << "record " << i;

    // Draining gives the pictures held back, one per call.
    int drained = 0;
    for (;;) {
        const int before = writer.Pictures();
        if (decoder.GetFrame(nullptr, &out) != UMC::UMC_OK)
            break;
        EXPECT_EQ(writer.Pictures() - before, 1);
        ++drained;
    }
    EXPECT_EQ(writer.Pictures(), kFrames);
    EXPECT_EQ(drained, first);
    std::fclose(sink);
}

std::vector<Case> Cases()
{
    const std::pair<const char*, const char*> streams[] = {
        {"ip_cavlc", "-profile:v baseline -x264-params keyint=15:qp=28"},
        {"bpyramid_cabac", "-profile:v high -bf 3 -x264-params keyint=30:b-pyramid=normal:qp=28"},
        {"b_weightp_cabac", "-profile:v main -bf 2 -x264-params keyint=30:b-pyramid=none:weightp=2:ref=3:qp=28"},
    };
    std::vector<Case> cases;
    for (const auto& [name, options] : streams)
        for (const int threads : {1, 2, 4, 8})
            cases.push_back({name, options, threads});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Threads, H264PicturePerInput, ::testing::ValuesIn(Cases()), PrintName);

} // namespace

// The test tool's access-unit cut: a unit ends before the next parameter set, delimiter, SEI or
// picture's first slice once a slice has been seen; ones that are not start codes (a 1 after a
// single zero, or after other bytes) and a start code cut off at the end change nothing.
TEST(AccessUnits, CutBeforeWhatOpensTheNextPicture)
{
    const std::vector<uint8_t> stream = {
        0, 0, 0, 1, 0x67, 0x42, 0x01, 0x01,  // SPS (0)
        0, 0, 1, 0x68, 0xCE, 0x01,           // PPS (8)
        0, 0, 0, 1, 0x65, 0x88, 0, 1, 7,     // IDR slice, first_mb 0 (14); "0 1" is no start code
        0, 0, 1, 0x65, 0x40, 1, 1,           // IDR slice further on (23)
        0, 0, 0, 1, 0x09, 0xF0,              // delimiter (30): a new unit
        0, 0, 1, 0x41, 0x9A, 5, 0, 1,        // P slice (36)
        0, 0, 1, 0x41, 0x9A, 6,              // next picture's first slice (44): a new unit
        0, 0, 1};                            // cut off
    const auto units = lumo::h264dec::SplitAccessUnits(stream.data(), stream.size());
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].offset, 0u);
    EXPECT_EQ(units[0].size, 30u);
    EXPECT_EQ(units[1].offset, 30u);
    EXPECT_EQ(units[1].size, 14u);
    EXPECT_EQ(units[2].offset, 44u);
    EXPECT_EQ(units[2].size, stream.size() - 44);
}
