// Length-prefixed input (an AVC decoder configuration record, then access units of NAL units
// behind 4-byte lengths) decodes to the same pictures as the Annex B stream it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low `bytes` bytes of n, most significant first, as both the configuration record and
// the samples need: n = 300 in 2 bytes gives 01 2C. Higher bits are dropped silently, so the
// caller must pick a width that holds n.
void AppendLength(Bytes& out, size_t n, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// What one decode leaves behind. A decode that stops early returns the defaults, where info still
// reads UMC_OK, so only the picture count and the planes tell a failed start from a good run.
struct Decoded {
    int pictures = 0;
    Bytes planes;
    UMC::Status info = UMC::UMC_OK; // GetInfo after the last picture
    int width = 0;
    int height = 0;
};

// The configuration record as the decoder's initial data, then one sample per GetFrame, then
// the flush; every picture as raw planes.
Decoded DecodeLengthPrefixed(Bytes config, std::vector<Bytes> samples, int threads)
{
    // Both inputs are taken by value: SetBuffer gets pointers to these private, writable copies,
    // so a caller can pass the same track for several runs and each starts from the same bytes.
    Decoded d;
    std::FILE* sink = std::tmpfile();
    if (!sink)
        return d;
    // Declared before the decoder, which is handed its address, so it is destroyed after the
    // decoder.
    lumo::h264dec::RawPlaneWriter writer(sink);
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = threads;
    params.postProcessing = &writer;
    params.streamInfo.streamSubtype = 8;
    UMC::MediaData initial;
    initial.SetBuffer(config.data(), static_cast<uint32_t>(config.size()));
    initial.SetDataSize(static_cast<uint32_t>(config.size()));
    params.initialData = &initial;
    if (decoder.Init(&params) != UMC::UMC_OK) {
        std::fclose(sink);
        return d;
    }
    UMC::VideoData out;
    for (Bytes& sample : samples) {
        UMC::MediaData in;
        in.SetBuffer(sample.data(), static_cast<uint32_t>(sample.size()));
        in.SetDataSize(static_cast<uint32_t>(sample.size()));
        // One sample may take several GetFrame calls. The loop goes on while more than a bare
        // 4-byte length is left, and a failed call ends it only if it consumed nothing. The limit
        // of 16 calls stops a decoder that reports success without taking any input.
        for (int guard = 0; guard < 16 && in.GetDataSize() > 4; ++guard) {
            const uint32_t before = in.GetDataSize();
            if (decoder.GetFrame(&in, &out) != UMC::UMC_OK && in.GetDataSize() == before)
                break;
        }
    }
    // A null input asks for the pictures still held back, such as those waiting for output order
    // with B pictures; the first status other than UMC_OK ends the flush.
    while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK) {
    }
    UMC::VideoDecoderParams info;
    d.info = decoder.GetInfo(&info);
    d.width = info.streamInfo.width;
    d.height = info.streamInfo.height;
    std::fflush(sink);
    // After the flush the write position is the number of bytes written, so it sizes the buffer
    // before the rewind.
    d.planes.resize(static_cast<size_t>(std::ftell(sink)));
    std::rewind(sink);
    // A short read empties the planes, so the comparison with the reference fails instead of
    // running on partly filled data.
    if (std::fread(d.planes.data(), 1, d.planes.size(), sink) != d.planes.size())
        d.planes.clear();
    std::fclose(sink);
    d.pictures = writer.Pictures();
    return d;
}

// The video track of an MP4 file as the file carries it: the configuration record and the
// samples in decoding order.
struct Mp4Track {
    Bytes config;
    std::vector<Bytes> samples;
};

// Any failure gives an empty track, or one with fewer samples, so the caller has to check the
// sample count. A failed avformat_open_input frees the context itself, hence the return without a
// close.
Mp4Track ReadMp4Track(const std::string& path)
{
    Mp4Track track;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return track;
    // A failed probe becomes -1, the same as no video stream, so both skip the reading and still
    // reach the close.
    const int video = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (video >= 0) {
        const AVCodecParameters* par = format->streams[video]->codecpar;
        // The record and the packets belong to libavformat and go away with the close or the
        // unref, so their bytes are copied out here and in the loop.
        track.config.assign(par->extradata, par->extradata + par->extradata_size);
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == video)
                track.samples.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return track;
}

// nal_unit_types of the 4-byte length-prefixed units of a sample.
std::vector<int> UnitTypes(const Bytes& sample)
{
    std::vector<int> types;
    // The bound leaves room for the 4-byte length and the header byte after it. A unit of n = 10
    // bytes at 0 puts the next length at 14.
    for (size_t at = 0; at + 4 < sample.size();) {
        const size_t n = (size_t{sample[at]} << 24) | (size_t{sample[at + 1]} << 16) | (size_t{sample[at + 2]} << 8) |
                         sample[at + 3];
        // The low five bits of the header byte are the type: 0x67 gives 7 (SPS), 0x68 gives 8
        // (PPS).
        types.push_back(sample[at + 4] & 0x1F);
        at += 4 + n;
    }
    return types;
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
    for (const Bytes& u : h264_test::SplitUnits(annexB)) {
        if (!u.empty() && (u[0] & 0x1F) == 7 && sps.empty())
            sps = u;
        if (!u.empty() && (u[0] & 0x1F) == 8 && pps.empty())
            pps = u;
    }
    // Bytes 1 to 3 of the SPS (profile, constraint flags, level) are copied into the record, so it
    // must be longer than that.
    ASSERT_GT(sps.size(), 3u);
    ASSERT_FALSE(pps.empty());
    // Version 1 and the three SPS bytes, then 0xFF, whose low two bits (3) mean lengths of 3 + 1 =
    // 4 bytes, then 0xE1, whose low five bits count one SPS. The samples below must use the same
    // 4-byte lengths.
    Bytes config = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    AppendLength(config, sps.size(), 2);
    config.insert(config.end(), sps.begin(), sps.end());
    config.push_back(1);
    AppendLength(config, pps.size(), 2);
    config.insert(config.end(), pps.begin(), pps.end());

    std::vector<Bytes> samples;
    // One sample for each access unit. Every unit is carried over, so parameter sets repeated in
    // the stream stay in the samples too, unlike in the next test.
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(annexB.data(), annexB.size())) {
        Bytes au;
        for (const Bytes& nal : h264_test::SplitUnits(Bytes(annexB.begin() + static_cast<long>(unit.offset),
                                               annexB.begin() + static_cast<long>(unit.offset + unit.size)))) {
            AppendLength(au, nal.size(), 4);
            au.insert(au.end(), nal.begin(), nal.end());
        }
        samples.push_back(std::move(au));
    }
    const Decoded d = DecodeLengthPrefixed(config, samples, 1);
    EXPECT_EQ(d.pictures, 8);
    EXPECT_TRUE(d.planes == reference);
}
// x264's High profile parameter sets at 64x128 need emulation prevention inside the SPS
// (11 00 00 03 00 01): an MP4 file carries them only in its configuration record, which is split
// by its own lengths, never searched for start codes.
TEST(H264LengthPrefixed, ParameterSetsOnlyInTheRecordDecodeLikeFfmpeg)
{
    const std::string path = h264_test::Dir() + "/mp4_record_64x128.mp4";
    ASSERT_TRUE(lumo_test::MakeOnce(path, [](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=64x128:rate=25 -frames:v 10 "
               "-c:v libx264 -profile:v high -bf 2 -x264-params qp=26 -f mp4 " + tmp;
    }));
    const std::string referencePath = path + ".ref.yuv";
    ASSERT_TRUE(lumo_test::MakeOnce(referencePath, [&](const std::string& tmp) {
        // Passthrough keeps ffmpeg from repeating or dropping frames to hold a rate, so the
        // reference has just the decoded pictures.
        return "ffmpeg -y -nostdin -loglevel error -threads 1 -flags unaligned -i " + path +
               " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + tmp;
    }));
    const Bytes reference = lumo_test::ReadFile(referencePath);
    const Mp4Track track = ReadMp4Track(path);
    ASSERT_EQ(track.samples.size(), 10u);
    // The record: one SPS with an emulation prevention byte, one PPS; no sample repeats them.
    ASSERT_GT(track.config.size(), 8u);
    // The first SPS length is in bytes 6 and 7, high byte first, and its data starts at byte 8.
    const size_t spsLength = (size_t{track.config[6]} << 8) | track.config[7];
    ASSERT_EQ(track.config[5] & 0x1F, 1);
    const Bytes sps(track.config.begin() + 8, track.config.begin() + 8 + static_cast<long>(spsLength));
    const Bytes escaped = {0x00, 0x00, 0x03, 0x00, 0x01};
    // Guards the premise: without these bytes in the SPS the test would pass without covering
    // emulation prevention in the record.
    ASSERT_NE(std::search(sps.begin(), sps.end(), escaped.begin(), escaped.end()), sps.end());
    // With no type 7 or 8 in any sample, the decoder can only have its parameter sets from the
    // record.
    for (const Bytes& sample : track.samples)
        for (int type : UnitTypes(sample))
            ASSERT_TRUE(type != 7 && type != 8);

    for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        const Decoded d = DecodeLengthPrefixed(track.config, track.samples, threads);
        EXPECT_EQ(d.info, UMC::UMC_OK);
        EXPECT_EQ(d.width, 64);
        EXPECT_EQ(d.height, 128);
        EXPECT_EQ(d.pictures, 10);
        EXPECT_TRUE(d.planes == reference);
    }
}

} // namespace
