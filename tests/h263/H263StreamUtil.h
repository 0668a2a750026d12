#pragma once
// Test support: H.263 streams made by Debian's ffmpeg (cached in the test-data folder),
// split at picture start codes, decoded by our decoder as the codec wrapper drives it, and
// ffmpeg's own decode of the same streams for comparison.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace h263test {

inline std::string DataDir()
{
    const std::string dir = std::string(LUMO_TEST_DATA_DIR) + "/h263";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Encodes `frames` frames of a moving test pattern; returns the stream's path, "" when
// ffmpeg failed.
inline std::string MakeStream(const std::string& name, const std::string& size, int frames, const std::string& options,
                              const std::string& rate = "30000/1001", const std::string& source = "testsrc2")
{
    const std::string path = DataDir() + "/" + name + ".h263";
    if (!std::filesystem::exists(path)) {
        const std::string tmp = path + ".tmp.h263";
        const std::string cmd = "ffmpeg -y -nostdin -loglevel error -f lavfi -i " + source + "=size=" + size +
                                ":rate=" + rate + " -frames:v " + std::to_string(frames) + " " + options +
                                " -f h263 " + tmp;
        if (!Run(cmd))
            return "";
        std::filesystem::rename(tmp, path);
    }
    return path;
}

// The pictures the stream was made from, planar 4:2:0.
inline std::vector<uint8_t> SourcePictures(const std::string& name, const std::string& size, int frames,
                                           const std::string& rate = "30000/1001",
                                           const std::string& source = "testsrc2")
{
    const std::string path = DataDir() + "/" + name + ".source.yuv";
    if (!std::filesystem::exists(path)) {
        const std::string tmp = path + ".tmp";
        if (!Run("ffmpeg -y -nostdin -loglevel error -f lavfi -i " + source + "=size=" + size + ":rate=" + rate +
                 " -frames:v " + std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p " + tmp))
            return {};
        std::filesystem::rename(tmp, path);
    }
    return ReadFile(path);
}

// ffmpeg's decode of the stream, planar 4:2:0.
inline std::vector<uint8_t> ReferenceDecode(const std::string& stream)
{
    const std::string out = stream + ".ref.yuv";
    if (!std::filesystem::exists(out)) {
        const std::string tmp = out + ".tmp";
        if (!Run("ffmpeg -y -nostdin -loglevel error -threads 1 -f h263 -i " + stream +
                 " -f rawvideo -pix_fmt yuv420p " + tmp))
            return {};
        std::filesystem::rename(tmp, out);
    }
    return ReadFile(out);
}

// One unit per picture start code.
inline std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& es)
{
    std::vector<std::vector<uint8_t>> units;
    size_t start = 0;
    for (size_t i = 1; i + 2 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && (es[i + 2] & 0xFC) == 0x80) {
            units.emplace_back(es.begin() + static_cast<long>(start), es.begin() + static_cast<long>(i));
            start = i;
        }
    }
    if (start < es.size())
        units.emplace_back(es.begin() + static_cast<long>(start), es.end());
    return units;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames; // packed planar 4:2:0
    int errors = 0;                           // calls with a status other than 0 / -996
};

// Feeds every unit as the codec wrapper does and drains the held picture.
inline Decoded DecodeUnits(std::vector<std::vector<uint8_t>> units, bool reorder = true)
{
    using namespace UMC;
    Decoded d;
    if (units.empty())
        return d;
    H263VideoDecoder dec;
    VideoDecoderParams params;
    MediaData first;
    first.SetBuffer(units[0].data(), static_cast<uint32_t>(units[0].size()));
    first.SetDataSize(static_cast<uint32_t>(units[0].size()));
    params.initialData = &first;
    params.numThreads = 1;
    params.flags = reorder ? FLAG_VDEC_REORDER : 0;
    if (dec.Init(&params) != UMC_OK)
        return d;
    VideoDecoderParams info;
    dec.GetInfo(&info);
    d.width = info.streamInfo.width;
    d.height = info.streamInfo.height;
    VideoData out;
    out.Init(d.width, d.height, YUV420, 0);
    out.Alloc();
    auto collect = [&](Status st) {
        if (st == UMC_OK) {
            std::vector<uint8_t> f;
            for (int p = 0; p < 3; ++p) {
                const PlaneInfo* pl = out.Plane(p);
                for (int y = 0; y < pl->height; ++y)
                    f.insert(f.end(), pl->pointer + y * pl->pitch, pl->pointer + y * pl->pitch + pl->width);
            }
            d.frames.push_back(std::move(f));
        } else if (st != UMC_ERR_NOT_ENOUGH_DATA) {
            ++d.errors;
        }
    };
    for (auto& u : units) {
        MediaData in;
        in.SetBuffer(u.data(), static_cast<uint32_t>(u.size()));
        in.SetDataSize(static_cast<uint32_t>(u.size()));
        collect(dec.GetFrame(&in, &out));
    }
    for (int i = 0; i < 3; ++i) {
        const Status st = dec.GetFrame(nullptr, &out);
        if (st == UMC_ERR_NOT_ENOUGH_DATA)
            break;
        collect(st);
    }
    return d;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

} // namespace h263test
