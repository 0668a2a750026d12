/*
 * Builds the inputs and the expected outputs for the decoder tests. MakeStream has ffmpeg encode a
 * synthetic clip to a cached .h264 file, and ReferenceFrames decodes that file to raw frames, also
 * cached beside it. RecorderFrames cuts the same stream into NAL units, groups these into access
 * units and wraps each one in the recorder's layout. Packed and ExpectedBgr bring the decoded
 * picture and the reference frame to the same tightly packed BGR form, so that they compare byte
 * for byte.
 */
#include "tests/video/Material.h"

#include "platform/ipp/ColorYuv420.h"

#include "tests/support/TestFiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace video_test {

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string DataDir() { return lumo_test::DataDir("video"); }

std::vector<uint8_t> ReadFile(const std::string& path) { return lumo_test::ReadFile(path); }

// Tests run in parallel processes: each makes its own copy and the first rename wins.
static std::string Part(const std::string& path) { return path + "." + std::to_string(::getpid()) + ".part"; }

std::string MakeStream(const StreamSpec& spec)
{
    // The name alone identifies the cached file, so a spec with changed size or encoder options
    // needs a new name too.
    const std::string path = DataDir() + "/" + spec.name + ".h264";
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(spec.width) + "x" +
               std::to_string(spec.height) + ":rate=25 -frames:v " + std::to_string(spec.frames) + " -pix_fmt " +
               spec.pixelFormat + " -c:v libx264 " + spec.x264 + " -f h264 " + tmp;
    });
    return made ? path : std::string();
}

std::string WithParameterSetsOnce(const std::string& stream)
{
    // Expects a path ending in ".h264": the five characters cut off here turn a.h264 into
    // a.once.h264.
    const std::string path = stream.substr(0, stream.size() - 5) + ".once.h264";
    if (lumo_test::NonEmptyFile(path))
        return path;
    std::vector<uint8_t> out;
    bool seen = false;
    for (const NalUnit& u : SplitNalUnits(ReadFile(stream))) {
        // Sets ahead of the first slice all stay; only after a slice (type 1 or 5) has gone by are
        // further ones dropped.
        if ((u.type == 7 || u.type == 8) && seen)
            continue;
        if (u.type == 1 || u.type == 5)
            seen = true;
        out.insert(out.end(), u.bytes.begin(), u.bytes.end());
    }
    // Written under a name of this process and then renamed, so a parallel test never finds a
    // half-written file at the final path.
    const std::string tmp = Part(path);
    lumo_test::WriteFile(tmp, out);
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? path : std::string();
}

std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& stream, const StreamSpec& spec,
                                                  const std::string& pixelFormat)
{
    const std::string path = stream + "." + pixelFormat + ".raw";
    if (!lumo_test::MakeOnce(path, [&](const std::string& tmp) {
            return "ffmpeg -nostdin -loglevel error -y -threads 1 -i " + stream + " -f rawvideo -pix_fmt " +
                   pixelFormat + " " + tmp;
        }))
        return {};
    const std::vector<uint8_t> all = ReadFile(path);
    // Anything but bgr24 is sized as 8-bit 4:2:0. A 320x240 frame takes 230400 bytes as bgr24 and
    // 115200 as yuv420p.
    const size_t frameSize = pixelFormat == "bgr24"
                                 ? static_cast<size_t>(spec.width) * spec.height * 3
                                 : static_cast<size_t>(spec.width) * spec.height * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    // An incomplete frame at the end of the file is left out.
    for (size_t at = 0; at + frameSize <= all.size(); at += frameSize)
        frames.emplace_back(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + frameSize));
    return frames;
}

std::vector<NalUnit> SplitNalUnits(const std::vector<uint8_t>& s)
{
    std::vector<size_t> starts;   // offsets of the first byte after each 00 00 01
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<NalUnit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // With 00 00 00 01 67 AA 00 00 00 01 68 the starts are 4 and 10. The first end is 7, and
        // the loop moves it to 6, leaving 67 AA. A NAL unit cannot end in a zero byte, so no
        // payload is lost.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0)
            --end;   // trailing zeros belong to the next start code
        NalUnit u;
        // The low five bits of the header byte are the type: 0x67 gives 7. A start code at the
        // very end of the data has no header and gets type 0.
        u.type = starts[k] < s.size() ? (s[starts[k]] & 0x1F) : 0;
        // Three-byte start codes become four bytes as well, so the header is at bytes[4] in each
        // unit, which SplitAccessUnits relies on.
        u.bytes = {0, 0, 0, 1};
        u.bytes.insert(u.bytes.end(), s.begin() + static_cast<ptrdiff_t>(starts[k]), s.begin() + static_cast<ptrdiff_t>(end));
        units.push_back(std::move(u));
    }
    return units;
}

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& annexB)
{
    std::vector<AccessUnit> out;
    AccessUnit current;
    bool hasSlice = false;
    for (NalUnit& u : SplitNalUnits(annexB)) {
        const bool slice = u.type == 1 || u.type == 5;
        // The field is Exp-Golomb coded, where 0 is a single 1 bit, so the top bit after the
        // header is enough to tell.
        const bool firstSlice = slice && u.bytes.size() > 5 && (u.bytes[5] & 0x80);   // first_mb_in_slice == 0
        const bool opensUnit = u.type == 9 || u.type == 7 || u.type == 8 || u.type == 6 || firstSlice;
        // A unit closes only once it holds a slice. SPS, PPS and SEI therefore stay with the
        // picture they precede, and further slices of one picture stay together.
        if (hasSlice && opensUnit) {
            out.push_back(std::move(current));
            current = {};
            hasSlice = false;
        }
        if (slice)
            hasSlice = true;
        if (u.type == 5)
            current.idr = true;
        current.units.push_back(std::move(u));
    }
    // Trailing units without a slice form no picture and are dropped.
    if (hasSlice)
        out.push_back(std::move(current));
    return out;
}

static void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first: 400 (0x190) becomes 90 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> RecorderPayload(const AccessUnit& unit, const NalUnit* sps, const NalUnit* pps,
                                     bool withParameterSets)
{
    std::vector<uint8_t> out;
    // Without either set the count is 0 as well. The entry lengths include the four start code
    // bytes.
    if (withParameterSets && sps && pps) {
        PutLe32(out, 2);
        for (const NalUnit* u : {sps, pps}) {
            PutLe32(out, static_cast<uint32_t>(u->bytes.size()));
            out.insert(out.end(), u->bytes.begin(), u->bytes.end());
        }
    } else {
        PutLe32(out, 0);
    }
    for (const NalUnit& u : unit.units)
        if (u.type != 7 && u.type != 8)
            out.insert(out.end(), u.bytes.begin(), u.bytes.end());
    return out;
}

std::vector<Frame> RecorderFrames(const std::vector<uint8_t>& annexB, bool repeatParameterSets)
{
    std::vector<Frame> frames;
    NalUnit sps, pps;
    bool first = true;
    for (const AccessUnit& unit : SplitAccessUnits(annexB)) {
        for (const NalUnit& u : unit.units) {
            if (u.type == 7)
                sps = u;
            if (u.type == 8)
                pps = u;
        }
        // The sets were picked up just above, so a key frame carries its own. Without repetition,
        // only an IDR picture at the very start of the stream gets a prefix.
        const bool prefix = unit.idr && (first || repeatParameterSets);
        frames.push_back({static_cast<uint8_t>(unit.idr ? 7 : 8), RecorderPayload(unit, &sps, &pps, prefix)});
        first = false;
    }
    return frames;
}

std::vector<uint8_t> Packed(const TQelBitmap& b)
{
    std::vector<uint8_t> out;
    // Goes row by row because rows may be padded: a picture 5 pixels wide has 15 bytes of pixels
    // in a longer row.
    for (int y = 0; y < b.height; ++y)
        out.insert(out.end(), b.Row(y), b.Row(y) + 3 * b.width);
    return out;
}

std::vector<uint8_t> ExpectedBgr(const std::vector<uint8_t>& yuv, int w, int h)
{
    const uint8_t* y = yuv.data();
    // The plane offsets need the full height, so they are taken before h is cut to 1080.
    const uint8_t* u = y + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    int skip = 0;
    if (w == 1920 && h == 1084) {
        skip = 4;
        h = 1080;
    }
    // Skipping 4 luma rows means 2 rows in each chroma plane: 7680 bytes into Y, and 1920 into U
    // and V.
    const uint8_t* planes[3] = {y + skip * w, u + skip / 2 * (w / 2), v + skip / 2 * (w / 2)};
    const int steps[3] = {w, w / 2, w / 2};
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    if (ippiYCbCr420ToBGR_8u_P3C3R_Ref(planes, steps, out.data(), 3 * w, {w, h}) != ippStsNoErr)
        out.clear();
    return out;
}

}  // namespace video_test
