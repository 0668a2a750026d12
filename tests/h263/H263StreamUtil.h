#pragma once
// Test support: H.263 streams made by Debian's ffmpeg (cached in the test-data folder),
// split at picture start codes, decoded by our decoder as the codec wrapper drives it, and
// ffmpeg's own decode of the same streams for comparison.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/StreamMaterial.h"
#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace h263test {

using lumo_test::Psnr;
using lumo_test::ReadFile;

inline std::string DataDir() { return lumo_test::DataDir("h263"); }

inline bool Run(const std::string& cmd) { return lumo_test::RunQuiet(cmd); }

// Encodes `frames` frames of a moving test pattern; returns the stream's path, "" when
// ffmpeg failed.
inline std::string MakeStream(const std::string& name, const std::string& size, int frames, const std::string& options,
                              const std::string& rate = "30000/1001", const std::string& source = "testsrc2")
{
    const std::string path = DataDir() + "/" + name + ".h263";
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i " + source + "=size=" + size + ":rate=" + rate +
               " -frames:v " + std::to_string(frames) + " " + options + " -f h263 " + tmp;
    });
    return made ? path : "";
}

// The pictures the stream was made from, planar 4:2:0.
inline std::vector<uint8_t> SourcePictures(const std::string& name, const std::string& size, int frames,
                                           const std::string& rate = "30000/1001",
                                           const std::string& source = "testsrc2")
{
    const std::string path = DataDir() + "/" + name + ".source.yuv";
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i " + source + "=size=" + size + ":rate=" + rate +
               " -frames:v " + std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p " + tmp;
    });
    return made ? ReadFile(path) : std::vector<uint8_t>{};
}

// ffmpeg's decode of the stream, planar 4:2:0.
inline std::vector<uint8_t> ReferenceDecode(const std::string& stream) { return lumo_test::FfmpegYuv420(stream, "-f h263"); }

// One unit per picture start code.
inline std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& es)
{
    return lumo_test::SplitAtPictureStartCodes(es);
}

using Decoded = lumo_test::DecodedPictures;

// Feeds every unit as the codec wrapper does and drains the held picture.
inline Decoded DecodeUnits(std::vector<std::vector<uint8_t>> units, bool reorder = true)
{
    using namespace UMC;
    return lumo_test::DecodeUnitsWith<H263VideoDecoder>(units, reorder, [&](H263VideoDecoder& dec,
                                                                            VideoDecoderParams& info, Decoded& d) {
        d.width = info.streamInfo.width;
        d.height = info.streamInfo.height;
        VideoData out;
        out.Init(d.width, d.height, YUV420, 0);
        out.Alloc();
        for (auto& u : units) {
            MediaData in;
            lumo_test::SetBytes(in, u);
            d.Collect(dec.GetFrame(&in, &out), out);
        }
        for (int i = 0; i < 3; ++i) {
            const Status st = dec.GetFrame(nullptr, &out);
            if (st == UMC_ERR_NOT_ENOUGH_DATA)
                break;
            d.Collect(st, out);
        }
    });
}

} // namespace h263test
