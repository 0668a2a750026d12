// The decoder class's contract: calls before Init, wrong records, small inputs, the stream
// description and the thread count.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "tests/h264/support/H264BitWriter.h"
#include "umc/core/MediaData.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

TEST(H264Decoder, CallsBeforeInitAndWithWrongArguments)
{
    UMC::H264VideoDecoder decoder;
    UMC::MediaData in;
    UMC::VideoData out;
    UMC::VideoDecoderParams params;
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(decoder.GetInfo(&params), UMC::UMC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(decoder.Reset(), UMC::UMC_ERR_NOT_INITIALIZED);
    UMC::BaseCodecParams plain;
    EXPECT_EQ(decoder.Init(&plain), UMC::UMC_ERR_NULL_PTR);
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    EXPECT_EQ(decoder.GetFrame(&in, nullptr), UMC::UMC_ERR_NULL_PTR);
    std::vector<uint8_t> three = {0, 0, 1};
    in.SetBuffer(three.data(), 3);
    in.SetDataSize(3);
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_ERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(in.GetDataSize(), 0u);
    // Nothing to describe before parameter sets arrived.
    EXPECT_EQ(decoder.GetInfo(&params), UMC::UMC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(decoder.SkipFrames(3), UMC::UMC_ERR_NOT_IMPLEMENTED);
    decoder.Close();
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_ERR_NOT_INITIALIZED);
}

TEST(H264Decoder, ParameterSetsInTheInitialDataDescribeTheStream)
{
    h264_test::SpsOptions sps;
    sps.widthMbs = 11;
    sps.heightMbs = 9;
    sps.cropRight = 3;
    sps.cropBottom = 2;
    std::vector<uint8_t> bytes = h264_test::Sps(sps);
    const auto pps = h264_test::Pps({});
    bytes.insert(bytes.end(), pps.begin(), pps.end());
    const std::vector<uint8_t> slice = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    bytes.insert(bytes.end(), slice.begin(), slice.end());
    UMC::MediaData initial;
    initial.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    initial.SetDataSize(static_cast<uint32_t>(bytes.size()));

    for (int threads : {1, 0, 64}) {
        UMC::H264VideoDecoder decoder;
        UMC::VideoDecoderParams params;
        params.initialData = &initial;
        params.numThreads = threads;
        initial.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        initial.SetDataSize(static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
        // The intake stopped at the first slice's start code (00 00 01: the leading zero of a
        // four-byte start code ends the unit before it).
        EXPECT_EQ(initial.GetDataSize(), slice.size() - 1);
        UMC::VideoDecoderParams info;
        ASSERT_EQ(decoder.GetInfo(&info), UMC::UMC_OK);
        EXPECT_EQ(info.streamInfo.width, 176 - 6);
        EXPECT_EQ(info.streamInfo.height, 144 - 4);
        EXPECT_EQ(info.profile, 66);
        EXPECT_GE(info.numThreads, 1);
        EXPECT_LE(info.numThreads, 8);
    }
}

// A sequence parameter set of the withdrawn High 4:4:4 profile (144) is refused as unsupported,
// not read as today's 4:4:4.
TEST(H264Decoder, WithdrawnHigh444ProfileIsRefused)
{
    h264_test::SpsOptions sps;
    sps.profile = 144;
    sps.chromaFormat = 3;
    std::vector<uint8_t> bytes = h264_test::Sps(sps);
    const auto pps = h264_test::Pps({});
    bytes.insert(bytes.end(), pps.begin(), pps.end());
    UMC::MediaData initial;
    initial.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    initial.SetDataSize(static_cast<uint32_t>(bytes.size()));
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.initialData = &initial;
    EXPECT_EQ(decoder.Init(&params), UMC::UMC_ERR_UNSUPPORTED);
    UMC::VideoDecoderParams info;
    EXPECT_EQ(decoder.GetInfo(&info), UMC::UMC_ERR_NOT_INITIALIZED);
}

// The caller's thread is one of the decoding threads: n threads start n - 1 of their own.
TEST(H264Decoder, TheCallersThreadIsOneOfTheDecodingThreads)
{
    const auto threadsNow = [] {
        const std::filesystem::directory_iterator tasks("/proc/self/task");
        return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
    };
    for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        const auto before = threadsNow();
        {
            UMC::H264VideoDecoder decoder;
            UMC::VideoDecoderParams params;
            params.numThreads = threads;
            ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
            EXPECT_EQ(threadsNow() - before, threads - 1);
        }
        // A joined thread leaves the list once the kernel has reaped it, a moment after the join.
        auto after = threadsNow();
        for (int wait = 0; wait < 200 && after != before; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            after = threadsNow();
        }
        EXPECT_EQ(after, before);
    }
}

} // namespace
