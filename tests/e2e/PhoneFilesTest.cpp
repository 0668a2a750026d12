// Video files as phones and cameras write them, packed as a player shows them: an edit list's
// hidden pictures left out (from the first key picture shown, where the pictures before it are
// built on hidden ones), a turn asked for by the display matrix kept in the recording, a
// transport stream cut inside its last picture packed up to the one before, and of two videos
// the first, each with a line. Every frame against ffmpeg's decode of the file, which honours
// the edit list and turns the pictures; through both programs.
#include <gtest/gtest.h>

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
};

std::vector<Packet> Packets(const fs::path& file)
{
    std::vector<Packet> packets;
    std::istringstream lines(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pos,flags -of csv=p=0 " +
                                   Quote(file.string())).output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        Packet p;
        p.at = std::stoll(line.substr(0, comma));
        p.key = line.find('K', comma) != std::string::npos;
        p.hidden = line.find('D', comma) != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

struct PhoneFile {
    const char* name;
    std::string said;      // lumo-pack's lines
    int width, height;     // of the AVI, as a player shows the file
    size_t first = 0;      // the first picture shown that is packed (display order)
    const char* options = "";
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
    } else if (name == "whole.ts" || name == "cut.ts") {
        // Without B pictures: the first pictures stored are the first shown.
        const fs::path whole = MadeOnce("phone-whole.ts", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 "
                                                          "-c:v libx264 -pix_fmt yuv420p -x264-params "
                                                          "threads=1:bframes=0:keyint=25 -f mpegts");
        if (name == "cut.ts") {
            // Halfway into the packet of picture 40 in stored order.
            const std::vector<Packet> packets = Packets(whole);
            ASSERT_GT(packets.size(), 41u);
            const std::string bytes = ReadText(whole);
            std::ofstream(folder / name, std::ios::binary)
                << bytes.substr(0, static_cast<size_t>((packets[40].at + packets[41].at) / 2));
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
        const bool cut = std::string(c.name) == "cut.ts";
        if (cut)
            Make(folder, "whole.ts");
        const fs::path shown = folder / (cut ? "whole.ts" : c.name);
        if (std::string(c.options).empty()) {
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
