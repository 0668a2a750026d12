// Streams cut at a picture, as a recorder that starts a new file anywhere leaves them: no
// sequence header (or parameter set) before their first picture. Each is packed with its own
// -c, refused under every other with its own name, and an MPEG-2 stream so cut converts to
// ffmpeg's pictures of the whole stream from its first key picture on. Streams cut at a byte
// inside a picture are packed from their first whole picture, a line saying what was skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/PictureStarts.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

using Bytes = std::vector<uint8_t>;
using lumo_test::H263Picture;
using lumo_test::H264Picture;
using lumo_test::JpegPicture;
using lumo_test::Mpeg2Picture;
using lumo_test::Mpeg4Vop;
const std::string kPacker = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";

struct Cut {
    std::vector<size_t> pictures;   // where each picture of the whole stream begins
    size_t at = 0;                  // the picture the cut stream begins with
};

// The stream's pictures, and the first picture from `from` on that `here` picks.
Cut FindCut(const Bytes& d, const std::function<bool(const Bytes&, size_t)>& picture, size_t from,
            const std::function<bool(const Bytes&, size_t)>& here)
{
    Cut cut;
    cut.pictures = lumo_test::PictureStarts(d, picture);
    cut.at = from;
    while (cut.at < cut.pictures.size() && !here(d, cut.pictures[cut.at]))
        ++cut.at;
    return cut;
}

RunResult Packed(const fs::path& folder, const std::string& arguments)
{
    return Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o cut " + arguments + " 2>&1");
}

// The records the packer wrote, from its index (an 8-byte header, then 20 bytes a record), not
// from what it printed: a line it adds must not stand in for a record it lost.
int Records(const fs::path& folder)
{
    const fs::path index = folder / "cut.Video.index";
    return fs::exists(index) ? static_cast<int>((fs::file_size(index) - 8) / 20) : -1;
}

struct CodecWords {
    const char* option;
    const char* stream;
};

const CodecWords kCodecs[] = {
    {"mpeg2", "an MPEG-2 elementary stream"},          {"mpeg4", "an MPEG-4 Part 2 elementary stream"},
    {"h263", "an H.263 elementary stream"},            {"h264", "an H.264 elementary stream"},
    {"jpeg", "a JPEG picture or MJPEG stream"},
};

struct CutCase {
    const char* name;
    const char* extension;
    const char* encode;
    const char* option;   // the codec's -c
    std::function<bool(const Bytes&, size_t)> picture;
    std::function<bool(const Bytes&, size_t)> here;   // the picture to cut at, from the third on
};

TEST(CutStreams, AStreamCutAtAPictureIsPackedAsItsCodecAndRefusedAsAnother)
{
    const auto any = [](const Bytes&, size_t) { return true; };
    const CutCase cases[] = {
        {"mpeg2", "m2v", "-c:v mpeg2video -g 8 -bf 2 -f mpeg2video", "mpeg2", Mpeg2Picture, any},
        {"mpeg4", "m4v", "-c:v mpeg4 -g 8 -bf 2 -f m4v", "mpeg4", Mpeg4Vop, any},
        {"h263", "h263", "-c:v h263 -g 8 -f h263", "h263", H263Picture, any},
        // A P slice (nal_ref_idc 2), and a B slice that no picture refers to: its header 01 is
        // also an MPEG-4 object's start code.
        {"h264 at P", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=8:bframes=2:b-pyramid=none -f h264",
         "h264", H264Picture, [](const Bytes& d, size_t i) { return d[i + 3] == 0x41; }},
        {"h264 at B", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=8:bframes=2:b-pyramid=none -f h264",
         "h264", H264Picture, [](const Bytes& d, size_t i) { return d[i + 3] == 0x01; }},
    };
    const fs::path folder = CaseFolder("cut-streams");
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path whole = FfmpegStream(std::string("cut-") + c.extension, c.extension, 20, c.encode);
        const Bytes d = lumo_test::ReadFile(whole);
        const Cut cut = FindCut(d, c.picture, 2, c.here);
        ASSERT_LT(cut.at, cut.pictures.size());
        const std::string name = std::string("cut.") + c.extension;
        lumo_test::WriteFile(folder / name, std::span(d).subspan(cut.pictures[cut.at]));
        const int records = static_cast<int>(cut.pictures.size() - cut.at);

        for (const std::string& arguments : {std::string("-c ") + c.option + " --list " + name, "--list " + name}) {
            fs::remove(folder / "cut.Video.index");
            const RunResult packed = Packed(folder, arguments);
            EXPECT_EQ(packed.status, 0) << arguments << ": " << packed.output;
            EXPECT_EQ(Records(folder), records) << arguments << ": " << packed.output;
        }
        const CodecWords* own = nullptr;
        for (const CodecWords& w : kCodecs)
            own = w.option == std::string(c.option) ? &w : own;
        ASSERT_NE(own, nullptr);
        for (const CodecWords& other : kCodecs) {
            if (&other == own)
                continue;
            const RunResult refused = Packed(folder, std::string("-c ") + other.option + " " + name);
            EXPECT_EQ(refused.status, 2);
            EXPECT_EQ(refused.output, "lumo-pack: " + name + " is " + own->stream + ", not " + other.stream +
                                          ": pack it with -c " + c.option + "\n");
        }
    }
}

// A stream cut at a byte inside a picture (a file cut short at its start) is packed from the
// next picture on: the line names the bytes before it, the records are the pictures after it,
// and under another -c (one for each) it is named as its own codec's. An MJPEG stream so cut
// converts to those pictures.
TEST(CutStreams, AStreamCutInsideAPictureIsPackedFromItsFirstWholePicture)
{
    const auto any = [](const Bytes&, size_t) { return true; };
    const struct {
        const char* name;
        const char* extension;
        const char* encode;
        const char* option;
        const char* words;   // what the stream is named under another -c
        std::function<bool(const Bytes&, size_t)> picture;
        CodecWords other;
    } cases[] = {
        {"mpeg2", "m2v", "-c:v mpeg2video -g 8 -bf 2 -f mpeg2video", "mpeg2", "an MPEG-2 elementary stream", Mpeg2Picture,
         kCodecs[3]},
        {"mpeg4", "m4v", "-c:v mpeg4 -g 8 -bf 2 -f m4v", "mpeg4", "an MPEG-4 Part 2 elementary stream", Mpeg4Vop,
         kCodecs[0]},
        {"h263", "h263", "-c:v h263 -g 8 -f h263", "h263", "an H.263 elementary stream", H263Picture, kCodecs[1]},
        {"h264", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=8:bframes=2:b-pyramid=none -f h264", "h264",
         "an H.264 elementary stream", H264Picture, kCodecs[2]},
        {"mjpeg", "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg", "mjpeg", "an MJPEG stream", JpegPicture,
         kCodecs[3]},
    };
    constexpr int kWidth = 128, kHeight = 96, kPictures = 20, kCutIn = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = CaseFolder(std::string("byte-cut-") + c.name);
        const fs::path whole = FfmpegStream(std::string("byte-cut-") + c.name, c.extension, kPictures, c.encode);
        const Bytes d = lumo_test::ReadFile(whole);
        const Cut cut = FindCut(d, c.picture, 0, any);
        ASSERT_EQ(cut.pictures.size(), static_cast<size_t>(kPictures));
        // Half way into a picture; the next begins with its start code's zeros.
        const size_t at = (cut.pictures[kCutIn] + cut.pictures[kCutIn + 1]) / 2;
        size_t next = cut.pictures[kCutIn + 1];
        while (d[next - 1] == 0)
            --next;
        const std::string name = std::string("cut.") + c.extension;
        lumo_test::WriteFile(folder / name, std::span(d).subspan(at));

        const RunResult packed = Packed(folder, std::string("--list -c ") + c.option + " " + name);
        EXPECT_EQ(packed.status, 0);
        const std::string line = "lumo-pack: " + name + " begins inside a picture: " + std::to_string(next - at) +
                                 " bytes skipped, packed from its first whole picture\n";
        ASSERT_EQ(packed.output.substr(0, line.size()), line);
        EXPECT_EQ(Records(folder), kPictures - (kCutIn + 1));
        const RunResult refused = Packed(folder, std::string("-c ") + c.other.option + " " + name);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.output, "lumo-pack: " + name + " is " + c.words + ", not " + c.other.stream +
                                      ": pack it with -c " + c.option + "\n");
        if (c.option != std::string("mjpeg"))
            continue;
        ASSERT_EQ(Packed(folder, name).status, 0);
        const RunResult run = Convert({folder / "cut.Video.index"});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> pictures = DecodeBgr(whole, kWidth, kHeight, "-f mjpeg");
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
        std::vector<int> expected;
        for (int k = kCutIn + 1; k < kPictures; ++k)
            expected.push_back(k);
        EXPECT_EQ(NearestPictures(DecodeBgr(folder / "cut.avi", kWidth, kHeight), pictures), expected);
    }
}

// The pictures before the first key picture have nothing to be decoded against: the AVI
// begins with the key picture and holds every picture after it on the grid, at 25 pictures a
// second and at one a second.
TEST(CutStreams, AnMpeg2StreamCutAtAPictureConvertsFromItsFirstKeyPicture)
{
    constexpr int kWidth = 128, kHeight = 96, kPictures = 20, kCutAt = 3, kKey = 8;
    const fs::path whole = FfmpegStream("cut-mpeg2-gop8", "m2v", kPictures,
                                        "-c:v mpeg2video -g 8 -bf 0 -sc_threshold 1000000000 -q:v 4 -f mpeg2video");
    const std::vector<BgrPicture> pictures = DecodeBgr(whole, kWidth, kHeight, "-f mpegvideo");
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
    ASSERT_EQ(TypesInStreamOrder(whole, "-f mpegvideo"), "IPPPPPPPIPPPPPPPIPPP");
    const Bytes d = lumo_test::ReadFile(whole);
    const Cut cut = FindCut(d, Mpeg2Picture, kCutAt, [](const Bytes&, size_t) { return true; });
    ASSERT_EQ(cut.pictures.size(), static_cast<size_t>(kPictures));

    for (const int stepMs : {40, 1000}) {
        SCOPED_TRACE(stepMs);
        const fs::path folder = CaseFolder("cut-mpeg2-" + std::to_string(stepMs));
        lumo_test::WriteFile(folder / "cut.m2v", std::span(d).subspan(cut.pictures[kCutAt]));
        const RunResult packed = Packed(folder, "-c mpeg2 --step-ms " + std::to_string(stepMs) + " cut.m2v");
        ASSERT_EQ(packed.status, 0) << packed.output;
        const RunResult run = Convert({folder / "cut.Video.index"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "Converting finished.\n");

        std::vector<int> expected = GridPictures(Steps(kPictures - kKey, stepMs));
        for (int& picture : expected)
            picture += kKey;
        EXPECT_EQ(NearestPictures(DecodeBgr(folder / "cut.avi", kWidth, kHeight), pictures), expected);
    }
}

}  // namespace
