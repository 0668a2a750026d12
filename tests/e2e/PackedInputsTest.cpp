// What a user hands the recording packer: elementary streams, and a phone's MP4 or another
// container, whose video is read through libavformat with each picture at the container's time
// for it (a phone's variable rate too), and converts to its own pictures at their times. What
// it cannot pack (a raw HEVC stream, a Y4M file, another codec's stream, text, a name that is
// no file, a container of a video no codec here takes) is refused with exit status 2 and a line
// saying what it is; the ffmpeg command the line gives for the video it holds makes a stream
// the packer takes. A stream is packed at its own timing, with a line where that is not 25
// pictures a second; a step that is not positive is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "tests/e2e/ContainerFrames.h"
#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kPictures = 10;
constexpr int kWidth = 176, kHeight = 144;
const std::string kPacker = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
// Ten pictures of the test pattern, 25 a second.
const std::string kPattern = "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4";
// Ten pictures of it at another rate.
std::string Rate(const std::string& rate)
{
    return "-f lavfi -i testsrc2=size=176x144:rate=" + rate + " -frames:v 10";
}

// A minute of it at a rate, in pictures of a size.
std::string Minute(const std::string& rate, const std::string& size)
{
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -frames:v 1800";
}

// The files a case names, made at test time in its own folder when first named; names as a
// user would have them.
class Material {
public:
    explicit Material(const std::string& caseName) : folder(CaseFolder(caseName)) {}

    // The input files among lumo-pack's arguments.
    void NeedInputs(const std::string& arguments)
    {
        std::istringstream words(arguments);
        std::string word;
        while (words >> word) {
            if (word == "-c" || word == "--step-ms" || word == "--times-ms")
                words >> word;
            else if (word[0] != '-')
                Need(word);
        }
    }

    void Need(const std::string& name)
    {
        if (fs::exists(folder / name))
            return;
        const std::string x264 = kPattern + " -c:v libx264 -pix_fmt yuv420p";
        const std::map<std::string, std::string> made = {
            // A phone's video: H.264 and AAC sound in an MP4.
            {"phone.mp4", kPattern + " -f lavfi -i sine=duration=0.4 -c:v libx264 -pix_fmt yuv420p -c:a aac"},
            {"camera.mkv", x264},
            {"camera.mov", x264},
            {"webcam.avi", x264},
            {"dvr.ts", x264 + " -f mpegts"},
            {"stream.flv", x264},
            {"dvd.mpg", kPattern + " -c:v mpeg2video -bf 2 -f vob"},
            {"mpeg2.mkv", kPattern + " -c:v mpeg2video -bf 2"},
            {"mpeg4.mkv", kPattern + " -c:v mpeg4 -bf 2"},
            {"mpeg4b.avi", kPattern + " -c:v mpeg4 -bf 2"},
            {"mjpeg.mkv", kPattern + " -c:v mjpeg"},
            // Stored with its index first, so that only its pictures can go missing.
            {"faststart.mp4", x264 + " -movflags +faststart"},
            {"x264.h264", x264 + " -f h264"},
            {"mpeg4.mp4", kPattern + " -c:v mpeg4 -f mp4"},
            {"mpeg4.avi", kPattern + " -c:v mpeg4"},
            {"mpeg4.ts", kPattern + " -c:v mpeg4 -f mpegts"},
            {"mpeg2.ts", kPattern + " -c:v mpeg2video -f mpegts"},
            {"h263.3gp", kPattern + " -c:v h263"},
            {"mjpeg.avi", kPattern + " -c:v mjpeg"},
            {"hevc.mkv", kPattern + " -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none"},
            {"hevc.hevc", kPattern + " -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none -f hevc"},
            {"vp9.ivf", kPattern + " -c:v libvpx-vp9 -deadline realtime -f ivf"},
            {"src.y4m", kPattern + " -pix_fmt yuv420p -f yuv4mpegpipe"},
            {"mjpeg30.avi", Rate("30") + " -c:v mjpeg"},
            {"vp9.webm", kPattern + " -c:v libvpx-vp9 -deadline realtime"},
            {"sound.mp4", "-f lavfi -i sine=duration=0.4 -c:a aac"},
            {"video.m4v", kPattern + " -c:v mpeg4 -f m4v"},
            {"video.m2v", kPattern + " -c:v mpeg2video -f mpeg2video"},
            {"video.h263", kPattern + " -c:v h263 -f h263"},
            {"video.mjpeg", kPattern + " -c:v mjpeg -f mjpeg"},
            {"picture.jpg", kPattern + " -frames:v 1 -f image2"},
            // Streams timed otherwise than 25 a second.
            {"rate30.h264", Rate("30") + " -c:v libx264 -pix_fmt yuv420p -f h264"},
            {"rate1.h264", Rate("1") + " -c:v libx264 -pix_fmt yuv420p -f h264"},
            {"rate30.m4v", Rate("30") + " -c:v mpeg4 -bf 2 -f m4v"},
            {"ntsc.m4v", Rate("30000/1001") + " -c:v mpeg4 -bf 2 -f m4v"},
            {"xvid24.m4v", Rate("24") + " -c:v libxvid -f m4v"},
            {"rate30.m2v", Rate("30") + " -c:v mpeg2video -f mpeg2video"},
            {"ntsc.m2v", Rate("30000/1001") + " -c:v mpeg2video -f mpeg2video"},
            {"ntsc.h263", Rate("30000/1001") + " -c:v h263 -f h263"},
            {"rate30p.h263", Rate("30") + " -c:v h263p -f h263"},
            // A minute at 30 (or 29.97) a second, in small pictures.
            {"minute30.h264", Minute("30", "64x48") + " -c:v libx264 -pix_fmt yuv420p -f h264"},
            {"minute-ntsc.h263", Minute("30000/1001", "128x96") + " -c:v h263 -f h263"},
            // A phone's video: 30 pictures a second for 3 s, then 15 a second for 3 s (the
            // pictures of a 30 a second clock, every other one dropped), with B pictures.
            {"vfr.mp4", "-f lavfi -i testsrc2=size=96x64:rate=30:duration=6 -vf \"select='lt(t\\,3)+not(mod(n\\,2))'\" "
                        "-fps_mode vfr -c:v libx264 -pix_fmt yuv420p"},
            // 29.97 a second on a clock of whole milliseconds, with a pyramid of B pictures.
            {"ntsc.mkv", "-f lavfi -i testsrc2=size=96x64:rate=30000/1001 -frames:v 120 -c:v libx264 -pix_fmt yuv420p "
                         "-x264-params bframes=3:b-pyramid=normal"},
            // An AVI file, which keeps no presentation times, of MPEG-4 Part 2 with B pictures.
            {"bframes30.avi", "-f lavfi -i testsrc2=size=96x64:rate=30 -frames:v 120 -c:v mpeg4 -bf 2"},
            // An MPEG-4 stream taken out of its MP4 without the headers kept there: it opens with
            // a group of VOPs, whose start code an MPEG-2 sequence header shares.
            {"gov-first.m4v", "-i mpeg4.mp4 -map 0:v:0 -c:v copy -f m4v"},
        };
        if (name == "gov-first.m4v")
            MadeOnce("mpeg4.mp4", made.at("mpeg4.mp4"));
        if (const auto recipe = made.find(name); recipe != made.end()) {
            const fs::path cached = MadeOnce(name, recipe->second);
            ASSERT_TRUE(fs::exists(cached)) << name;
            fs::copy_file(cached, folder / name);
        } else if (name == "clip.h264") {   // an MP4 named as H.264
            Need("phone.mp4");
            fs::copy_file(folder / "phone.mp4", folder / name);
        } else if (name == "cut.mp4") {   // a download cut short: no index of its samples
            Need("phone.mp4");
            std::ifstream whole(folder / "phone.mp4", std::ios::binary);
            std::vector<char> head(2048);
            whole.read(head.data(), static_cast<std::streamsize>(head.size()));
            std::ofstream(folder / name, std::ios::binary).write(head.data(), whole.gcount());
        } else if (name == "emptied.mp4") {   // cut short after its index: no picture left
            Need("faststart.mp4");
            const std::string whole = ReadText(folder / "faststart.mp4");
            const size_t pictures = whole.find("mdat");
            ASSERT_NE(pictures, std::string::npos);
            std::ofstream(folder / name, std::ios::binary) << whole.substr(0, pictures + 4);
        } else if (name.rfind("missing", 0) == 0) {
            // a name that is no file
        } else if (name == "folder.h264") {
            fs::create_directories(folder / name);
        } else if (name == "zeros.264") {   // zero bytes before the first start code
            Need("x264.h264");
            std::ofstream zeros(folder / name, std::ios::binary);
            zeros.write("\0\0\0\0", 4);
            zeros << std::ifstream(folder / "x264.h264", std::ios::binary).rdbuf();
        } else if (name == "notes.txt") {
            std::ofstream(folder / name) << "cam1 2024-05-01 12:00\nfront door, \u00fcmlaut\n";
        } else if (name == "empty.h264") {
            std::ofstream(folder / name);
        } else if (name == "noise.bin") {
            std::ofstream noise(folder / name, std::ios::binary);
            for (int i = 0; i < 4096; ++i)
                noise.put(static_cast<char>(255 - i % 256));
        } else {
            FAIL() << "no recipe for " << name;
        }
    }

    const fs::path folder;
};

// lumo-pack run in the folder, writing base.Video.*; standard error in the output.
RunResult PackIn(const fs::path& folder, const std::string& base, const std::string& arguments)
{
    return Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o " + base + " " + arguments + " 2>&1");
}

int RecordsListed(const RunResult& packed)
{
    return static_cast<int>(std::count(packed.output.begin(), packed.output.end(), '\n'));
}

const std::string kNotH264 = ", not an H.264 elementary stream";
// An MP4 file cut short before its index, which a phone writes last.
const std::string kIndexMissing = " whose index (its moov box) is missing: it was cut short before the index was written, "
                                  "and no video can be read without it";

// What a line says of a video no codec here takes: the command that encodes it as H.264.
std::string EncodeAsH264(const std::string& video, const std::string& input, const std::string& output)
{
    return ": lumo-pack does not pack its " + video + " video; encode it as H.264 with ffmpeg -i " + input +
           " -map 0:v:0 -c:v libx264 -pix_fmt yuv420p -f h264 " + output;
}

// The offsets (ms) --list gives for each record, and the lines that are none.
struct Listed {
    std::vector<double> offsetsMs;
    std::string said;
};

Listed ListedRecords(const std::string& output)
{
    Listed listed;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int record = 0;
        double offset = 0;
        if (std::sscanf(line.c_str(), "%d %lf", &record, &offset) == 2 && record == static_cast<int>(listed.offsetsMs.size()))
            listed.offsetsMs.push_back(offset);
        else
            listed.said += line + "\n";
    }
    return listed;
}

// Each record k at k x stepMs (--list gives microseconds).
void ExpectStep(const std::vector<double>& offsetsMs, double stepMs)
{
    for (size_t k = 0; k < offsetsMs.size(); ++k)
        EXPECT_NEAR(offsetsMs[k], static_cast<double>(k) * stepMs, 1e-3) << k;
}

struct RefusedCase {
    const char* name;
    const char* arguments;
    std::string line;   // without "lumo-pack: "
};

TEST(PackedInputs, WhatIsNoElementaryStreamOfItsCodecIsRefusedSayingWhatItIs)
{
    Material material("packed-inputs-refused");
    const fs::path& folder = material.folder;
    const RefusedCase cases[] = {
        // A container's own video, whatever the -c given: the -c that packs it.
        {"MPEG-4 AVI as H.264", "-c h264 mpeg4.avi",
         "mpeg4.avi is an AVI file of MPEG-4 Part 2 video" + kNotH264 + ": pack it with -c mpeg4"},
        {"H.264 MP4 as JPEG", "-c jpeg phone.mp4",
         "phone.mp4 is an MP4 file of H.264 video, not a JPEG picture or MJPEG stream: pack it with -c h264"},
        {"MJPEG AVI as H.264", "-c h264 mjpeg30.avi",
         "mjpeg30.avi is an AVI file of MJPEG video" + kNotH264 + ": pack it with -c mjpeg"},
        {"H.263 3GP as MPEG-4", "-c mpeg4 h263.3gp",
         "h263.3gp is a 3GP file of H.263 video, not an MPEG-4 Part 2 elementary stream: pack it with -c h263"},
        // A video lumo-pack could not read here: the command that takes it out.
        {"emptied", "emptied.mp4",
         "emptied.mp4 is an MP4 file whose H.264 video could not be read (it holds no picture): take it out with "
         "ffmpeg -i emptied.mp4 -map 0:v:0 -c:v copy -bsf:v h264_mp4toannexb -f h264 emptied.h264"},
        {"HEVC", "-c h264 hevc.mkv",
         "hevc.mkv is a Matroska (MKV) file" + EncodeAsH264("HEVC", "hevc.mkv", "hevc.h264")},
        // Videos no codec here takes, in files no container's: named as libavformat reads them.
        {"raw HEVC", "-c h264 hevc.hevc", "hevc.hevc is a raw HEVC stream" + kNotH264 +
                                              EncodeAsH264("HEVC", "hevc.hevc", "hevc.h264")},
        {"raw HEVC as MPEG-4", "-c mpeg4 hevc.hevc",
         "hevc.hevc is a raw HEVC stream, not an MPEG-4 Part 2 elementary stream" +
             EncodeAsH264("HEVC", "hevc.hevc", "hevc.h264") + " and pack that with -c h264"},
        {"raw HEVC guessed", "hevc.hevc", "hevc.hevc is a raw HEVC stream, not an elementary stream" +
                                              EncodeAsH264("HEVC", "hevc.hevc", "hevc.h264") + " and pack that with -c h264"},
        {"VP9 IVF", "-c h264 vp9.ivf", "vp9.ivf is an IVF file" + EncodeAsH264("VP9", "vp9.ivf", "vp9.h264")},
        // A container is read whatever the -c: what it is, and what stands in the way.
        {"Y4M guessed", "src.y4m", "src.y4m is a Y4M file" + EncodeAsH264("uncompressed", "src.y4m", "src.h264") +
                                       " and pack that with -c h264"},
        {"no video", "-c h264 sound.mp4", "sound.mp4 is an MP4 file that holds no video"},
        {"no video guessed", "sound.mp4", "sound.mp4 is an MP4 file that holds no video"},
        {"cut short", "-c h264 cut.mp4", "cut.mp4 is an MP4 file" + kIndexMissing},
        {"cut short guessed", "cut.mp4", "cut.mp4 is an MP4 file" + kIndexMissing},
        {"JPEG as H.264", "-c h264 picture.jpg", "picture.jpg is a JPEG picture" + kNotH264 + ": pack it with -c jpeg"},
        {"H.264 as JPEG", "-c jpeg x264.h264",
         "x264.h264 is an H.264 elementary stream, not a JPEG picture or MJPEG stream: pack it with -c h264"},
        {"MJPEG as MPEG-2", "-c mpeg2 video.mjpeg",
         "video.mjpeg is an MJPEG stream, not an MPEG-2 elementary stream: pack it with -c mjpeg"},
        {"MPEG-2 as H.264", "-c h264 video.m2v",
         "video.m2v is an MPEG-2 elementary stream" + kNotH264 + ": pack it with -c mpeg2"},
        {"MPEG-2 as MPEG-4", "-c mpeg4 video.m2v",
         "video.m2v is an MPEG-2 elementary stream, not an MPEG-4 Part 2 elementary stream: pack it with -c mpeg2"},
        {"MPEG-4 as H.264", "-c h264 video.m4v",
         "video.m4v is an MPEG-4 Part 2 elementary stream" + kNotH264 + ": pack it with -c mpeg4"},
        {"H.263 as H.264", "-c h264 video.h263",
         "video.h263 is an H.263 elementary stream" + kNotH264 + ": pack it with -c h263"},
        {"text", "-c h264 notes.txt", "notes.txt is a text file" + kNotH264},
        {"text guessed", "notes.txt", "notes.txt is a text file, not an elementary stream"},
        {"empty", "empty.h264", "empty.h264 is empty" + kNotH264},
        {"missing", "missing.h264", "cannot read missing.h264: it does not exist"},
        // Read before the codec is guessed from a name that tells none.
        {"missing guessed", "missing", "cannot read missing: it does not exist"},
        {"folder", "folder.h264", "cannot read folder.h264: it is a folder"},
        {"unknown", "-c h264 noise.bin",
         "noise.bin is not an H.264 elementary stream, which begins with a start code (00 00 01) and a NAL unit "
         "header, and no video could be read from it"},
        // One refused input among good ones refuses the run.
        {"one of several", "-c jpeg picture.jpg x264.h264",
         "x264.h264 is an H.264 elementary stream, not a JPEG picture or MJPEG stream: pack it with -c h264"},
        {"one of several missing", "-c jpeg picture.jpg missing.jpg", "cannot read missing.jpg: it does not exist"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        material.NeedInputs(c.arguments);
        const RunResult packed = PackIn(folder, "refused", c.arguments);
        EXPECT_EQ(packed.status, 2);
        EXPECT_EQ(packed.output, "lumo-pack: " + c.line + "\n");
        EXPECT_FALSE(fs::exists(folder / "refused.Video.index"));
        EXPECT_FALSE(fs::exists(folder / "refused.Video.data"));
    }
}

TEST(PackedInputs, ElementaryStreamsArePacked)
{
    Material material("packed-inputs-taken");
    const fs::path& folder = material.folder;
    const struct {
        const char* arguments;
        int records;
    } cases[] = {
        {"x264.h264", kPictures},          {"-c h264 x264.h264", kPictures}, {"zeros.264", kPictures},
        {"video.m4v", kPictures},          {"-c mpeg4 gov-first.m4v", kPictures},
        {"video.m2v", kPictures},          {"video.h263", kPictures},        {"video.mjpeg", kPictures},
        {"-c mjpeg video.mjpeg", kPictures}, {"-c jpeg video.mjpeg", kPictures},
        {"picture.jpg", 1},                {"-c jpeg picture.jpg", 1},       {"-c raw phone.mp4", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        material.NeedInputs(c.arguments);
        const RunResult packed = PackIn(folder, "taken", std::string("--list ") + c.arguments);
        EXPECT_EQ(packed.status, 0) << packed.output;
        EXPECT_EQ(RecordsListed(packed), c.records) << packed.output;
    }
}

// The command each line gives for a video no codec here takes, run as it stands, encodes it as
// an H.264 stream the packer takes with the options the line names (the -c where it is not the
// one given), each picture at its time.
TEST(PackedInputs, TheCommandGivenEncodesTheVideoForThePacker)
{
    Material material("packed-inputs-taken-out");
    const fs::path& folder = material.folder;
    const struct {
        const char* arguments;
        std::string packWith;   // what the line says to pack the stream with
    } cases[] = {
        {"-c h264 hevc.mkv", ""}, {"vp9.webm", " -c h264"},       {"-c h264 hevc.hevc", ""},
        {"-c mpeg4 vp9.ivf", " -c h264"}, {"src.y4m", " -c h264"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        material.NeedInputs(c.arguments);
        std::string line = PackIn(folder, "refused", c.arguments).output;
        ASSERT_FALSE(line.empty());
        line.pop_back();
        const std::string packThat = " and pack that with";
        const size_t then = line.find(packThat);
        EXPECT_EQ(then == std::string::npos ? "" : line.substr(then + packThat.size()), c.packWith) << line;
        line.resize(std::min(then, line.size()));
        const size_t at = line.find(" with ffmpeg ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string command = line.substr(at + 6);
        const std::string run = "cd " + Quote(folder.string()) + " && ffmpeg -nostdin -v error -y " + command.substr(7);
        ASSERT_EQ(Shell(run).status, 0) << command;
        const std::string stream = command.substr(command.rfind(' ') + 1);
        // The -c given stands where the line names none.
        const std::string given = c.packWith.find("-c ") == std::string::npos
                                      ? " " + std::string(c.arguments).substr(0, std::string(c.arguments).find(' ', 3))
                                      : "";
        const RunResult packed = PackIn(folder, "taken-out", "--list" + given + c.packWith + " " + stream);
        EXPECT_EQ(packed.status, 0) << packed.output;
        const Listed listed = ListedRecords(packed.output);
        EXPECT_EQ(listed.said, "");
        EXPECT_EQ(listed.offsetsMs.size(), static_cast<size_t>(kPictures));
        ExpectStep(listed.offsetsMs, 40);
    }
}

// A container whose video is one the packer packs is read as it stands, with or without the -c
// of its video, each picture at the container's time for it (ffmpeg's for the picture: display
// order, in ms from the first), with a line where the video is not timed at 25 pictures a
// second; it converts to its pictures at those times.
TEST(PackedInputs, AContainersVideoIsPackedAtTheContainersTimes)
{
    Material material("packed-inputs-containers");
    const fs::path& folder = material.folder;
    const struct {
        const char* arguments;
        std::string said;
    } cases[] = {
        {"phone.mp4", ""},
        {"-c h264 phone.mp4", ""},
        {"clip.h264", ""},   // an MP4 named as H.264
        {"camera.mkv", ""},
        {"camera.mov", ""},
        {"webcam.avi", ""},
        {"dvr.ts", ""},
        {"stream.flv", ""},
        {"-c mpeg4 mpeg4.mp4", ""},
        {"mpeg4.avi", ""},
        {"mpeg4b.avi", ""},
        {"mpeg4.mkv", ""},
        {"mpeg4.ts", ""},
        {"mpeg2.ts", ""},
        {"dvd.mpg", ""},
        {"mpeg2.mkv", ""},
        {"h263.3gp", ""},
        {"mjpeg.avi", ""},
        {"-c mjpeg mjpeg.mkv", ""},
        {"-c jpeg mjpeg30.avi", "lumo-pack: mjpeg30.avi is timed at 30 pictures a second: packed at its own times\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        material.NeedInputs(c.arguments);
        const std::string container = std::string(c.arguments).substr(std::string(c.arguments).rfind(' ') + 1);
        const RunResult packed = PackIn(folder, "packed", std::string("--list ") + c.arguments);
        ASSERT_EQ(packed.status, 0) << packed.output;
        const Listed listed = ListedRecords(packed.output);
        EXPECT_EQ(listed.said, c.said);
        std::vector<double> offsets = listed.offsetsMs;
        std::sort(offsets.begin(), offsets.end());
        const std::vector<double> shown = ShownTimesMs(folder / container);
        ASSERT_EQ(offsets.size(), shown.size());
        for (size_t k = 0; k < shown.size(); ++k)
            EXPECT_NEAR(offsets[k], shown[k], 2e-3) << k;

        const RunResult run = Convert({folder / "packed.Video.index"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "Converting finished.\n");
        const bool mjpeg = container.find("mjpeg") != std::string::npos;
        ExpectEachPictureAtItsTime(folder / container, folder / "packed.avi", kWidth, kHeight, mjpeg ? 24 : 30);
    }
}

// A video file cut short inside a picture (a download broken off, a phone's battery gone) is
// packed up to that picture, each at its time, with a line saying where its video ends.
TEST(PackedInputs, AContainerCutShortIsPackedUpToTheCut)
{
    Material material("packed-inputs-cut-short");
    const fs::path& folder = material.folder;
    material.Need("faststart.mp4");
    // Each picture's place in the file, its size and its time, in stored order.
    struct Packet {
        long long at = 0, size = 0;
        double ms = 0;
    };
    std::vector<Packet> packets;
    std::istringstream lines(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,pos,size -of csv=p=0 " +
                                   Quote((folder / "faststart.mp4").string())).output);
    for (std::string line; std::getline(lines, line);) {
        Packet p;
        double seconds = 0;
        if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &seconds, &p.size, &p.at) == 3) {
            p.ms = seconds * 1000;
            packets.push_back(p);
        }
    }
    ASSERT_EQ(packets.size(), static_cast<size_t>(kPictures));
    constexpr size_t kWhole = 6;
    const std::string whole = ReadText(folder / "faststart.mp4");
    const Packet& cut = packets[kWhole];
    std::ofstream(folder / "cut-short.mp4", std::ios::binary) << whole.substr(0, static_cast<size_t>(cut.at + cut.size / 2));

    const RunResult packed = PackIn(folder, "packed", "--list cut-short.mp4");
    EXPECT_EQ(packed.status, 0) << packed.output;
    const Listed listed = ListedRecords(packed.output);
    // Then the rate its pictures show: the B pictures stored after the cut are missing.
    const std::string said = "lumo-pack: cut-short.mp4: its video could not be read after 6 pictures (";
    const std::string rate = "): those packed\nlumo-pack: cut-short.mp4 is timed at 6.25 to 25 pictures a second: "
                             "packed at its own times\n";
    EXPECT_TRUE(listed.said.starts_with(said) && listed.said.ends_with(rate)) << listed.said;
    ASSERT_EQ(listed.offsetsMs.size(), kWhole);
    double first = packets[0].ms;
    for (size_t k = 0; k < kWhole; ++k)
        first = std::min(first, packets[k].ms);
    for (size_t k = 0; k < kWhole; ++k)
        EXPECT_NEAR(listed.offsetsMs[k], packets[k].ms - first, 2e-3) << k;
}

// The length of a file's video as ffprobe gives it, in ms.
double LengthMs(const fs::path& file)
{
    return std::stod(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(file.string())).output) *
           1000;
}

// A phone's video at a variable rate, a clip on a clock of whole milliseconds and an AVI file of
// B pictures, each packed as the README packs a phone's video, convert to their length within a
// frame (and the frame a picture of a camera faster than the grid may come late), each picture
// at its time; with one processor and with every one.
TEST(PackedInputs, AContainersVideoConvertsToItsLengthEachPictureAtItsTime)
{
    Material material("packed-inputs-length");
    const fs::path& folder = material.folder;
    const struct {
        const char* file;
        std::string said;
        int late;   // frames the last picture may come late: one where pictures come faster than the grid
    } cases[] = {
        {"vfr.mp4", "lumo-pack: vfr.mp4 is timed at 15 to 30 pictures a second: packed at its own times\n", 0},
        {"ntsc.mkv", "lumo-pack: ntsc.mkv is timed at 29.97 pictures a second: packed at its own times\n", 1},
        {"bframes30.avi", "lumo-pack: bframes30.avi is timed at 30 pictures a second: packed at its own times\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        material.Need(c.file);
        const RunResult packed = PackIn(folder, "clip", c.file);
        ASSERT_EQ(packed.status, 0) << packed.output;
        EXPECT_EQ(packed.output, c.said);
        for (const char* processors : {"taskset -c 0", ""}) {
            SCOPED_TRACE(processors);
            const RunResult run = Convert({folder / "clip.Video.index"}, "uncompressed", processors);
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_NEAR(CountFrames(folder / "clip.avi"), LengthMs(folder / c.file) / 40, 1 + c.late);
            ExpectEachPictureAtItsTime(folder / c.file, folder / "clip.avi", 96, 64);
        }
    }
}

// A step that is not positive is no camera's: a usage error, as a step that is no number, and
// so is a container given with other inputs. Times given may step back.
TEST(PackedInputs, ABadStepOrAContainerAmongOtherInputsIsAUsageError)
{
    Material material("packed-inputs-usage");
    const fs::path& folder = material.folder;
    const struct {
        const char* arguments;
        std::string line;   // before the usage error's pointer to --help
    } cases[] = {
        {"--step-ms 0 x264.h264", "bad step (milliseconds above 0)"},
        {"--step-ms -5 x264.h264", "bad step (milliseconds above 0)"},
        {"--step-ms -0 x264.h264", "bad step (milliseconds above 0)"},
        {"--step-ms abc x264.h264", "bad step (milliseconds above 0)"},
        {"--step-ms nan x264.h264", "bad step (milliseconds above 0)"},
        {"--step-ms inf x264.h264", "bad step (milliseconds above 0)"},
        {"phone.mp4 x264.h264", "phone.mp4 is an MP4 file: a container is packed alone, without other inputs"},
        {"x264.h264 phone.mp4", "phone.mp4 is an MP4 file: a container is packed alone, without other inputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        material.NeedInputs(c.arguments);
        const RunResult packed = PackIn(folder, "refused", c.arguments);
        EXPECT_EQ(packed.status, 1);
        EXPECT_EQ(packed.output, "lumo-pack: " + c.line + "; see lumo-pack --help\n");
        EXPECT_FALSE(fs::exists(folder / "refused.Video.index"));
    }
    const RunResult steppingBack = PackIn(folder, "taken", "--list --times-ms 0,40,-5,80 --pictures 0:4 x264.h264");
    EXPECT_EQ(steppingBack.status, 0) << steppingBack.output;
    EXPECT_EQ(ListedRecords(steppingBack.output).offsetsMs, (std::vector<double>{0, 40, -5, 80}));
    const RunResult fraction = PackIn(folder, "taken", "--list --step-ms 0.5 --pictures 0:3 x264.h264");
    EXPECT_EQ(fraction.status, 0) << fraction.output;
    EXPECT_EQ(ListedRecords(fraction.output).offsetsMs, (std::vector<double>{0, 0.5, 1}));
}

// The help says what docs/lumo-pack.md says makes an H.264 picture a key picture, and which
// extensions tell each codec.
TEST(PackedInputs, HelpNamesTheKeyPicturesTheDocsNameAndTheExtensions)
{
    const std::string help = Shell(Quote(kPacker) + " --help").output;
    EXPECT_NE(help.find("key: an IDR, or an I picture\n                         (first slice I or SI) with a "
                        "recovery point SEI"),
              std::string::npos)
        << help;
    const std::string rules = ReadText(fs::path(LUMO_SOURCE_DIR) / "docs" / "lumo-pack.md");
    EXPECT_NE(rules.find("IDR pictures, and I pictures with a recovery point"), std::string::npos);
    for (const char* codec : {"jpeg, mjpeg (.jpg .jpeg .mjpeg .mjpg)", "h264 (.h264 .264)", "mpeg4 (.m4v .mpeg4 .cmp)",
                              "h263 (.h263 .263)", "mpeg2 (.m2v .mpv .mpeg2)"})
        EXPECT_NE(help.find(codec), std::string::npos) << codec << "\n" << help;
}

// A stream is packed at the timing its headers give (H.264's timing information, MPEG-4's and
// H.263's picture clocks, MPEG-2's frame rate), with a line where it is not 25 a second; a step
// (fractions taken) or times given hold instead, without a line.
TEST(PackedInputs, AStreamIsPackedAtItsOwnTiming)
{
    Material material("packed-inputs-timing");
    const fs::path& folder = material.folder;
    const auto told = [](const std::string& name, const std::string& rate, const std::string& ms) {
        return "lumo-pack: " + name + " is timed at " + rate + (rate == "1" ? " picture" : " pictures") +
               " a second: packed at its own timing, " + ms + " ms apart\n";
    };
    const double ntsc = 1001.0 / 30;
    const struct {
        const char* arguments;
        std::string line;
        double stepMs;
    } cases[] = {
        {"rate30.h264", told("rate30.h264", "30", "33.3333"), 1000.0 / 30},
        {"rate1.h264", told("rate1.h264", "1", "1000"), 1000},
        {"rate30.m4v", told("rate30.m4v", "30", "33.3333"), 1000.0 / 30},
        {"ntsc.m4v", told("ntsc.m4v", "29.97", "33.3667"), ntsc},
        {"xvid24.m4v", told("xvid24.m4v", "24", "41.6667"), 1000.0 / 24},
        {"rate30.m2v", told("rate30.m2v", "30", "33.3333"), 1000.0 / 30},
        {"ntsc.m2v", told("ntsc.m2v", "29.97", "33.3667"), ntsc},
        {"ntsc.h263", told("ntsc.h263", "29.97", "33.3667"), ntsc},
        {"rate30p.h263", told("rate30p.h263", "30", "33.3333"), 1000.0 / 30},
        {"x264.h264", "", 40},
        {"video.m4v", "", 40},
        {"video.m2v", "", 40},
        {"video.h263", "", 40},
        {"video.mjpeg", "", 40},
        {"--step-ms 33 rate30.h264", "", 33},
        {"--step-ms 1000 rate30.m2v", "", 1000},
        {"--step-ms 33.33333333 video.mjpeg", "", 33.33333333},
        {"--step-ms 40 ntsc.h263", "", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        material.NeedInputs(c.arguments);
        const RunResult packed = PackIn(folder, "timed", std::string("--list ") + c.arguments);
        EXPECT_EQ(packed.status, 0);
        const Listed listed = ListedRecords(packed.output);
        EXPECT_EQ(listed.said, c.line);
        EXPECT_EQ(listed.offsetsMs.size(), static_cast<size_t>(kPictures));
        ExpectStep(listed.offsetsMs, c.stepMs);
    }
    const Listed timed = ListedRecords(PackIn(folder, "timed", "--list --times-ms 0,40,100 --pictures 0:3 rate30.m4v").output);
    EXPECT_EQ(timed.said, "");
    EXPECT_EQ(timed.offsetsMs, (std::vector<double>{0, 40, 100}));
}

// A minute of a stream at 30 (or 29.97) pictures a second, packed as it comes, converts to a
// minute on the AVI's 25 frames a second: 1,500 frames (29.97's 60.06 s: 1,501), give or take
// the frame a picture of a camera faster than the grid may come late, the first showing the
// stream's first picture and the last its last.
TEST(PackedInputs, AMinuteAt30ASecondConvertsToAMinute)
{
    Material material("packed-inputs-minute");
    const fs::path& folder = material.folder;
    constexpr int kMinute = 1800;
    const struct {
        const char* stream;
        const char* input;   // ffmpeg's input format for the stream
        int width, height;
        double stepMs;
    } cases[] = {
        {"minute30.h264", "-f h264", 64, 48, 1000.0 / 30},
        {"minute-ntsc.h263", "-f h263", 128, 96, 1001.0 / 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        material.Need(c.stream);
        std::string base = c.stream;
        std::replace(base.begin(), base.end(), '.', '-');
        const RunResult packed = PackIn(folder, base, c.stream);
        ASSERT_EQ(packed.status, 0) << packed.output;
        const RunResult run = Convert({folder / (base + ".Video.index")});
        ASSERT_EQ(run.status, 0) << run.errors;
        const fs::path avi = folder / (base + ".avi");

        std::vector<int> times;
        for (int k = 0; k < kMinute; ++k)
            times.push_back(static_cast<int>(std::lround(k * c.stepMs)));
        const int frames = CountFrames(avi);
        EXPECT_NEAR(frames, static_cast<double>(GridPictures(times).size()), 1);
        EXPECT_NEAR(frames, kMinute * c.stepMs / 40, 2);
        const std::vector<BgrPicture> pictures = DecodeBgr(folder / c.stream, c.width, c.height, c.input);
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kMinute));
        const std::vector<BgrPicture> decoded = DecodeBgr(avi, c.width, c.height);
        ASSERT_GE(decoded.size(), 2u);
        const std::vector<BgrPicture> ends = {decoded.front(), decoded.back()};
        const std::vector<int> expected = {0, kMinute - 1};
        const std::vector<int> nearest = NearestPictures(ends, pictures);
        for (size_t e = 0; e < ends.size(); ++e)   // a picture the encoder made the same as the one before
            EXPECT_TRUE(nearest[e] == expected[e] || pictures[nearest[e]] == pictures[expected[e]]) << nearest[e];
        EXPECT_GE(LeastPsnr(ends, pictures, expected), 30.0);
    }
}

} // namespace
