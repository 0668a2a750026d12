// Length-prefixed input (an AVC decoder configuration record, then access units of NAL units
// behind 4-byte lengths) decodes to the same pictures as the Annex B stream it was made from.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// NAL units of an Annex B stream, without their start codes.
std::vector<Bytes> NalUnits(const Bytes& s)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0)
            --end; // the zero of a four-byte start code
        units.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    }
    return units;
}

void AppendLength(Bytes& out, size_t n, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

TEST(H264LengthPrefixed, ConfigurationRecordAndLengthPrefixedUnitsDecodeLikeAnnexB)
{
    const std::string path = h264_test::MakeX264Stream("mp4_form_176x144", 176, 144, 8,
                                                       "-profile:v main -bf 2 -x264-params keyint=4:cabac=0:qp=28");
    ASSERT_FALSE(path.empty());
    const Bytes annexB = lumo_test::ReadFile(path);
    const Bytes reference = h264_test::FfmpegRaw(path);
    ASSERT_FALSE(reference.empty());

    // The configuration record from the first SPS and PPS.
    Bytes sps, pps;
    for (const Bytes& u : NalUnits(annexB)) {
        if (!u.empty() && (u[0] & 0x1F) == 7 && sps.empty())
            sps = u;
        if (!u.empty() && (u[0] & 0x1F) == 8 && pps.empty())
            pps = u;
    }
    ASSERT_GT(sps.size(), 3u);
    ASSERT_FALSE(pps.empty());
    Bytes config = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    AppendLength(config, sps.size(), 2);
    config.insert(config.end(), sps.begin(), sps.end());
    config.push_back(1);
    AppendLength(config, pps.size(), 2);
    config.insert(config.end(), pps.begin(), pps.end());

    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    lumo::h264dec::RawPlaneWriter writer(sink);
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    params.postProcessing = &writer;
    params.streamInfo.streamSubtype = 8;
    UMC::MediaData initial;
    initial.SetBuffer(config.data(), static_cast<uint32_t>(config.size()));
    initial.SetDataSize(static_cast<uint32_t>(config.size()));
    params.initialData = &initial;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::VideoData out;
    Bytes stream = annexB;
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(stream.data(), stream.size())) {
        Bytes au;
        for (const Bytes& nal : NalUnits(Bytes(stream.begin() + static_cast<long>(unit.offset),
                                               stream.begin() + static_cast<long>(unit.offset + unit.size)))) {
            AppendLength(au, nal.size(), 4);
            au.insert(au.end(), nal.begin(), nal.end());
        }
        UMC::MediaData in;
        in.SetBuffer(au.data(), static_cast<uint32_t>(au.size()));
        in.SetDataSize(static_cast<uint32_t>(au.size()));
        for (int guard = 0; guard < 16 && in.GetDataSize() > 4; ++guard) {
            const uint32_t before = in.GetDataSize();
            if (decoder.GetFrame(&in, &out) != UMC::UMC_OK && in.GetDataSize() == before)
                break;
        }
    }
    while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK) {
    }
    std::fflush(sink);
    Bytes decoded(static_cast<size_t>(std::ftell(sink)));
    std::rewind(sink);
    ASSERT_EQ(std::fread(decoded.data(), 1, decoded.size(), sink), decoded.size());
    std::fclose(sink);
    EXPECT_EQ(writer.Pictures(), 8);
    EXPECT_TRUE(decoded == reference);
}

} // namespace
