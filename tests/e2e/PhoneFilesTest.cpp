// Video files as phones and cameras write them, packed as a player shows them: an edit list's
// hidden pictures left out (from the first key picture shown, where the pictures before it are
// built on hidden ones), a turn asked for by the display matrix kept in the recording and a
// mirror said, a transport or program stream cut short packed up to its last whole picture
// shown, and of two videos the first, each with a line; an edit list a recording cannot show as
// a player does refused with the ffmpeg command that packs it. Every frame against ffmpeg's
// decode of the file, which honours the edit list and turns the pictures; through both programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/e2e/ContainerFrames.h"
#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string kPacker = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
// Four seconds of the test pattern, 25 a second, with B pictures and a key picture a second.
const std::string kBase = "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 -c:v libx264 -pix_fmt yuv420p "
                          "-x264-params threads=1:bframes=2:keyint=25:min-keyint=25:scenecut=0";

// The packets of a file's video in stored order, as ffprobe gives them.
struct Packet {
    bool key = false, hidden = false;
    long long at = 0;
    long long pts = 0;
};

std::vector<Packet> Packets(const fs::path& file)
{
    std::vector<Packet> packets;
    std::istringstream lines(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts,pos,flags -of csv=p=0 " +
                                   Quote(file.string())).output);
    for (std::string line; std::getline(lines, line);) {
        Packet p;
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &p.pts, &p.at, flags) != 3)
            continue;
        p.key = std::strchr(flags, 'K') != nullptr;
        p.hidden = std::strchr(flags, 'D') != nullptr;
        packets.push_back(p);
    }
    return packets;
}

// The file's bytes up to `size`, as a file cut short there.
void CutShort(const fs::path& whole, const fs::path& cut, size_t size)
{
    std::ofstream(cut, std::ios::binary) << ReadText(whole).substr(0, size);
}

// The file with its first track's display matrix mirrored (its x scaled by -1, moved back by
// the width), as a phone's front camera writes it.
void Mirror(const fs::path& mov, const fs::path& mirrored, int width)
{
    std::string bytes = ReadText(mov);
    const size_t tkhd = bytes.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    const auto put = [&](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (24 - 8 * k));
    };
    // A version 0 header: its matrix 44 bytes after the box's type; a 16.16 number each.
    put(tkhd + 44, 0xFFFF0000u);
    put(tkhd + 68, static_cast<uint32_t>(width) << 16);
    std::ofstream(mirrored, std::ios::binary) << bytes;
}

uint32_t BigEndian(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k)
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// The file (whose edit list ffmpeg wrote as an empty edit and one of the whole, both of 12
// bytes) with an edit list of two edits instead: from 0 s for `firstMs`, then from `secondFromMs`
// for `secondMs`, as an editor that cut a piece out writes it.
void TwoEdits(const fs::path& mov, const fs::path& edited, int firstMs, int secondFromMs, int secondMs)
{
    std::string bytes = ReadText(mov);
    const size_t elst = bytes.find("elst");
    ASSERT_NE(elst, std::string::npos);
    ASSERT_EQ(BigEndian(bytes, elst + 8), 2u);
    const uint32_t movieScale = BigEndian(bytes, bytes.find("mvhd") + 16);
    const uint32_t mediaScale = BigEndian(bytes, bytes.find("mdhd") + 16);
    // The second edit's media time: where the first shown picture lies (B pictures delay it).
    const uint32_t shownFrom = BigEndian(bytes, elst + 12 + 12 + 4);
    const auto put = [&](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (24 - 8 * k));
    };
    const size_t entries = elst + 12;
    put(entries, static_cast<uint32_t>(firstMs * movieScale / 1000));
    put(entries + 4, shownFrom);
    put(entries + 12, static_cast<uint32_t>(secondMs * movieScale / 1000));
    put(entries + 16, shownFrom + static_cast<uint32_t>(static_cast<long long>(secondFromMs) * mediaScale / 1000));
    std::ofstream(edited, std::ios::binary) << bytes;
}

struct PhoneFile {
    const char* name;
    std::string said;      // lumo-pack's lines
    int width, height;     // of the AVI, as a player shows the file
    size_t first = 0;      // the first picture shown that is packed (display order)
    const char* options = "";
    bool asStored = false; // the AVI shows the pictures as stored, not turned
};

// Each file's recipe, made in the case's folder.
void Make(const fs::path& folder, const std::string& name)
{
    const fs::path base = MadeOnce("phone-base.mov", kBase + " -f mov");
    if (name == "edit.mov") {
        MadeOnce(name, "-ss 1.5 -i phone-base.mov -c copy -f mov");
    } else if (name == "rotated.mov") {
        MadeOnce(name, "-i phone-base.mov -c copy -metadata:s:v rotate=90 -f mov");
    } else if (name == "two.mkv") {
        MadeOnce(name, "-i phone-base.mov -f lavfi -i testsrc2=size=96x64:rate=25:duration=4 -map 0:v -map 1:v "
                       "-c:v:0 copy -c:v:1 libx264 -pix_fmt yuv420p -f matroska");
    } else if (name == "mirror.mov") {
        Mirror(base, folder / name, 176);
        return;
    } else if (name == "whole.mpg" || name == "cut.mpg") {
        // MPEG-2 with B pictures in a program stream, cut at three quarters.
        const fs::path whole = MadeOnce("phone-whole.mpg", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 "
                                                           "-c:v mpeg2video -bf 2 -g 12 -q:v 4 -f mpeg");
        if (name == "cut.mpg")
            CutShort(whole, folder / name, static_cast<size_t>(fs::file_size(whole) * 3 / 4));
        else
            fs::copy_file(whole, folder / name, fs::copy_options::overwrite_existing);
        return;
    } else if (name == "whole.ts" || name == "cut.ts" || name == "cut-edge.ts" || name == "cut-first.ts") {
        // Without B pictures: the first pictures stored are the first shown.
        const fs::path whole = MadeOnce("phone-whole.ts", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 "
                                                          "-c:v libx264 -pix_fmt yuv420p -x264-params "
                                                          "threads=1:bframes=0:keyint=25 -f mpegts");
        if (name != "whole.ts") {
            // Halfway into the packet of picture 40 in stored order, or of the first; or at the
            // boundary of transport packets there, a size that tells nothing.
            const std::vector<Packet> packets = Packets(whole);
            ASSERT_GT(packets.size(), 41u);
            const size_t k = name == "cut-first.ts" ? 0 : 40;
            const size_t halfway = static_cast<size_t>((packets[k].at + packets[k + 1].at) / 2);
            CutShort(whole, folder / name, name == "cut-edge.ts" ? halfway / 188 * 188 : halfway);
            return;
        }
        fs::copy_file(whole, folder / name, fs::copy_options::overwrite_existing);
        return;
    }
    fs::copy_file(fs::path(LUMO_TEST_DATA_DIR) / "e2e-streams" / "packed-inputs" / name, folder / name,
                  fs::copy_options::overwrite_existing);
}

TEST(PhoneFiles, ArePackedAsAPlayerShowsThem)
{
    const fs::path folder = CaseFolder("phone-files");
    Make(folder, "edit.mov");
    // The edit list hides the pictures from the key picture at 1 s to 1.5 s, which the
    // pictures shown up to the next key picture at 2 s are built on.
    const std::vector<Packet> edit = Packets(folder / "edit.mov");
    size_t hidden = 0, shownBefore = 0;
    for (const Packet& p : edit) {
        if (!p.hidden && p.key)
            break;
        ++(p.hidden ? hidden : shownBefore);
    }
    ASSERT_GT(hidden, 0u);
    ASSERT_GT(shownBefore, 0u);
    const PhoneFile cases[] = {
        {"edit.mov",
         "lumo-pack: edit.mov: its edit list hides its first " + std::to_string(hidden) + " pictures, which the next " +
             std::to_string(shownBefore) +
             " pictures shown need: packed from its first key picture shown on, as a recording starts at one\n",
         176, 144, shownBefore},
        {"rotated.mov", "lumo-pack: rotated.mov is shown turned a quarter counter-clockwise, as its display matrix says: packed so "
         "(--rotate 90)\n", 144,
         176},
        // --rotate given stands: the pictures as they are stored.
        {"rotated.mov", "", 176, 144, 0, "--rotate 0"},
        {"cut.ts",
         "lumo-pack: cut.ts: its video could not be read after 40 pictures (the file ends inside the next): those "
         "packed\n",
         176, 144},
        {"cut-edge.ts",
         "lumo-pack: cut-edge.ts: its video could not be read after 40 pictures (the file ends inside the next): those "
         "packed\n",
         176, 144},
        // A front camera's: a recording holds no mirror.
        {"mirror.mov",
         "lumo-pack: mirror.mov: its display matrix shows it mirrored, which a recording cannot hold: packed as stored, "
         "unmirrored\n",
         176, 144, 0, "", true},
        {"two.mkv", "lumo-pack: two.mkv: it holds 2 videos: packed the first, 176x144 H264 (ffmpeg's -map 0:v:0)\n", 176,
         144},
    };
    for (const PhoneFile& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.options);
        Make(folder, c.name);
        const RunResult packed = Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o phone " +
                                       c.options + " " + c.name + " 2>&1");
        ASSERT_EQ(packed.status, 0) << packed.output;
        EXPECT_EQ(packed.output, c.said);
        const RunResult run = Convert({folder / "phone.Video.index"});
        ASSERT_EQ(run.status, 0) << run.errors;
        // No picture damaged: none packed broken.
        EXPECT_NE(run.errors.find(" 0 damaged pictures concealed"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("is damaged"), std::string::npos) << run.errors;
        // The file cut short shows the pictures of the whole one up to the cut.
        const bool cut = std::string(c.name).starts_with("cut");
        if (cut)
            Make(folder, "whole.ts");
        const fs::path shown = folder / (cut ? "whole.ts" : c.name);
        if (std::string(c.options).empty() && !c.asStored) {
            ExpectEachPictureAtItsTime(shown, folder / "phone.avi", c.width, c.height, 30, c.first, cut ? 40 : 0);
        } else {
            // ffmpeg's pictures as stored, not turned.
            const std::vector<BgrPicture> frames = DecodeBgr(folder / "phone.avi", c.width, c.height);
            const std::vector<BgrPicture> pictures = DecodeBgr(shown, c.width, c.height, "-autorotate 0");
            ASSERT_EQ(frames.size(), pictures.size());
            std::vector<int> each(frames.size());
            for (size_t k = 0; k < each.size(); ++k)
                each[k] = static_cast<int>(k);
            EXPECT_GE(LeastPsnr(frames, pictures, each), 30.0);
        }
    }
}

// A program stream cut short (MPEG-2 with B pictures, whose demuxer gives the broken picture and
// a whole one after it) packs the pictures a player shows whole up to the cut, each as the
// whole file's, with the line; none damaged, and its rate (25 a second) not said.
TEST(PhoneFiles, AProgramStreamCutShortIsPackedUpToItsLastWholePictureShown)
{
    const fs::path folder = CaseFolder("phone-files-program-stream");
    Make(folder, "cut.mpg");
    Make(folder, "whole.mpg");
    const RunResult packed =
        Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o phone cut.mpg 2>&1");
    ASSERT_EQ(packed.status, 0) << packed.output;
    size_t packedCount = 0;
    ASSERT_EQ(std::sscanf(packed.output.c_str(), "lumo-pack: cut.mpg: its video could not be read after %zu pictures",
                          &packedCount), 1) << packed.output;
    EXPECT_EQ(packed.output, "lumo-pack: cut.mpg: its video could not be read after " + std::to_string(packedCount) +
                                 " pictures (the file ends inside the next): those packed\n");
    EXPECT_GT(packedCount, 50u);
    const RunResult run = Convert({folder / "phone.Video.index"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find(" 0 damaged pictures concealed"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("is damaged"), std::string::npos) << run.errors;
    ExpectEachPictureAtItsTime(folder / "whole.mpg", folder / "phone.avi", 176, 144, 30, 0, packedCount);
}

// A transport stream cut at each boundary of its 188-byte packets (a size that tells nothing):
// where the cut falls inside a picture, it is packed up to the last whole picture shown before
// that one, said in one line (the rate, 25 a second, not); inside its first, refused; between
// two pictures, all before the cut packed. Fifteen pictures with B pictures, every cut.
TEST(PhoneFiles, ATransportStreamCutAtEachPacketIsPackedUpToItsLastWholePictureShown)
{
    const fs::path folder = CaseFolder("phone-files-cut-sweep");
    const fs::path whole = MadeOnce("phone-fifteen.ts", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.6 -c:v "
                                                       "libx264 -pix_fmt yuv420p -x264-params "
                                                       "threads=1:bframes=2:keyint=25 -f mpegts");
    const std::vector<Packet> packets = Packets(whole);
    ASSERT_EQ(packets.size(), 15u);
    const std::string bytes = ReadText(whole);
    // Each picture's bytes: from its first transport packet to the end of its last.
    const auto pid = [&](size_t at) { return (static_cast<unsigned char>(bytes[at + 1]) & 0x1f) << 8 | static_cast<unsigned char>(bytes[at + 2]); };
    const int video = pid(static_cast<size_t>(packets[0].at));
    std::vector<size_t> begins, ends;
    for (size_t k = 0; k < packets.size(); ++k) {
        const size_t from = static_cast<size_t>(packets[k].at);
        const size_t to = k + 1 < packets.size() ? static_cast<size_t>(packets[k + 1].at) : bytes.size();
        size_t end = from + 188;
        for (size_t at = from; at + 188 <= to; at += 188)
            if (bytes[at] == 0x47 && pid(at) == video && (static_cast<unsigned char>(bytes[at + 3]) & 0x10))
                end = at + 188;
        begins.push_back(from);
        ends.push_back(end);
    }
    for (size_t cut = begins[0] + 188; cut < bytes.size(); cut += 188) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::ofstream(folder / "cut.ts", std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        const RunResult packed =
            Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " --list -o cut cut.ts 2>&1");
        std::istringstream lines(packed.output);
        size_t records = 0;
        std::string said;
        for (std::string line; std::getline(lines, line);)
            line.starts_with("lumo-pack: ") ? void(said += line + "\n") : void(++records);
        // The picture the cut falls inside of, if any.
        size_t k = 0;
        while (k < begins.size() && !(begins[k] < cut && cut < ends[k]))
            ++k;
        if (k == 0) {
            EXPECT_EQ(packed.status, 2);
            EXPECT_EQ(said, "lumo-pack: cut.ts: its video ends inside its first picture: nothing to pack\n");
        } else if (k < begins.size()) {
            size_t shownBefore = 0;
            for (size_t i = 0; i < k; ++i)
                shownBefore += packets[i].pts < packets[k].pts ? 1 : 0;
            EXPECT_EQ(packed.status, 0);
            EXPECT_EQ(records, shownBefore);
            EXPECT_EQ(said, "lumo-pack: cut.ts: its video could not be read after " + std::to_string(shownBefore) +
                                (shownBefore == 1 ? " picture" : " pictures") +
                                " (the file ends inside the next): those packed\n");
        } else {
            EXPECT_EQ(packed.status, 0);
            EXPECT_EQ(records, static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= cut; })));
        }
    }
}

// An edit list a recording cannot show as a player does: a trim that shows no key picture (a
// group longer than the file, cut at 0.5 s and at 3 s), and two edits whose second starts inside
// a group. Each is refused (exit status 2) with the ffmpeg command that encodes what a player
// shows; that file packs to what a player shows of the first, frame by frame.
TEST(PhoneFiles, AnEditListARecordingCannotShowIsRefusedWithTheCommandThatPacksIt)
{
    const fs::path folder = CaseFolder("phone-files-edits");
    const fs::path longGroup = MadeOnce("phone-long-group.mov", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 "
                                                                "-c:v libx264 -pix_fmt yuv420p -x264-params "
                                                                "threads=1:bframes=2:keyint=250:scenecut=0 -f mov");
    const fs::path halfSecond = MadeOnce("trim-half.mp4", "-ss 0.5 -i phone-long-group.mov -c copy -f mp4");
    const fs::path threeSeconds = MadeOnce("trim-three.mp4", "-ss 3 -i phone-long-group.mov -c copy -f mp4");
    MadeOnce("phone-base.mov", kBase + " -f mov");
    const fs::path delayed = MadeOnce("phone-delayed.mov", "-itsoffset 1 -i phone-base.mov -c copy -f mov");
    fs::copy_file(halfSecond, folder / "trim-half.mp4", fs::copy_options::overwrite_existing);
    fs::copy_file(threeSeconds, folder / "trim-three.mp4", fs::copy_options::overwrite_existing);
    // A second from 0 s, then a second from 2.4 s, inside the group of the key picture at 2 s.
    TwoEdits(delayed, folder / "two-edits.mov", 1000, 2400, 1000);
    const auto noKeyShown = [&](const char* name) {
        size_t hidden = 0, shown = 0;
        for (const Packet& p : Packets(folder / name)) {
            EXPECT_FALSE(p.key && !p.hidden);
            ++(p.hidden ? hidden : shown);
        }
        return "its edit list shows no key picture: each of the " + std::to_string(shown) + " pictures it shows is built "
               "on the " + std::to_string(hidden) + " it hides";
    };
    const struct {
        const char* name;
        std::string why;
    } cases[] = {
        {"trim-half.mp4", noKeyShown("trim-half.mp4")},
        {"trim-three.mp4", noKeyShown("trim-three.mp4")},
        {"two-edits.mov", "its edit list hides pictures after its first shown (an edit of several that starts inside a "
                          "group of pictures), which pictures it shows then are built on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = fs::path(c.name).stem().string();
        const std::string command =
            "ffmpeg -i " + std::string(c.name) + " -map 0:v:0 -c:v libx264 -pix_fmt yuv420p " + stem + "-shown.mp4";
        const RunResult refused =
            Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o refused " + c.name + " 2>&1");
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.output, "lumo-pack: " + std::string(c.name) + ": " + c.why +
                                      ": encode what a player shows again with " + command + " and pack that\n");
        EXPECT_FALSE(fs::exists(folder / "refused.Video.index"));
        const std::string quiet = "ffmpeg -nostdin -v error -y " + command.substr(std::strlen("ffmpeg "));
        ASSERT_EQ(Shell("cd " + Quote(folder.string()) + " && " + quiet).status, 0);
        const RunResult packed = Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o " + stem + " " +
                                       stem + "-shown.mp4 2>&1");
        ASSERT_EQ(packed.status, 0) << packed.output;
        const RunResult run = Convert({folder / (stem + ".Video.index")});
        ASSERT_EQ(run.status, 0) << run.errors;
        ExpectEachPictureAtItsTime(folder / c.name, folder / (stem + ".avi"), 176, 144);
    }
}

// How a file's pictures are timed, said as it is: a transport stream whose clock starts again
// (two files end to end) at its rate, with the restart; pictures one tick of 90 kHz apart as
// the times between them, where no rate reads.
TEST(PhoneFiles, TheirTimingIsSaidAsItIs)
{
    const fs::path folder = CaseFolder("phone-files-timing");
    const fs::path part = MadeOnce("thirty.ts", "-f lavfi -i testsrc2=size=96x64:rate=30:duration=2 -c:v libx264 "
                                                "-pix_fmt yuv420p -x264-params threads=1:bframes=0 -f mpegts");
    std::ofstream(folder / "twice.ts", std::ios::binary) << ReadText(part) << ReadText(part);
    const fs::path tick = MadeOnce("tick.ts", "-f lavfi -i testsrc2=size=96x64:rate=15:duration=2 -vf "
                                              "\"settb=1/90000,setpts='if(eq(N,5),PREV_OUTPTS+1,N*6000)'\" -fps_mode "
                                              "passthrough -c:v libx264 -pix_fmt yuv420p -x264-params "
                                              "threads=1:bframes=0 -f mpegts");
    fs::copy_file(tick, folder / "tick.ts", fs::copy_options::overwrite_existing);
    const struct {
        const char* file;
        std::string said;
    } cases[] = {
        {"twice.ts", "lumo-pack: twice.ts is timed at 30 pictures a second, its clock starting again once: packed at its "
                     "own times\n"},
        {"tick.ts", "lumo-pack: tick.ts is timed with its pictures 0.0111 to 133 ms apart: packed at its own times\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult packed =
            Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " -o timed " + c.file + " 2>&1");
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(packed.output, c.said);
    }
}

}  // namespace
