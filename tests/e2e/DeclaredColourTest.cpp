// Pictures take the colours their stream declares: H.264 (VUI), MPEG-2 (sequence display
// extension) and MPEG-4 (visual object signal type) streams that declare each matrix, in limited
// and full range where the syntax has a range flag, go through the built program into
// uncompressed AVI files whose frames are compared with ffmpeg's own BGR decode of the stream,
// which follows the declaration. A stream that declares nothing is BT.601, as in ffmpeg.
//
// ffmpeg's default 4:2:0 to BGR conversion takes each chroma sample for its 2 x 2 pixels, as
// ours does: the frames agree at 47 to 50 dB, one and the same picture under another matrix is
// 22 to 31 dB off. Every frame must reach kPsnrFloor against the declared decode and, where
// the declared matrix is not BT.601, come nearer to it than to ffmpeg's BT.601 decode. FCC is
// the exception: it moves no colour by more than two levels from BT.601, less than the two
// conversions' rounding differs by (the colour primitive's tests tell the two apart).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr double kPsnrFloor = 40.0;
constexpr int kWidth = 128, kHeight = 96, kPictures = 4;

struct ColourCase {
    std::string codec;    // h264, mpeg2, mpeg4
    std::string matrix;   // ffmpeg's and x264's name of the declared matrix; empty: nothing declared
    int code;             // its matrix_coefficients
    bool fullRange;
};

std::string Name(const ColourCase& c)
{
    return c.codec + "_" + (c.matrix.empty() ? "undeclared" : c.matrix) + (c.fullRange ? "_full" : "_limited");
}

void PrintTo(const ColourCase& c, std::ostream* os) { *os << Name(c); }

std::vector<BgrPicture> ReadPictures(const fs::path& raw)
{
    std::vector<BgrPicture> pictures;
    std::ifstream in(raw, std::ios::binary);
    BgrPicture picture(static_cast<size_t>(kWidth) * kHeight * 3);
    while (in.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size())))
        pictures.push_back(picture);
    return pictures;
}

// ffmpeg's BGR pictures of a stream as it declares them, and (when asked, in the same run) as
// BT.601 pictures of the declared range.
struct Reference {
    std::vector<BgrPicture> declared, asBt601;
};
Reference ReferenceBgr(const fs::path& stream, const std::string& input, bool alsoBt601)
{
    Reference ref;
    const std::string base = stream.string() + "." + std::to_string(getpid());
    const fs::path declared = base + ".declared.bgr", asBt601 = base + ".bt601.bgr";
    const std::string output = " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 ";
    if (Shell("ffmpeg -nostdin -v error -y -threads 1 -flags unaligned " + input + " -i " + Quote(stream.string()) +
              output + Quote(declared.string()) +
              (alsoBt601 ? " -vf scale=in_color_matrix=bt601" + output + Quote(asBt601.string()) : ""))
            .status == 0) {
        ref.declared = ReadPictures(declared);
        ref.asBt601 = alsoBt601 ? ReadPictures(asBt601) : ref.declared;
    }
    fs::remove(declared);
    fs::remove(asBt601);
    return ref;
}

// What ffprobe reads from the stream: "color_range=tv\ncolor_space=bt709\n" and the like.
std::string ProbedSignal(const fs::path& stream, const std::string& input)
{
    return Shell("ffprobe -v error " + input + " -select_streams v:0 -show_entries stream=color_space,color_range "
                 "-of default=nw=1 " + Quote(stream.string()))
        .output;
}

// Appends the low `count` bits of value, first bit first.
void PutBits(std::vector<bool>& bits, unsigned value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bits.push_back((value >> i) & 1);
}

// A copy of an MPEG-4 stream whose visual object header (rewritten whole) declares a video signal
// type: video format unspecified (5), the range flag, and a colour description with unspecified
// primaries and transfer (2) and the given matrix. ffmpeg's MPEG-4 encoder writes none.
bool DeclareMpeg4Signal(const fs::path& in, const fs::path& out, int matrix, bool fullRange)
{
    const std::vector<uint8_t> data = lumo_test::ReadFile(in.string());
    const uint8_t code[] = {0, 0, 1, 0xB5};
    const auto header = std::search(data.begin(), data.end(), std::begin(code), std::end(code));
    if (header == data.end())
        return false;
    const auto body = header + 4;
    const uint8_t next[] = {0, 0, 1};
    const auto end = std::search(body, data.end(), std::begin(next), std::end(next));
    std::vector<bool> bits;
    PutBits(bits, 0, 1);   // is_visual_object_identifier
    PutBits(bits, 1, 4);   // visual_object_type: video
    PutBits(bits, 1, 1);   // video_signal_type
    PutBits(bits, 5, 3);   // video_format
    PutBits(bits, fullRange ? 1 : 0, 1);
    PutBits(bits, 1, 1);   // colour_description
    PutBits(bits, 2, 8);
    PutBits(bits, 2, 8);
    PutBits(bits, static_cast<unsigned>(matrix), 8);
    bits.push_back(false);   // next_start_code: a 0, then 1s to the byte boundary
    while (bits.size() % 8)
        bits.push_back(true);
    std::vector<uint8_t> copy(data.begin(), body);
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = static_cast<uint8_t>(byte << 1 | bits[i + k]);
        copy.push_back(byte);
    }
    copy.insert(copy.end(), end, data.end());
    const fs::path part = out.string() + "." + std::to_string(getpid()) + ".part";
    if (!lumo_test::WriteFile(part, copy))
        return false;
    fs::rename(part, out);
    return true;
}

// The case's stream, made once: the declaration goes in through the encoder's own options
// (x264's VUI, ffmpeg's MPEG-2 sequence display extension) or, for MPEG-4, into the header.
fs::path Stream(const ColourCase& c)
{
    const std::string name = "colour-" + Name(c);
    if (c.codec == "h264") {
        std::string params = "bframes=0:keyint=" + std::to_string(kPictures);
        if (!c.matrix.empty())
            params += ":colormatrix=" + c.matrix;
        if (c.fullRange)
            params += ":fullrange=on";
        return FfmpegStream(name, "h264", kPictures, "-c:v libx264 -pix_fmt yuv420p -x264-params " + params + " -f h264",
                            std::to_string(kWidth) + "x" + std::to_string(kHeight));
    }
    const std::string gop = " -g " + std::to_string(kPictures) + " -bf 0 -q:v 4 ";
    if (c.codec == "mpeg2")
        return FfmpegStream(name, "m2v", kPictures,
                            "-c:v mpeg2video" + gop + (c.matrix.empty() ? "" : "-colorspace " + c.matrix + " ") +
                                "-f mpeg2video",
                            std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const fs::path plain = FfmpegStream("colour-mpeg4-plain", "m4v", kPictures, "-c:v mpeg4" + gop + "-f m4v",
                                        std::to_string(kWidth) + "x" + std::to_string(kHeight));
    if (c.matrix.empty())
        return plain;
    const fs::path declared = plain.parent_path() / (name + ".m4v");
    if (!fs::exists(declared) && !DeclareMpeg4Signal(plain, declared, c.code, c.fullRange))
        return {};
    return declared;
}

std::string InputFormat(const std::string& codec)
{
    return codec == "h264" ? "-f h264" : codec == "mpeg2" ? "-f mpegvideo" : "-f m4v";
}

class DeclaredColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(DeclaredColour, FramesFollowTheDeclaredMatrixAndRange)
{
    const ColourCase& c = GetParam();
    const fs::path stream = Stream(c);
    ASSERT_TRUE(fs::exists(stream)) << stream;
    const std::string input = InputFormat(c.codec);
    // The declaration is in the stream as ffmpeg reads it.
    const std::string probed = ProbedSignal(stream, input);
    EXPECT_NE(probed.find("color_space=" + (c.matrix.empty() ? std::string("unknown") : c.matrix) + "\n"),
              std::string::npos)
        << probed;
    if (c.fullRange) {
        EXPECT_NE(probed.find("color_range=pc\n"), std::string::npos) << probed;
    }

    const bool apart = c.code == 1 || c.code == 7 || c.code >= 9;   // visibly apart from BT.601
    const Reference ref = ReferenceBgr(stream, input, apart);
    ASSERT_EQ(ref.declared.size(), static_cast<size_t>(kPictures));
    ASSERT_EQ(ref.asBt601.size(), ref.declared.size());

    const StreamConversion run = ConvertStream("colour-" + Name(c), stream, kPictures, 40, "-c " + c.codec);
    ASSERT_TRUE(Converted(run));
    const std::vector<BgrPicture> frames = DecodeBgr(run.avi, kWidth, kHeight);
    ASSERT_EQ(frames.size(), ref.declared.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const size_t n = frames[i].size();
        const double psnr = lumo_test::Psnr(frames[i].data(), ref.declared[i].data(), n);
        EXPECT_GE(psnr, kPsnrFloor) << "frame " << i;
        if (apart) {
            EXPECT_GT(psnr, lumo_test::Psnr(frames[i].data(), ref.asBt601[i].data(), n)) << "frame " << i;
        }
    }
}

std::vector<ColourCase> Cases()
{
    struct Matrix {
        const char* name;
        int code;
    };
    const Matrix matrices[] = {{"bt709", 1},     {"fcc", 4},       {"bt470bg", 5},
                               {"smpte170m", 6}, {"smpte240m", 7}, {"bt2020nc", 9},
                               {"bt2020c", 10}};
    std::vector<ColourCase> cases;
    for (const char* codec : {"h264", "mpeg2", "mpeg4"}) {
        // MPEG-2 has no range flag: its samples are always of limited range.
        const bool hasRange = std::string(codec) != "mpeg2";
        cases.push_back({codec, "", 2, false});
        for (const Matrix& m : matrices)
            for (bool full : {false, true})
                if (!full || hasRange)
                    cases.push_back({codec, m.name, m.code, full});
    }
    // x264 declares a full range without a colour description as well.
    cases.push_back({"h264", "", 2, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, DeclaredColour, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
