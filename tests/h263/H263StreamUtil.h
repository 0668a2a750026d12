#pragma once
// Test support: H.263 streams made by Debian's ffmpeg (cached in the test-data folder),
// split at picture start codes, decoded by our decoder as the codec wrapper drives it, and
// ffmpeg's own decode of the same streams for comparison.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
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

// What a test does to one picture of a stream.
enum class Harm {
    Bytes,      // six bytes of 0xFF two fifths into the picture
    SwapSlices, // two slices in the middle of the picture swapped (slice-structured streams)
};

// The byte positions of the slice start codes after a picture's header (byte-aligned, as
// ffmpeg writes them).
inline std::vector<size_t> SliceStarts(const std::vector<uint8_t>& unit)
{
    std::vector<size_t> starts;
    for (size_t i = 1; i + 2 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && (unit[i + 2] & 0x80))
            starts.push_back(i);
    return starts;
}

// The picture harmed; empty when it has too few slices to swap.
inline std::vector<uint8_t> Harmed(const std::vector<uint8_t>& unit, Harm harm)
{
    std::vector<uint8_t> out = unit;
    if (harm == Harm::Bytes) {
        const size_t at = unit.size() * 2 / 5;
        if (at + 6 > unit.size())
            return {};
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + 6),
                  uint8_t{0xFF});
        return out;
    }
    const std::vector<size_t> starts = SliceStarts(unit);
    if (starts.size() < 4)
        return {};
    const size_t k = starts.size() / 2;
    const auto a = unit.begin() + static_cast<std::ptrdiff_t>(starts[k - 1]);
    const auto b = unit.begin() + static_cast<std::ptrdiff_t>(starts[k]);
    const auto c = unit.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]);
    out.assign(unit.begin(), a);
    out.insert(out.end(), b, c);
    out.insert(out.end(), a, b);
    out.insert(out.end(), c, unit.end());
    return out;
}

// The stream with its picture `index` harmed, kept in the test-data folder as <name>.h263;
// "" when the picture cannot be harmed so.
inline std::string HarmedStream(const std::string& stream, const std::string& name, size_t index, Harm harm)
{
    std::vector<std::vector<uint8_t>> units = SplitPictures(ReadFile(stream));
    if (index >= units.size())
        return "";
    units[index] = Harmed(units[index], harm);
    if (units[index].empty())
        return "";
    const std::string path = DataDir() + "/" + name + ".h263";
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        std::ofstream f(tmp, std::ios::binary);
        for (const auto& u : units)
            f.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
        return std::string(f.good() ? "true" : "false"); // written here; the command only reports it
    });
    return made ? path : "";
}

// A CIF stream of 18 pictures, intra pictures at 0, 6 and 12, with one picture harmed.
constexpr int kHarmWidth = 352, kHarmHeight = 288, kHarmPictures = 18;

struct HarmCase {
    const char* name;
    const char* stream;   // the stream before harm, shared by the cases that harm it
    const char* options;
    size_t harmed;        // the picture harmed
    Harm harm;
    double floor;         // PSNR of the intact pictures against ffmpeg's decode

    // Pictures before the harmed one, and from the next intra picture on, are intact.
    bool Intact(size_t k) const { return k < harmed || k >= (harmed / 6 + 1) * 6; }
};

inline void PrintTo(const HarmCase& c, std::ostream* os) { *os << c.name; }

// Each picture type harmed: P and I pictures of baseline H.263 (ffmpeg makes neither PB nor
// B pictures in H.263 streams), with and without GOB headers, and of slice-structured H.263+
// with two slices out of order.
inline const HarmCase kHarmCases[] = {
    {"harm_p_bytes", "harm_h263", "-c:v h263 -g 6 -q:v 4", 3, Harm::Bytes, 60.0},
    {"harm_i_bytes", "harm_h263", "-c:v h263 -g 6 -q:v 4", 6, Harm::Bytes, 60.0},
    // GOB headers: decoding goes on at the next one after the damage.
    {"harm_p_bytes_gob_headers", "harm_h263_gobs", "-c:v h263 -ps 200 -g 6 -q:v 4", 3, Harm::Bytes, 60.0},
    {"harm_p_slices_swapped", "harm_h263p", "-c:v h263p -structured_slices 1 -ps 300 -g 6 -q:v 4", 3,
     Harm::SwapSlices, 60.0},
    {"harm_i_slices_swapped", "harm_h263p", "-c:v h263p -structured_slices 1 -ps 300 -g 6 -q:v 4", 6,
     Harm::SwapSlices, 60.0},
};

// The case's stream made and harmed; "" when either failed.
inline std::string MakeHarmedStream(const HarmCase& c)
{
    const std::string plain = MakeStream(c.stream, std::to_string(kHarmWidth) + "x" + std::to_string(kHarmHeight),
                                         kHarmPictures, c.options, "25");
    return plain.empty() ? "" : HarmedStream(plain, c.name, c.harmed, c.harm);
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
