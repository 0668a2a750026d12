/*
 * Makes MPEG test streams with ffmpeg, has ffmpeg decode them for reference, and decodes the same
 * bytes with the UMC decoder. Both decodes end up as tightly packed planar pictures, so they can
 * be compared byte for byte or through Psnr. MakeStream gives a path that goes to ReferenceFrames,
 * while DecodeStream takes the bytes that ReadFile loads from it. Failures come back as an empty
 * string or vector, or as 0.0 from Psnr.
 */
#include "tests/mpeg2/Mpeg2Material.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestFiles.h"
#include "tools/pack/ElementaryStream.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace mpeg2_test {

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string DataDir() { return lumo_test::DataDir("mpeg2"); }

std::vector<uint8_t> ReadFile(const std::string& path) { return lumo_test::ReadFile(path); }

std::string MakeStream(const StreamSpec& spec)
{
    // The file name holds nothing of the size, encoder or frame count, so specs that differ in
    // these need different names or they share one cached stream.
    const std::string path = DataDir() + "/" + spec.name + ".m2v";
    // The rawvideo muxer writes the encoder's packets unchanged, which gives a bare elementary
    // stream with no container.
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -v error -y -f lavfi -i " + spec.source + "=size=" + std::to_string(spec.width) + "x" +
               std::to_string(spec.height) + ":rate=25 -frames:v " + std::to_string(spec.frames) + " -pix_fmt " +
               spec.pixelFormat + " " + spec.encoder + " -f rawvideo " + tmp;
    });
    return made ? path : std::string{};
}

std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& stream, const std::string& pixelFormat)
{
    const std::string raw = stream + "." + pixelFormat + ".yuv";
    // Passthrough timing keeps ffmpeg from repeating or dropping frames to fit the frame rate, so
    // reference pictures stay in step with the coded ones.
    if (!lumo_test::MakeOnce(raw, [&](const std::string& tmp) {
            return "ffmpeg -v error -y -threads 1 -i " + stream + " -vsync passthrough -f rawvideo -pix_fmt " +
                   pixelFormat + " " + tmp;
        }))
        return {};
    // Frame size from ffprobe.
    const std::string probe = raw + ".size";
    if (!std::filesystem::exists(probe))
        Run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x " + stream + " > " +
            probe);
    int w = 0, h = 0;
    if (FILE* f = std::fopen(probe.c_str(), "r")) {
        // An unreadable size becomes 0x0, which leads to the empty result below.
        if (std::fscanf(f, "%dx%d", &w, &h) != 2)
            w = h = 0;
        std::fclose(f);
    }
    // For 352x288 this is 101376 + 50688 = 152064 bytes in 4:2:0 and 202752 in yuv422p. Formats
    // other than yuv422p are counted as 4:2:0.
    const size_t frameSize = static_cast<size_t>(w) * h * (pixelFormat == "yuv422p" ? 2 : 1) +
                             (pixelFormat == "yuv422p" ? 0 : static_cast<size_t>(w) * h / 2);
    std::vector<std::vector<uint8_t>> frames;
    const auto bytes = ReadFile(raw);
    // With a frame size of zero the loop below would never advance.
    if (frameSize == 0)
        return frames;
    for (size_t off = 0; off + frameSize <= bytes.size(); off += frameSize)
        frames.emplace_back(bytes.begin() + static_cast<long>(off), bytes.begin() + static_cast<long>(off + frameSize));
    return frames;
}

namespace {

// Copies row by row and leaves out the pitch padding, so the bytes line up with ffmpeg's raw
// output.
Decoded Pack(const UMC::VideoData& v)
{
    Decoded d;
    d.width = v.GetWidth();
    d.height = v.GetHeight();
    d.corrupted = v.spare;
    d.frameType = v.frameType;
    const bool is422 = v.GetColorFormat() == UMC::YUV422;
    for (int p = 0; p < 3; ++p) {
        // Chroma is half as wide in both formats, but half as high just in 4:2:0: 352x288 gives
        // 176x144, or 176x288 for 4:2:2.
        const int w = p ? (d.width + 1) / 2 : d.width;
        const int h = p && !is422 ? (d.height + 1) / 2 : d.height;
        const uint8_t* src = v.GetPlanePointer(p);
        const size_t pitch = v.GetPlanePitch(p);
        for (int y = 0; y < h; ++y)
            d.planes.insert(d.planes.end(), src + y * pitch, src + y * pitch + w);
    }
    return d;
}

}  // namespace

std::vector<Decoded> DecodeStream(const std::vector<uint8_t>& stream, const DecodeOptions& options)
{
    std::vector<std::vector<uint8_t>> units;
    if (options.perPicture) {
        for (auto& p : Lumo::Pack::SplitMpeg2(stream))
            units.push_back(std::move(p.bytes));
    } else {
        units.push_back(stream);
    }
    std::vector<Decoded> out;
    if (units.empty())
        return out;
    UMC::MPEG2VideoDecoder decoder;
    // Init reads the first unit through its own MediaData. The loop below wraps that unit again,
    // so its bytes are still decoded from the start.
    UMC::MediaData first;
    first.SetBuffer(units[0].data(), static_cast<uint32_t>(units[0].size()));
    first.SetDataSize(static_cast<uint32_t>(units[0].size()));
    UMC::VideoDecoderParams params;
    params.initialData = &first;
    params.numThreads = options.threads;
    params.flags = options.flags;
    if (decoder.Init(&params) != UMC::UMC_OK)
        return out;
    UMC::VideoDecoderParams info;
    decoder.GetInfo(&info);
    UMC::VideoData picture;
    // Runs before each GetFrame, since a new sequence header may change the size or format. The
    // picture is reallocated just on such a change, and the old frame type is cleared.
    auto prepare = [&]() {
        decoder.GetInfo(&info);
        if (picture.GetWidth() != info.streamInfo.width || picture.GetHeight() != info.streamInfo.height ||
            picture.GetColorFormat() != info.streamInfo.colorFormat) {
            picture.Close();
            picture.Init(info.streamInfo.width, info.streamInfo.height,
                         static_cast<UMC::ColorFormat>(info.streamInfo.colorFormat), 8);
            picture.Alloc();
        }
        picture.frameType = 0;
    };
    for (auto& unit : units) {
        UMC::MediaData in;
        in.SetBuffer(unit.data(), static_cast<uint32_t>(unit.size()));
        in.SetDataSize(static_cast<uint32_t>(unit.size()));
        // One unit may hold many pictures, as it does when the whole stream is fed at once, so
        // GetFrame repeats until the data is used up.
        while (in.GetDataSize() > 0) {
            prepare();
            const uint32_t before = in.GetDataSize();
            const UMC::Status st = decoder.GetFrame(&in, &picture);
            if (st == UMC::UMC_OK)
                out.push_back(Pack(picture));
            // Without progress or a picture the same call would repeat forever. A failed call that
            // did consume data goes on with the rest.
            if (in.GetDataSize() == before && st != UMC::UMC_OK)
                break;
        }
    }
    // A null input drains pictures held back for reordering. The bound of four ends the loop even
    // if the decoder keeps returning UMC_OK.
    for (int guard = 0; guard < 4; ++guard) {
        prepare();
        if (decoder.GetFrame(nullptr, &picture) != UMC::UMC_OK)
            break;
        out.push_back(Pack(picture));
    }
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // A size mismatch scores 0.0, so a comparison against a quality threshold fails instead of
    // reading past the shorter buffer.
    if (a.size() != b.size() || a.empty())
        return 0.0;
    return lumo_test::Psnr(a.data(), b.data(), a.size());
}

}  // namespace mpeg2_test
