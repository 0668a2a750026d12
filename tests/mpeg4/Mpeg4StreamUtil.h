#pragma once
// Test support: makes MPEG-4 streams with Debian's ffmpeg (cached in the test-data
// folder), splits them into one access unit per VOP, decodes them with our decoder and
// reads ffmpeg's own decode of the same stream for comparison.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/StreamMaterial.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

namespace mpeg4test {

using lumo_test::Psnr;
using lumo_test::ReadFile;

inline std::string DataDir() { return lumo_test::DataDir("mpeg4"); }

inline bool Run(const std::string& cmd) { return lumo_test::RunQuiet(cmd); }

// Encodes `frames` frames of a moving test pattern with the given encoder options into
// an elementary stream; returns its path ("" when ffmpeg failed).
inline std::string MakeStream(const std::string& name, const std::string& size, int frames, const std::string& options,
                              const std::string& source = "testsrc2")
{
    const std::string path = DataDir() + "/" + name + ".m4v";
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i " + source + "=size=" + size + ":rate=25 -frames:v " +
               std::to_string(frames) + " " + options + " -f m4v " + tmp;
    });
    return made ? path : "";
}

// A hand-built stream written into the test data, ffmpeg's decode to be cached beside it;
// both are made again when the stream changed.
inline std::string PlaceStream(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = DataDir() + "/" + name + ".m4v";
    if (ReadFile(path) != bytes) {
        std::filesystem::remove(path + ".ref.yuv");
        lumo_test::WriteFile(path, bytes);
    }
    return path;
}

// ffmpeg's decode of the stream, display order, planar 4:2:0.
inline std::vector<uint8_t> ReferenceDecode(const std::string& stream) { return lumo_test::FfmpegYuv420(stream); }

// One access unit per VOP: every header before a VOP travels with it.
inline std::vector<std::vector<uint8_t>> SplitVops(const std::vector<uint8_t>& es)
{
    std::vector<std::vector<uint8_t>> units;
    size_t start = 0;
    bool vopSeen = false;
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
            continue;
        const uint8_t code = es[i + 3];
        if (vopSeen && (code == 0xB6 || code == 0xB0 || code == 0xB3 || code <= 0x2F)) {
            units.emplace_back(es.begin() + static_cast<long>(start), es.begin() + static_cast<long>(i));
            start = i;
            vopSeen = false;
        }
        if (code == 0xB6)
            vopSeen = true;
    }
    if (start < es.size())
        units.emplace_back(es.begin() + static_cast<long>(start), es.end());
    return units;
}

// Short-header streams: one unit per picture start code.
inline std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& es)
{
    return lumo_test::SplitAtPictureStartCodes(es);
}

using Decoded = lumo_test::DecodedPictures;

// Feeds every unit as the codec wrapper does (reordering on) and drains the held picture.
inline Decoded DecodeUnits(std::vector<std::vector<uint8_t>> units, bool reorder = true)
{
    using namespace UMC;
    return lumo_test::DecodeUnitsWith<MPEG4VideoDecoder>(units, reorder, [&](MPEG4VideoDecoder& dec,
                                                                             VideoDecoderParams& info, Decoded& d) {
        VideoData out;
        auto prepare = [&](int w, int h) {
            d.width = w, d.height = h;
            out.Init(w, h, YUV420, 0);
            out.Alloc();
        };
        prepare(info.streamInfo.width, info.streamInfo.height);
        for (auto& u : units) {
            MediaData in;
            lumo_test::SetBytes(in, u);
            dec.GetInfo(&info);
            if (info.streamInfo.width != d.width || info.streamInfo.height != d.height)
                prepare(info.streamInfo.width, info.streamInfo.height);
            Status st = dec.GetFrame(&in, &out);
            dec.GetInfo(&info);
            if (st == UMC_OK && (info.streamInfo.width != d.width || info.streamInfo.height != d.height)) {
                prepare(info.streamInfo.width, info.streamInfo.height);
                st = dec.GetLastFrame(&out);
            }
            d.Collect(st, out);
        }
        d.Collect(dec.GetFrame(nullptr, &out), out);
    });
}

} // namespace mpeg4test
