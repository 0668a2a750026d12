// lumo-pack on streams made by ffmpeg and x264: every picture lands in its own record, in
// order, and the records together hold the stream's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "lib/recording/DeviceDataInput.h"
#include "tests/mpeg2/Mpeg2Writer.h"
#include "tests/recording/TestFiles.h"
#include "tools/pack/ElementaryStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Dir()
{
    std::string d = LUMO_TEST_DATA_DIR;
    d += "/recording-pack/";
    std::filesystem::create_directories(d);
    return d;
}

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    return rc == 0 ? out : "FAILED";
}

// Made once and kept in the build folder; the command ends with its output file's name.
std::string Make(const std::string& name, const std::string& command, const std::string& after = "")
{
    const std::string file = Dir() + name;
    if (!std::filesystem::exists(file)) {
        EXPECT_NE(Shell(command + " " + file + ".part " + after + " 2>&1"), "FAILED") << command;
        std::filesystem::rename(file + ".part", file);
    }
    return file;
}

int FrameCount(const std::string& file)
{
    const std::string out = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 " + file);
    return std::atoi(out.c_str());
}

struct ReadBack {
    std::vector<Bytes> payloads;   // codec data, frame header removed
    std::vector<int> types;
};

ReadBack ReadRecording(const std::string& base)
{
    ReadBack r;
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    EXPECT_TRUE(in.IsOpen()) << base;
    TDeviceDataFrame f;
    TVideoDataStream s, current;
    double after = -1;
    while (in.ReadNext(f, &s, after) == deNoError) {
        current.SetRaw(true);
        current.SetSize(0);
        current.LoadFromStream(&s);
        current.SetRaw(false);
        r.types.push_back(current.frameType);
        r.payloads.emplace_back(current.Memory(), current.Memory() + current.GetSize());
        after = f.time;
    }
    return r;
}

const std::string kPack = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
const std::string kSource = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 15 ";

// Picture coding types as ffprobe reports them, e.g. "IPBBP".
std::string PictureTypes(const std::string& file)
{
    std::string types;
    for (char c : Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " + file))
        if (c == 'I' || c == 'P' || c == 'B')
            types += c;
    return types;
}

struct ToolCase {
    const char* name;
    const char* file;
    const char* encode;
    uint8_t typeI, typeP, typeB;   // frame type expected for each coding type
};

TEST(PackTools, ElementaryStreamsRoundTrip)
{
    const ToolCase cases[] = {
        {"mpeg4", "a.m4v", "-c:v mpeg4 -g 6 -bf 1 -f m4v", 3, 4, 4},
        {"h263", "a.h263", "-c:v h263 -g 6 -f h263", 5, 6, 6},
        {"h263p", "b.h263", "-c:v h263p -g 6 -f h263", 5, 6, 6},   // extended picture type
        {"mpeg2", "a.m2v", "-c:v mpeg2video -g 6 -bf 2 -f mpeg2video", 9, 10, 11},
        {"mjpeg", "a.mjpeg", "-c:v mjpeg -f mjpeg", 0, 0, 0},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Make(c.file, kSource + c.encode);
        const std::string base = Dir() + c.name;
        // No codec given: the extension, and for JPEG files the content (one picture or many).
        ASSERT_NE(Shell(kPack + " -o " + base + " " + file), "FAILED");
        const ReadBack r = ReadRecording(base);
        EXPECT_EQ(static_cast<int>(r.payloads.size()), FrameCount(file));
        // The same pictures of each coding type, in decoding order rather than display order.
        std::multiset<int> expectedTypes, types(r.types.begin(), r.types.end());
        for (char t : PictureTypes(file))
            expectedTypes.insert(t == 'I' ? c.typeI : t == 'P' ? c.typeP : c.typeB);
        EXPECT_TRUE(types == expectedTypes);
        EXPECT_EQ(r.types.at(0), c.typeI);
        Bytes joined;
        for (const Bytes& p : r.payloads)
            joined.insert(joined.end(), p.begin(), p.end());
        EXPECT_EQ(joined, RecordingTest::ReadFile(file));
    }
}

// A field pair is one picture: its second field's record carries the time of the first's, at
// the stream's own step and at a step given; a frame between pairs, and a field whose pair never
// comes, each take a step of their own.
TEST(PackTools, Mpeg2FieldPairsArePackedAsOnePicture)
{
    // Each frame's pictures: 1 top field, 2 bottom field, 3 a frame picture.
    const std::vector<std::vector<int>> frames = {{1, 2}, {3}, {2, 1}, {1}, {1, 2}, {3}};
    mpeg2_test::Mpeg2Writer m(32, 32);
    m.SequenceHeader();
    int type = 1;
    for (size_t f = 0; f < frames.size(); ++f) {
        for (const int structure : frames[f]) {
            m.PictureHeader({type, structure, 1, 0, static_cast<int>(f)});
            type = 2;
            m.SliceStart(0);
            const int flat[6] = {128, 128, 128, 128, 128, 128};
            m.IntraMacroblock(flat);
            m.SliceEnd();
        }
    }
    const std::string file = Dir() + "fields.m2v";
    ASSERT_TRUE(RecordingTest::WriteFile(file, m.Finish()));
    std::string expected;
    int record = 0;
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t k = 0; k < frames[f].size(); ++k)
            expected += std::to_string(record++) + " " + std::to_string(40 * f) + ".000\n";
    for (const std::string step : {"", " --step-ms 40"}) {
        SCOPED_TRACE(step);
        std::string listed;
        const std::string out = Shell(kPack + " --list" + step + " -o " + Dir() + "fields " + file);
        ASSERT_NE(out, "FAILED");
        // Index and time of each record.
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            const size_t second = line.find(' ', line.find(' ') + 1);
            listed += line.substr(0, second) + "\n";
            at = end == std::string::npos ? out.size() : end + 1;
        }
        EXPECT_EQ(listed, expected);
    }
}

TEST(PackTools, H264AccessUnitsKeepEveryNalUnit)
{
    const std::string y4m = Make("src.y4m", kSource + "-pix_fmt yuv420p -f yuv4mpegpipe");
    const std::string file = Make("a.264", "x264 --quiet --keyint 6 --min-keyint 6 --bframes 2 --demuxer y4m -o", y4m);
    const std::string base = Dir() + "h264";
    ASSERT_NE(Shell(kPack + " -o " + base + " " + file), "FAILED");
    const ReadBack r = ReadRecording(base);
    ASSERT_EQ(static_cast<int>(r.payloads.size()), FrameCount(file));
    EXPECT_EQ(r.types[0], 7);
    int keys = 0;
    std::vector<Bytes> nals;
    for (size_t i = 0; i < r.payloads.size(); ++i) {
        keys += r.types[i] == 7;
        const Bytes& p = r.payloads[i];
        ASSERT_GE(p.size(), 4u);
        int32_t n;
        std::memcpy(&n, p.data(), 4);
        size_t at = 4;
        if (n >= 1 && n <= 2) {
            for (int k = 0; k < n; ++k) {
                int32_t length;
                std::memcpy(&length, p.data() + at, 4);
                ASSERT_GT(length, 4);
                ASSERT_LE(at + 4 + length, p.size());
                nals.emplace_back(p.begin() + at + 8, p.begin() + at + 4 + length);   // behind 00 00 00 01
                at += 4 + static_cast<size_t>(length);
            }
        }
        // The prefix's parameter sets stand first, as the encoder wrote them.
        for (auto& nal : Lumo::Pack::SplitNalUnits(Bytes(p.begin() + at, p.end())))
            nals.push_back(nal);
    }
    EXPECT_EQ(keys, 3);   // 15 pictures, an IDR every 6
    const auto expected = Lumo::Pack::SplitNalUnits(RecordingTest::ReadFile(file));
    EXPECT_EQ(nals.size(), expected.size());
    EXPECT_TRUE(nals == expected);
}

// An H.264 picture that can start a stream is typed as a key picture: an IDR, and an I picture
// with a recovery point (x264's open-GOP key pictures), but not a P picture with one (x264's
// intra refresh). ffprobe's I pictures of these streams are those pictures.
TEST(PackTools, H264KeyPicturesAreThoseThatCanStartAStream)
{
    const std::string y4m = Make("src60.y4m", "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 "
                                              "-frames:v 60 -pix_fmt yuv420p -f yuv4mpegpipe");
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        { "closed_gop", "--keyint 25 --min-keyint 25 --no-scenecut --bframes 2" },
        { "open_gop", "--keyint 25 --min-keyint 25 --no-scenecut --bframes 2 --open-gop" },
        { "intra_refresh", "--keyint 25 --min-keyint 25 --no-scenecut --bframes 0 --intra-refresh" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Make(std::string("keys_") + c.name + ".264",
                                      std::string("x264 --quiet ") + c.options + " --demuxer y4m -o", y4m);
        const std::string base = Dir() + "keys_" + c.name;
        ASSERT_NE(Shell(kPack + " -o " + base + " " + file), "FAILED");
        const ReadBack r = ReadRecording(base);
        ASSERT_EQ(static_cast<int>(r.payloads.size()), 60);
        const std::string types = PictureTypes(file);
        ASSERT_EQ(types.size(), 60u);
        EXPECT_EQ(r.types[0], 7);
        EXPECT_EQ(std::count(r.types.begin(), r.types.end(), 7), std::count(types.begin(), types.end(), 'I'));
        EXPECT_EQ(std::count(r.types.begin(), r.types.end(), 7) + std::count(r.types.begin(), r.types.end(), 8), 60);
    }
}

TEST(PackTools, OptionsReachTheRecording)
{
    const std::string dir = Dir();
    Make("p1.jpg", kSource + "-frames:v 1 -f image2");
    Make("p2.jpg", kSource + "-frames:v 1 -vf hflip -f image2");
    const std::string pictures = dir + "p1.jpg " + dir + "p2.jpg";

    // Old form: bare JPEG payloads behind a header-less index.
    ASSERT_NE(Shell(kPack + " -v 1 --no-index-header --times-ms 0,250 -o " + dir + "old " + pictures), "FAILED");
    {
        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(dir + "old");
        ASSERT_EQ(in.Count(), 2);
        TDeviceDataFrame f;
        TVideoDataStream s;
        ASSERT_EQ(in.ReadNext(f, &s, 0), deNoError);
        EXPECT_EQ(f.indexVersion, 1);
        EXPECT_NEAR((f.nextTime - f.time) * 86400000.0, 250, 1e-3);
        const Bytes first = RecordingTest::ReadFile(dir + "p1.jpg");
        ASSERT_EQ(s.GetSize(), static_cast<int64_t>(first.size()));
        EXPECT_EQ(std::memcmp(s.Memory(), first.data(), first.size()), 0);
    }
    // Frame header fields from the options, in a named stream.
    ASSERT_NE(Shell(kPack + " -s Quorvin --start '2024-03-05 10:11:12.500' --rotate 180 --double-fields"
                            " --key-type 1 --no-key-flag -o " + dir + "opts " + pictures),
              "FAILED");
    {
        TDeviceDataInput in;
        in.streamName = "Quorvin";
        in.SetFileName(dir + "opts");
        TDeviceDataFrame f;
        TVideoDataStream s, current;
        ASSERT_EQ(in.ReadNext(f, &s, 0), deNoError);
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f.time), "2024-03-05 10:11:12.500");
        current.SetRaw(true);
        current.SetSize(0);
        current.LoadFromStream(&s);
        current.SetRaw(false);
        EXPECT_EQ(current.frameType, 1);
        EXPECT_EQ(current.rotation, 180);
        EXPECT_TRUE(current.doubleFields);
        EXPECT_FALSE(current.keyFrame);
        EXPECT_EQ(current.time, f.time);
    }
    EXPECT_EQ(Shell(kPack + " --bogus 2>/dev/null"), "FAILED");
    // A missing output folder is named, and nothing is made.
    const std::string missing = dir + "no-such-folder";
    const std::string said = Shell(kPack + " -o " + missing + "/x " + dir + "p1.jpg 2>&1; true");
    EXPECT_NE(said.find("the output folder " + missing + " does not exist"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_NE(Shell(kPack + " --help").find("usage: lumo-pack"), std::string::npos);
}

// Under a file size limit the packer says that it could not write everything, and the
// recording it leaves holds the first records whole, each entry pointing at its own record.
TEST(PackTools, AFileSizeLimitIsReportedAndLeavesWholeRecords)
{
    const std::string dir = Dir();
    const std::string clip = Make("limit.h264", kSource + "-frames:v 50 -c:v libx264 -pix_fmt yuv420p -f h264");
    ASSERT_NE(Shell(kPack + " -o " + dir + "unlimited " + clip), "FAILED");
    const ReadBack all = ReadRecording(dir + "unlimited");
    ASSERT_EQ(all.payloads.size(), 50u);

    std::filesystem::remove(dir + "limited.Video.index");
    std::filesystem::remove(dir + "limited.Video.data");
    const std::string said =
        Shell("bash -c 'ulimit -f 8; " + kPack + " -o " + dir + "limited " + clip + " 2>&1; echo status $?'");
    EXPECT_NE(said.find("the disk is full or the file size limit is reached"), std::string::npos) << said;
    EXPECT_NE(said.find("status 2"), std::string::npos) << said;
    const ReadBack some = ReadRecording(dir + "limited");
    ASSERT_GT(some.payloads.size(), 0u);
    ASSERT_LT(some.payloads.size(), all.payloads.size());
    for (size_t i = 0; i < some.payloads.size(); ++i)
        EXPECT_EQ(some.payloads[i], all.payloads[i]) << i;
    // No entry beyond them: the index is as long as its header and those entries.
    EXPECT_EQ(std::filesystem::file_size(dir + "limited.Video.index"), 8u + 20u * some.payloads.size());
    // The record named is the first one lost, also where records before it were still buffered.
    EXPECT_NE(said.find("could not write record " + std::to_string(some.payloads.size()) + " to "), std::string::npos)
        << said;
}

}  // namespace
