// The real window under a virtual X server, driven like a user with xdotool: Go, pick a
// recording in the open dialog, pick a compressor, wait for the end message, keep a
// screenshot, close the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <dlfcn.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Waits for a condition for at most the given seconds (a hung program must not hang the test).
template <class Condition>
bool WaitFor(Condition condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

class VirtualDisplay {
public:
    // Xvfb chooses a free display number itself and reports it once it accepts clients, so
    // tests started side by side (here or in another build folder) never share or steal one.
    VirtualDisplay()
    {
        // Servers started at the same moment may both take one number (one removes the other's
        // socket as stale before it listens): they start one at a time, in any build folder.
        const int lock = open("/tmp/lumo2avi-tests-xvfb.lock", O_CREAT | O_RDWR, 0666);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        if (!Start())
            Stop();
        if (lock >= 0)
            close(lock);   // and with it the lock
    }
    ~VirtualDisplay() { Stop(); }

    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    bool Ok() const { return pid > 0 && !name.empty(); }
    std::string Env() const { return "DISPLAY=" + name; }

    // xdotool with this display; its output.
    std::string Do(const std::string& arguments) const
    {
        return Shell(Env() + " timeout 20 xdotool " + arguments + " 2>/dev/null").output;
    }

    // The visible windows with this title, as they are now.
    std::vector<std::string> VisibleWindows(const std::string& title) const
    {
        std::istringstream ids(Do("search --onlyvisible --name " + Quote("^" + title + "$")));
        std::vector<std::string> found;
        for (std::string id; std::getline(ids, id);)
            if (!id.empty())
                found.push_back(id);
        return found;
    }

    // A visible window with this title other than except, waiting for it at most seconds; empty
    // when none appeared. Without a window manager a window takes keys only once it is mapped.
    std::string WaitForWindow(const std::string& title, const std::string& except = "", int seconds = 60) const
    {
        std::string found;
        WaitFor(
            [&] {
                for (const std::string& id : VisibleWindows(title))
                    if (id != except)
                        found = id;
                return !found.empty();
            },
            seconds);
        return found;
    }

    // Gives the window the keyboard, then sends it the keys.
    void Type(const std::string& windowId, const std::string& xdotoolKeys) const
    {
        Do("windowfocus --sync " + windowId);
        Do(xdotoolKeys);
    }

    // Whether the window is one of FLTK's (the desktop's dialog, GTK's, is of the program's class).
    bool IsFltkWindow(const std::string& windowId) const
    {
        std::istringstream ids(Do("search --class '^FLTK$'"));
        for (std::string id; std::getline(ids, id);)
            if (id == windowId)
                return true;
        return false;
    }

    // Asks the window to close as a window manager's close button does.
    void Close(const std::string& windowId) const
    {
        Display* d = XOpenDisplay(name.c_str());
        ASSERT_NE(d, nullptr);
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = std::stoul(windowId);
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XFlush(d);
        XCloseDisplay(d);
    }

    // Where a window lies on the screen, from the X server.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry WindowGeometry(const std::string& windowId) const
    {
        std::istringstream lines(Do("getwindowgeometry --shell " + windowId));
        Geometry g;
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = line.substr(0, equals);
            const int value = std::atoi(line.c_str() + equals + 1);
            if (key == "X")
                g.x = value;
            else if (key == "Y")
                g.y = value;
            else if (key == "WIDTH")
                g.width = value;
            else if (key == "HEIGHT")
                g.height = value;
        }
        return g;
    }

    std::string name;
    pid_t pid = -1;

private:
    bool Start()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        const fs::path log = fs::path(LUMO_TEST_DATA_DIR) / "gui" / "xvfb.log";
        SpawnOptions server;
        server.log = log;
        // -noreset: a program started right after another one ended must not find the server
        // resetting itself (it does once its last client goes), which refuses the connection.
        pid = Spawn({ "Xvfb", "-displayfd", std::to_string(ready[1]), "-noreset", "-screen", "0", "1024x768x24",
                      "-nolisten", "tcp" },
                    server);
        close(ready[1]);
        std::string number;
        pollfd wait { ready[0], POLLIN, 0 };
        char c = 0;
        while (poll(&wait, 1, 60000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (c != '\n' || number.empty())
            return false;
        name = ":" + number;
        return true;
    }
};

// The program started in a folder holding the recording cam, 50 pictures 40 ms apart.
struct Session {
    fs::path folder;
    fs::path log;
    pid_t app = -1;
    std::string window;   // the main window
    std::string box;      // the end message
    bool debugLines = true;   // LUMO2AVI_DEBUG=1: the log holds the text of each message box
    bool desktopDialog = false;   // the desktop's open dialog (GTK's) where it is there, else ours

    ~Session()
    {
        if (app > 0 && waitpid(app, nullptr, WNOHANG) == 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
        }
    }
};

const std::vector<int>& FiftyTimes()
{
    static const std::vector<int> times = Steps(50, 40);
    return times;
}

// Put before a program, runs it as root without the capabilities that let root read every file
// (a file of mode 000, a folder of mode 000), as a user runs it; nothing for anyone else.
std::vector<std::string> AsAUser()
{
    if (geteuid() != 0)
        return {};
    return { "setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-dac_override,-dac_read_search" };
}

// A home folder for the program. Ours: FLTK's preferences there switch the desktop's dialog
// off, so that the program shows its own dialog whether GTK is installed or not.
// The desktop's: new each time, so that its dialog opens as it first does (GTK keeps how it was
// left there).
fs::path HomeFolder(bool desktopDialog)
{
    const fs::path home = fs::path(LUMO_TEST_DATA_DIR) / "gui" / (desktopDialog ? "home-desktop-dialog" : "home-own-dialog");
    if (desktopDialog)
        fs::remove_all(home);
    fs::create_directories(home / ".fltk" / "fltk.org");
    if (!desktopDialog)
        std::ofstream(home / ".fltk" / "fltk.org" / "fltk.prefs") << "; FLTK preferences file format 1.0\n"
                                                                     "; vendor: fltk.org\n; application: fltk\n\n"
                                                                     "[./options]\nFNFCUsesGTK:0\n";
    return home;
}

// Whether the desktop's dialog can be shown here: FLTK opens GTK 2's.
bool DesktopDialogInstalled()
{
    void* gtk = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (gtk)
        dlclose(gtk);
    return gtk != nullptr;
}

// The camera's 50 pictures, 176x144.
fs::path CameraStream() { return H264Stream("gui", 50, "keyint=25:min-keyint=25", "176x144"); }

// unprivileged: the program runs without the right to read every file, as root would have.
// startIn: a folder under the case's folder to start in (made here), where the open dialog opens.
void StartProgram(const VirtualDisplay& display, const std::string& caseName, Session& session,
                  bool debugLines = true, bool unprivileged = false, const fs::path& startIn = {})
{
    const fs::path artefacts = fs::path(LUMO_TEST_DATA_DIR) / "gui";
    fs::create_directories(artefacts);
    session.folder = CaseFolder(caseName);
    const fs::path stream = CameraStream();
    Pack(session.folder / "cam", stream, FiftyTimes());
    // The same pictures as delta frames only: no picture can be decoded.
    Pack(session.folder / "delta", stream, FiftyTimes(), "--key-type 8");

    session.log = artefacts / (caseName + ".log");
    // The open dialog starts in the current folder: the recording's.
    SpawnOptions options;
    options.dir = session.folder / startIn;
    fs::create_directories(options.dir);
    options.env = { display.Env(), std::string("LUMO2AVI_DEBUG=") + (debugLines ? "1" : "0"),
                    "HOME=" + HomeFolder(session.desktopDialog).string() };
    session.debugLines = debugLines;
    options.log = session.log;
    options.fileSizeLimit = static_cast<long long>(ConvertedFileCapBytes);
    std::vector<std::string> command = unprivileged ? AsAUser() : std::vector<std::string> {};
    command.push_back(ProgramPath());
    session.app = Spawn(command, options);
    ASSERT_GT(session.app, 0);

    session.window = display.WaitForWindow("Lumo2Avi");
    ASSERT_FALSE(session.window.empty()) << ReadText(session.log);
}

// What the user does in the compressor dialog; NotShown: the run ends before it would show.
enum class Compressor { MotionJpeg, Cancel, NotShown };

// The partial AVI files in the folder, by name.
std::string PartialFiles(const fs::path& folder)
{
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".avi.part"))
            found += entry.path().filename().string() + " ";
    return found;
}

// What the user does in the open dialog (its window given) to choose and confirm.
using Choice = std::function<void(const VirtualDisplay& display, const std::string& open)>;

// A location typed as the desktop's dialogs take one: Ctrl+L, the name (from the folder shown,
// unless absolute), Return.
Choice Typed(const std::string& name)
{
    return [name](const VirtualDisplay& display, const std::string& open) {
        display.Type(open, "key ctrl+l");
        display.Type(open, "type --delay 20 " + Quote(name));
        display.Type(open, "key Return");
    };
}

// Keys, as xdotool names them ("Down shift+Down Return"), or text typed ("type do").
Choice Keys(const std::vector<std::string>& steps)
{
    return [steps](const VirtualDisplay& display, const std::string& open) {
        for (const std::string& step : steps)
            display.Type(open, step.starts_with("type ") ? "type --delay 50 " + Quote(step.substr(5)) : "key --delay 50 " + step);
    };
}

// Rows of the dialog's list picked with the mouse, the first with a click and the others with
// Ctrl+click, then OK. Row 0 is "../", the recordings' indexes follow by name.
Choice Picked(const std::vector<int>& rows)
{
    return [rows](const VirtualDisplay& display, const std::string& open) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string at = "mousemove --window " + open + " 40 " + std::to_string(54 + 16 * rows[i]);
            display.Do(at + (i == 0 ? " click 1" : " keydown ctrl click 1 keyup ctrl"));
        }
        display.Do("mousemove --window " + open + " 340 357 click 1");   // OK
    };
}

// Go, the recordings chosen in the open dialog, the compressor dialog answered, up to the
// end message, which must say `ends`.
void RunToTheEndMessage(const VirtualDisplay& display, Session& session, const Choice& choose,
                        Compressor compressor, const std::string& ends)
{
    const size_t logBefore = ReadText(session.log).size();
    display.Do("mousemove --window " + session.window + " 67 25 click 1");   // Go

    const std::string open = display.WaitForWindow("Open");
    ASSERT_FALSE(open.empty()) << ReadText(session.log);
    EXPECT_EQ(display.IsFltkWindow(open), !session.desktopDialog) << "not the dialog asked for";
    choose(display, open);

    if (compressor != Compressor::NotShown) {
        const std::string compressors = display.WaitForWindow("Video Compression");
        ASSERT_FALSE(compressors.empty()) << ReadText(session.log);
        // The file is made with the first frame: nothing to leave behind while the user chooses.
        EXPECT_EQ(PartialFiles(session.folder), "");
        if (compressor == Compressor::MotionJpeg) {
            display.Do("mousemove --window " + compressors + " 60 51 click 1");     // Motion JPEG
            display.Do("mousemove --window " + compressors + " 238 245 click 1");   // OK
        } else {
            display.Do("mousemove --window " + compressors + " 328 245 click 1");   // Cancel
        }
    }

    // The end message is a box titled like the main window; keys reach it once it is mapped.
    session.box = display.WaitForWindow("Lumo2Avi", session.window, 60);
    ASSERT_FALSE(session.box.empty()) << "no end message\n" << ReadText(session.log);
    if (session.debugLines) {
        EXPECT_NE(ReadText(session.log).find("ShowMessage: " + ends, logBefore), std::string::npos)
            << ReadText(session.log);
    }
}

void RunToTheEndMessage(const VirtualDisplay& display, Session& session, const std::string& indexName,
                        Compressor compressor, const std::string& ends)
{
    RunToTheEndMessage(display, session, Typed(indexName), compressor, ends);
}

void RunToTheEndMessage(const VirtualDisplay& display, const std::string& caseName, Session& session,
                        bool debugLines = true)
{
    StartProgram(display, caseName, session, debugLines);
    if (::testing::Test::HasFatalFailure())
        return;
    RunToTheEndMessage(display, session, "cam.Video.index", Compressor::MotionJpeg, "Converting finished.");
}

// Dismisses the end message and waits until the program is idle again.
void DismissTheEndMessage(const VirtualDisplay& display, const Session& session)
{
    display.Type(session.box, "key Return");
    ASSERT_TRUE(WaitFor([&] { return display.VisibleWindows("Lumo2Avi").size() == 1; }, 30))
        << "the end message was not dismissed";
}

// The pixels of a window (or of the part crop names, "WxH+X+Y") as the user sees them.
std::string WindowPixels(const VirtualDisplay& display, const std::string& window, const std::string& name,
                         const std::string& crop = "")
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // let the window redraw itself
    const fs::path file = fs::path(LUMO_TEST_DATA_DIR) / "gui" / (name + ".rgb");
    fs::remove(file);
    Shell("import -display " + display.name + " -window " + window + (crop.empty() ? "" : " -crop " + crop + " +repage")
          + " -depth 8 rgb:" + Quote(file.string()));
    return ReadText(file);
}

// The dark pixels of RGB pixels: letters on a light ground.
int DarkPixels(const std::string& pixels)
{
    int dark = 0;
    for (size_t at = 0; at + 2 < pixels.size(); at += 3)
        if (static_cast<unsigned char>(pixels[at]) < 80 && static_cast<unsigned char>(pixels[at + 1]) < 80 &&
            static_cast<unsigned char>(pixels[at + 2]) < 80)
            ++dark;
    return dark;
}

// The desktop's dialog (GTK's) lists its folder after it has opened, and takes keys meant for
// the list only then: what choose does waits for names in its list (dark letters on white).
Choice WhenListed(const Choice& choose)
{
    return [choose](const VirtualDisplay& display, const std::string& open) {
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string pixels = WindowPixels(display, open, "desktop-dialog-list", "570x380+170+90");
                const int dark = DarkPixels(pixels);
                return dark > 100 && static_cast<size_t>(dark) < pixels.size() / 3 / 2;
            },
            30)) << "the desktop's dialog lists nothing";
        choose(display, open);
    };
}

// The pixels of the main window's progress group (bar and counter) as the user sees them.
std::string ProgressGroupPixels(const VirtualDisplay& display, const Session& session, const std::string& name)
{
    return WindowPixels(display, session.window, name, "342x93+0+40");
}

// A window shown whole on the 1024x768 screen.
::testing::AssertionResult OnTheScreen(const VirtualDisplay::Geometry& box)
{
    if (box.width > 0 && box.x >= 0 && box.y >= 0 && box.x + box.width <= 1024 && box.y + box.height <= 768)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not on the screen: " << box.width << "x" << box.height << " at " << box.x
                                         << "," << box.y;
}

void ExpectEnded(Session& session)
{
    const int status = WaitForExit(session.app, 30);
    session.app = -1;
    EXPECT_NE(status, -1) << "the window did not close\n" << ReadText(session.log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(session.log);
}

// Each case has a virtual screen of its own and, for most, one program session on it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(display.Ok()) << "no X display could be started"; }

    VirtualDisplay display;
    Session session;
};

TEST_F(WindowTest, ConvertsARecordingChosenInTheDialogs)
{
    RunToTheEndMessage(display, "gui-window", session, false);
    if (HasFatalFailure())
        return;

    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // let the box draw itself
    const fs::path screenshot = fs::path(LUMO_TEST_DATA_DIR) / "gui" / "lumo2avi-finished.png";
    fs::remove(screenshot);
    Shell("import -display " + display.name + " -window root " + Quote(screenshot.string()));
    EXPECT_TRUE(fs::exists(screenshot));

    // Only once the box has gone is the program idle again and the window may close.
    DismissTheEndMessage(display, session);
    display.Close(session.window);
    ExpectEnded(session);

    const fs::path avi = session.folder / "cam.avi";
    ASSERT_TRUE(fs::exists(avi));
    // 50 pictures 40 ms apart: one frame each.
    EXPECT_EQ(CountFrames(avi), 50);
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "
                    + Quote(avi.string())).output,
              "mjpeg\n");
    // Standard error says what the run did, and no debug line: no message box echoed, no
    // thread trace, no libavcodec note.
    const std::string log = ReadText(session.log);
    EXPECT_NE(log.find("Converting ended: 50 frames written, 0 damaged records skipped, 0 damaged pictures concealed"), std::string::npos) << log;
    for (const char* debug : { "ShowMessage:", "AviThread, Exit", "[h264 @" })
        EXPECT_EQ(log.find(debug), std::string::npos) << debug << "\n" << log;
}

TEST_F(WindowTest, ACloseThatArrivesWithTheDismissalOfTheEndMessageIsHonoured)
{
    RunToTheEndMessage(display, "gui-window-close", session);
    if (HasFatalFailure())
        return;

    // A busy program: the key that dismisses the box and the close request wait in its queue
    // and are handled one right after the other.
    ASSERT_EQ(kill(session.app, SIGSTOP), 0);
    display.Type(session.box, "key Return");
    display.Close(session.window);
    ASSERT_EQ(kill(session.app, SIGCONT), 0);
    ExpectEnded(session);
    EXPECT_EQ(ReadText(session.log).find("you can not close"), std::string::npos) << ReadText(session.log);
}

// Each run counts from 0 of its own total: a run that fails, or whose compressor choice is
// cancelled, after a run of 50 frames shows what the same run shows in a program just started;
// a cancelled one ends at 0 of 0, as a program just started shows.
TEST_F(WindowTest, EachRunStartsItsCounterAtZero)
{
    const struct {
        const char* name;
        const char* index;
        Compressor compressor;
        const char* ends;
        const char* reason;   // on standard error, where a user of the window finds it
    } cases[] = {
        { "cancelled", "cam.Video.index", Compressor::Cancel, "Converting finished.", "" },
        { "failed", "delta.Video.index", Compressor::NotShown, "Error! Convert failed.",
          "Convert failed: no picture could be decoded from" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string idle, fresh, seasoned;
        {
            Session run;
            StartProgram(display, std::string("gui-counter-fresh-") + c.name, run);
            ASSERT_FALSE(HasFatalFailure());
            idle = ProgressGroupPixels(display, run, std::string("counter-idle-") + c.name);
            RunToTheEndMessage(display, run, c.index, c.compressor, c.ends);
            ASSERT_FALSE(HasFatalFailure());
            if (*c.reason != 0) {
                EXPECT_NE(ReadText(run.log).find(c.reason + std::string(" \"") + (run.folder / c.index).string()),
                          std::string::npos) << ReadText(run.log);
            }
            DismissTheEndMessage(display, run);
            fresh = ProgressGroupPixels(display, run, std::string("counter-fresh-") + c.name);
        }
        {
            Session run;
            StartProgram(display, std::string("gui-counter-after-") + c.name, run);
            ASSERT_FALSE(HasFatalFailure());
            RunToTheEndMessage(display, run, "cam.Video.index", Compressor::MotionJpeg, "Converting finished.");
            ASSERT_FALSE(HasFatalFailure());
            DismissTheEndMessage(display, run);
            const std::string full = ProgressGroupPixels(display, run, std::string("counter-full-") + c.name);
            RunToTheEndMessage(display, run, c.index, c.compressor, c.ends);
            ASSERT_FALSE(HasFatalFailure());
            DismissTheEndMessage(display, run);
            seasoned = ProgressGroupPixels(display, run, std::string("counter-after-") + c.name);
            ASSERT_EQ(full.size(), 342u * 93 * 3);
            EXPECT_NE(full, fresh) << "50 of 50 looks like the fresh count";
        }
        ASSERT_EQ(fresh.size(), 342u * 93 * 3);
        EXPECT_TRUE(seasoned == fresh) << "the counter after a run of 50 frames is not the fresh program's";
        // A cancelled choice wrote nothing: its counter reads 0 of 0, as before any run.
        if (c.compressor == Compressor::Cancel) {
            EXPECT_TRUE(fresh == idle) << "the counter after a cancelled choice is not 0 of 0";
        }
    }
}

// A run that writes fewer frames than the records it counted still ends with a full bar: a
// recording of the camera's 50 pictures 20 ms apart gives 27 frames on the 25 per second grid
// (a picture of its own on every frame, each at most a frame late: the last, at 980 ms, is
// shown from the frame at 1040 ms). The counter then reads as after a run of 27 pictures 40 ms
// apart: 27 of 27, the bar full.
TEST_F(WindowTest, ARunOfFewerFramesThanRecordsEndsWithAFullBar)
{
    StartProgram(display, "gui-fast", session);
    ASSERT_FALSE(HasFatalFailure());
    Pack(session.folder / "fast", CameraStream(), Steps(50, 20));
    const std::vector<int> times(FiftyTimes().begin(), FiftyTimes().begin() + 27);
    Pack(session.folder / "short", CameraStream(), times, "--pictures 0:27");

    // The list: ../, cam, delta, fast, short.
    RunToTheEndMessage(display, session, Picked({ 3 }), Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = ReadText(session.log);
    EXPECT_NE(log.find("Converting ended: 27 frames written, 0 damaged records skipped, 0 damaged pictures concealed"), std::string::npos) << log;
    DismissTheEndMessage(display, session);
    const std::string fewer = ProgressGroupPixels(display, session, "counter-fewer");
    EXPECT_EQ(CountFrames(session.folder / "fast.avi"), 27);

    RunToTheEndMessage(display, session, "short.Video.index", Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    const std::string alone = ProgressGroupPixels(display, session, "counter-alone");
    display.Close(session.window);
    ExpectEnded(session);

    ASSERT_EQ(alone.size(), 342u * 93 * 3);
    EXPECT_TRUE(fewer == alone) << "the counter after 27 frames of 50 records is not 27 of 27 with a full bar";
}

// The counter's total is the frames the run writes, not the records it reads: 25 pictures 80 ms
// apart take 49 frames, and the counter reads as after a run of 49 pictures 40 ms apart: 49 of
// 49, the bar full (not 49 of 25).
TEST_F(WindowTest, ASlowCameraEndsWithAFullBar)
{
    StartProgram(display, "gui-slow", session);
    ASSERT_FALSE(HasFatalFailure());
    Pack(session.folder / "slow", CameraStream(), Steps(25, 80), "--pictures 0:25");
    const std::vector<int> times(FiftyTimes().begin(), FiftyTimes().begin() + 49);
    Pack(session.folder / "steady", CameraStream(), times, "--pictures 0:49");

    // The list: ../, cam, delta, slow, steady.
    RunToTheEndMessage(display, session, Picked({ 3 }), Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    const std::string slower = ProgressGroupPixels(display, session, "counter-slow");
    EXPECT_EQ(CountFrames(session.folder / "slow.avi"), 49);

    RunToTheEndMessage(display, session, Picked({ 4 }), Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    const std::string steady = ProgressGroupPixels(display, session, "counter-steady");
    display.Close(session.window);
    ExpectEnded(session);

    ASSERT_EQ(steady.size(), 342u * 93 * 3);
    EXPECT_TRUE(slower == steady) << "the counter after 49 frames of 25 pictures is not 49 of 49 with a full bar";
}

// A name typed into the open dialog that is no recording's video index is refused in the words
// scripted mode uses (c.VIDEO.INDEX too, whose V is capital but whose other letters are not as
// the recorder writes them); nothing is converted, and an earlier cam.avi stays byte for byte.
TEST_F(WindowTest, ATypedNameThatIsNoVideoIndexIsRefused)
{
    StartProgram(display, "gui-typed-name", session);
    ASSERT_FALSE(HasFatalFailure());
    const std::string earlier = "earlier AVI";
    {
        std::ofstream out(session.folder / "cam.avi", std::ios::binary);
        ASSERT_TRUE(out.good());
        out << earlier;
    }
    fs::copy_file(session.folder / "cam.Video.index", session.folder / "cam.video.index");
    fs::copy_file(session.folder / "cam.Video.index", session.folder / "c.VIDEO.INDEX");
    for (const char* typed : { "cam.Video.data", "cam.video.index", "c.VIDEO.INDEX" }) {
        SCOPED_TRACE(typed);
        RunToTheEndMessage(display, session, typed, Compressor::NotShown,
                           "\"" + (session.folder / typed).string() + "\" is not a recording: choose its video index, named "
                           "Name.Video.index as the recorder writes it (ending in \".Video.index\" spelt so: a capital V "
                           "and the other letters small)");
        ASSERT_FALSE(HasFatalFailure());
        DismissTheEndMessage(display, session);
    }
    display.Close(session.window);
    ExpectEnded(session);
    EXPECT_EQ(ReadText(session.folder / "cam.avi"), earlier);
    EXPECT_EQ(PartialFiles(session.folder), "");
}

// Every name scripted mode refuses is refused in the window in its words, in a box, before the
// compressor dialog: nothing is converted and an earlier cam.avi stays byte for byte. The
// program runs without the right to read every file, as a user does.
TEST_F(WindowTest, ANameScriptedModeRefusesIsRefusedInItsWords)
{
    StartProgram(display, "gui-refusals", session, true, true);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path& folder = session.folder;
    std::ofstream(folder / "cam.avi") << "earlier AVI";
    ASSERT_EQ(mkfifo((folder / "pipe.Video.index").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((folder / "cam-pipe").c_str(), 0644), 0);   // not listed: no index's name
    fs::create_symlink("/dev/null", folder / "null.Video.index");
    fs::copy_file(folder / "cam.Video.index", folder / "shut.Video.index");
    fs::permissions(folder / "shut.Video.index", fs::perms::none);
    fs::create_directory(folder / "locked");
    fs::copy_file(folder / "cam.Video.index", folder / "locked" / "cam.Video.index");
    fs::permissions(folder / "locked", fs::perms::none);

    const struct {
        std::string name;
        Choice choose;
        std::string says;
    } cases[] = {
        // The list: ../, cam, delta, locked/, null, pipe, shut.
        { "pipe.Video.index", Picked({ 5 }), "is not a regular file" },
        { "pipe.Video.index", Typed("pipe.Video.index"), "is not a regular file" },
        { "null.Video.index", Typed("null.Video.index"), "is not a regular file" },
        // Not a regular file, whatever its name says.
        { "cam-pipe", Typed("cam-pipe"), "is not a regular file" },
        { "shut.Video.index", Typed("shut.Video.index"), "cannot be read" },
        { "cam-gone.Video.index", Typed("cam-gone.Video.index"), "does not exist" },
        { "locked/cam.Video.index", Typed("locked/cam.Video.index"), "cannot be read" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted mode's words for the same name, without the variable's name before them.
        std::string asAUser;
        for (const std::string& word : AsAUser())
            asAUser += word + " ";
        const RunResult script = ConvertScript((folder / c.name).string(), "uncompressed", asAUser);
        const std::string words = "\"" + (folder / c.name).string() + "\" " + c.says;
        EXPECT_EQ(script.errors, "LUMO2AVI_SCRIPT: " + words + "\n");
        RunToTheEndMessage(display, session, c.choose, Compressor::NotShown, words + "\n");
        ASSERT_FALSE(HasFatalFailure());
        DismissTheEndMessage(display, session);
    }
    display.Close(session.window);
    ExpectEnded(session);
    EXPECT_EQ(ReadText(folder / "cam.avi"), "earlier AVI");
    EXPECT_EQ(PartialFiles(folder), "");
    fs::permissions(folder / "locked", fs::perms::owner_all);
}

// A run whose compressor choice is cancelled leaves nothing for the next: a day older recording
// of another size and codec, cancelled, and then the camera's recording converts to its own 50
// pictures in its own size, each on its own frame.
TEST_F(WindowTest, ACancelledRunLeavesNothingForTheNext)
{
    StartProgram(display, "gui-cancel-then-convert", session);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path older = FfmpegStream("gui-older-mpeg4", "m4v", 10, "-c:v mpeg4 -g 4 -bf 2 -q:v 4 -f m4v", "320x240");
    Pack(session.folder / "older", older, {0, 40, 80, 120, 160, 200, 240, 280, 320, 360}, "-c mpeg4",
         "2023-12-31 00:00:00");
    RunToTheEndMessage(display, session, "older.Video.index", Compressor::Cancel, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    RunToTheEndMessage(display, session, "cam.Video.index", Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    display.Close(session.window);
    ExpectEnded(session);

    const fs::path avi = session.folder / "cam.avi";
    ASSERT_TRUE(fs::exists(avi));
    EXPECT_FALSE(fs::exists(session.folder / "older.avi"));
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "
                    + Quote(avi.string())).output,
              "176,144\n");
    const std::vector<BgrPicture> frames = DecodeBgr(avi, 176, 144);
    ASSERT_EQ(frames.size(), 50u);
    std::vector<int> each(50);
    for (int k = 0; k < 50; ++k)
        each[static_cast<size_t>(k)] = k;
    EXPECT_EQ(NearestPictures(frames, DecodeBgr(CameraStream(), 176, 144)), each);
}

// Two minutes of the camera, packed as long in the folder: a run that lasts while the test acts.
constexpr int LongPictures = 3000;
void PackLong(const fs::path& folder)
{
    Pack(folder / "long", H264Stream("gui-long", LongPictures, "keyint=25:min-keyint=25", "176x144"), Steps(LongPictures, 40));
}

// Go, long.Video.index typed into the open dialog: the compressor dialog that follows, empty
// where none came.
std::string GoWithLong(const VirtualDisplay& display, const Session& session)
{
    display.Do("mousemove --window " + session.window + " 67 25 click 1");   // Go
    const std::string open = display.WaitForWindow("Open");
    if (open.empty())
        return "";
    Typed("long.Video.index")(display, open);
    return display.WaitForWindow("Video Compression");
}

// The window keeps taking the worker's posts while a message box is open: a close asked for
// during a long run opens "While processing frames you can not close the program."; with that
// box still open the counter reaches the run's end and "Converting finished." opens beside it.
TEST_F(WindowTest, TheEndOfARunReachesTheWindowWhileAMessageBoxIsOpen)
{
    StartProgram(display, "gui-busy-close", session);
    ASSERT_FALSE(HasFatalFailure());
    // The run lasts far longer than the window takes to handle a close request that reaches it
    // right behind the compressor's OK.
    PackLong(session.folder);
    // Clear of the boxes, which open in the middle of the screen.
    display.Do("windowmove --sync " + session.window + " 0 0");

    const std::string compressors = GoWithLong(display, session);
    ASSERT_FALSE(compressors.empty()) << ReadText(session.log);
    // The compressor's OK and the close request wait in the stopped program's queue and are
    // handled one right after the other, at the start of the run.
    ASSERT_EQ(kill(session.app, SIGSTOP), 0);
    display.Do("mousemove --window " + compressors + " 60 51 click 1");     // Motion JPEG
    display.Do("mousemove --window " + compressors + " 238 245 click 1");   // OK
    display.Close(session.window);
    ASSERT_EQ(kill(session.app, SIGCONT), 0);

    const std::string refusal = display.WaitForWindow("Lumo2Avi", session.window);
    ASSERT_FALSE(refusal.empty()) << "no box for the close request\n" << ReadText(session.log);
    EXPECT_NE(ReadText(session.log).find("ShowMessage: While processing frames you can not close the program."),
              std::string::npos) << ReadText(session.log);
    // Nothing is pressed: the run's end has to reach the window by itself.
    std::string finished;
    WaitFor(
        [&] {
            for (const std::string& id : display.VisibleWindows("Lumo2Avi"))
                if (id != session.window && id != refusal)
                    finished = id;
            return !finished.empty();
        },
        300);
    ASSERT_FALSE(finished.empty()) << "the run's end did not reach the window\n" << ReadText(session.log);
    const std::vector<std::string> shown = display.VisibleWindows("Lumo2Avi");
    EXPECT_NE(std::find(shown.begin(), shown.end(), refusal), shown.end()) << "the first box has gone";
    // One beside the other, both on the screen: neither hides the other's text or OK button.
    const VirtualDisplay::Geometry first = display.WindowGeometry(refusal), second = display.WindowGeometry(finished);
    EXPECT_FALSE(first.x < second.x + second.width && second.x < first.x + first.width &&
                 first.y < second.y + second.height && second.y < first.y + first.height)
        << "the boxes overlap: " << first.x << "," << first.y << " " << first.width << "x" << first.height << " and "
        << second.x << "," << second.y << " " << second.width << "x" << second.height;
    EXPECT_TRUE(OnTheScreen(first));
    EXPECT_TRUE(OnTheScreen(second));
    const std::string log = ReadText(session.log);
    EXPECT_NE(log.find("ShowMessage: Converting finished."), std::string::npos) << log;
    EXPECT_NE(log.find(RunSummary(LongPictures, 0)), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(session.folder / "long.avi"));
    EXPECT_EQ(PartialFiles(session.folder), "");
    // Below the Go button, which is usable again once the boxes have gone.
    const std::string counterOnly = "342x92+0+41";
    const std::string atTheEnd = WindowPixels(display, session.window, "counter-boxes-open", counterOnly);

    display.Type(finished, "key Return");
    ASSERT_TRUE(WaitFor([&] { return display.VisibleWindows("Lumo2Avi").size() == 2; }, 30));
    display.Type(refusal, "key Return");
    ASSERT_TRUE(WaitFor([&] { return display.VisibleWindows("Lumo2Avi").size() == 1; }, 30));
    // The counter was at the run's end already: dismissing the boxes changes nothing of it.
    const std::string afterwards = WindowPixels(display, session.window, "counter-boxes-gone", counterOnly);
    ASSERT_EQ(atTheEnd.size(), 342u * 92 * 3);
    EXPECT_TRUE(atTheEnd == afterwards) << "the counter moved once the boxes had gone";
    display.Close(session.window);
    ExpectEnded(session);
    EXPECT_EQ(CountFrames(session.folder / "long.avi"), LongPictures);
}

// The open dialog lists a recording's index only when it is spelt as the recorder writes it:
// with other.video.index (small v) in the folder it looks just as without it, and with one
// more index spelt right it does not.
TEST_F(WindowTest, TheOpenDialogListsOnlyIndexesSpeltAsTheRecorderWritesThem)
{
    StartProgram(display, "gui-dialog-case", session);
    ASSERT_FALSE(HasFatalFailure());
    const auto dialogPixels = [&](const std::string& name) {
        display.Do("mousemove --window " + session.window + " 67 25 click 1");   // Go
        const std::string open = display.WaitForWindow("Open");
        EXPECT_FALSE(open.empty()) << ReadText(session.log);
        if (open.empty())
            return std::string();
        // The file list alone.
        const std::string pixels = WindowPixels(display, open, "dialog-" + name, "460x200+14+60");
        display.Type(open, "key Escape");   // cancelled: nothing is converted
        EXPECT_TRUE(WaitFor([&] { return display.VisibleWindows("Open").empty(); }, 30));
        return pixels;
    };
    const auto copyRecording = [&](const std::string& to) {
        fs::copy_file(session.folder / "cam.Video.index", session.folder / (to + ".index"));
        fs::copy_file(session.folder / "cam.Video.data", session.folder / (to + ".data"));
    };

    const std::string without = dialogPixels("without");
    copyRecording("other.video");
    const std::string withSmallV = dialogPixels("small-v");
    copyRecording("more.Video");
    const std::string withMore = dialogPixels("more");
    display.Close(session.window);
    ExpectEnded(session);

    ASSERT_FALSE(without.empty());
    EXPECT_TRUE(withSmallV == without) << "other.video.index is listed";
    EXPECT_FALSE(withMore == without) << "more.Video.index is not listed";
    EXPECT_FALSE(fs::exists(session.folder / "cam.avi"));
}

// Typed as Typed types it, in pieces (xdotool takes a long text better so).
Choice TypedInPieces(const std::string& name)
{
    return [name](const VirtualDisplay& display, const std::string& open) {
        display.Type(open, "key ctrl+l");
        for (size_t at = 0; at < name.size(); at += 400)
            display.Type(open, "type --delay 2 " + Quote(name.substr(at, 400)));
        display.Type(open, "key Return");
    };
}

// The program started nine (or levels) folders of 201 characters below the case's folder, a
// path of some 1,900 characters; that folder.
fs::path StartDeep(const VirtualDisplay& display, const std::string& caseName, Session& session, int levels = 9)
{
    fs::path deep;
    for (int level = 1; level <= levels; ++level)
        deep /= std::string(200, 'd') + std::to_string(level);
    StartProgram(display, caseName, session, true, false, deep);
    return session.folder / deep;
}

// Names longer than FLTK's own file chooser holds (2,047 characters) are judged whole, as
// scripted mode judges them. Typed: a name of 2,996 characters, too long for this system (its
// file name alone is), gets scripted mode's words and no advice to use scripted mode, in a box
// on the screen. Picked from the list of a deep folder: a name of 2,100 characters the system
// takes converts, in both modes.
TEST_F(WindowTest, ALongNameIsJudgedWholeAsScriptedModeJudgesIt)
{
    const fs::path folder = StartDeep(display, "gui-long-name", session);
    ASSERT_FALSE(HasFatalFailure());
    // Name.Video.index of length: the name's length.
    const auto named = [&](char letter, size_t length) {
        return folder / ("cam-" + std::string(length - folder.string().size() - 17, letter));
    };
    const fs::path taken = Pack(named('b', 2100), CameraStream(), FiftyTimes());
    ASSERT_EQ(taken.string().size(), 2100u);
    const fs::path avi = named('b', 2100).string() + ".avi";

    const fs::path tooLong = named('a', 2996).string() + ".Video.index";
    ASSERT_EQ(tooLong.string().size(), 2996u);
    const std::string words = "\"" + tooLong.string() + "\" is too long a name for this system";
    EXPECT_EQ(ConvertScript(tooLong.string()).errors, "LUMO2AVI_SCRIPT: " + words + "\n");
    RunToTheEndMessage(display, session, TypedInPieces(tooLong.filename().string()), Compressor::NotShown,
                       words + "\n");
    ASSERT_FALSE(HasFatalFailure());
    const VirtualDisplay::Geometry box = display.WindowGeometry(session.box);
    EXPECT_TRUE(OnTheScreen(box));
    DismissTheEndMessage(display, session);

    const RunResult script = ConvertScript(taken.string());
    EXPECT_EQ(script.status, 0) << script.errors;
    EXPECT_EQ(CountFrames(avi), 50);
    fs::remove(avi);
    // The list: ../, the recording.
    RunToTheEndMessage(display, session, Picked({ 1 }), Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    display.Close(session.window);
    ExpectEnded(session);
    EXPECT_EQ(CountFrames(avi), 50);
}

// A folder double-clicked in the open dialog's list (row: 0 is "../"), then what choose does in
// the folder's list.
Choice InFolder(int row, const Choice& choose)
{
    return [row, choose](const VirtualDisplay& display, const std::string& open) {
        display.Do("mousemove --window " + open + " 40 " + std::to_string(54 + 16 * row) + " click --repeat 2 --delay 80 1");
        // Apart from the double click, so that the next click is one of its own.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        choose(display, open);
    };
}

// Whether the window shows text above its bottom 50 rows (where a box's OK button lies): dark
// pixels of the letters.
bool ShowsText(const VirtualDisplay& display, const std::string& window, const std::string& name)
{
    const VirtualDisplay::Geometry g = display.WindowGeometry(window);
    const std::string pixels = WindowPixels(display, window, name);
    if (g.width <= 0 || g.height <= 50 || pixels.size() != static_cast<size_t>(g.width) * g.height * 3)
        return false;
    return DarkPixels(pixels.substr(0, static_cast<size_t>(g.width) * (g.height - 50) * 3)) > 1000;
}

// A folder whose path is longer than FLTK's own chooser holds (2,047 characters) is entered with
// a double click like any other, and the recording in it converts, as scripted mode converts it.
// There, a typed name that makes a path of 6,000 characters, longer than the system takes
// (4,096), is refused in scripted mode's words, in a box that shows them (X measures a text so
// wide wrongly) and fits the screen.
TEST_F(WindowTest, AFolderOfALongPathIsEnteredAndALongerNameSaidInABox)
{
    const fs::path folder = StartDeep(display, "gui-long-folder", session) / std::string(250, 's');
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(folder);
    ASSERT_GT(folder.string().size(), 2048u);
    const fs::path index = Pack(folder / "cam", CameraStream(), FiftyTimes());
    const RunResult script = ConvertScript(index.string());
    EXPECT_EQ(script.status, 0) << script.errors;
    EXPECT_EQ(CountFrames(folder / "cam.avi"), 50);
    fs::remove(folder / "cam.avi");

    // The list: ../, the folder; in it: ../, the recording.
    RunToTheEndMessage(display, session, InFolder(1, Picked({ 1 })), Compressor::MotionJpeg, "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    DismissTheEndMessage(display, session);
    EXPECT_EQ(CountFrames(folder / "cam.avi"), 50);

    // The dialog reopens in the folder.
    const std::string typed = std::string(6000 - folder.string().size(), 'a') + ".Video.index";
    const fs::path tooLong = folder / typed;
    const std::string words = "\"" + tooLong.string() + "\" is too long a name for this system";
    EXPECT_EQ(ConvertScript(tooLong.string()).errors, "LUMO2AVI_SCRIPT: " + words + "\n");
    RunToTheEndMessage(display, session, TypedInPieces(typed), Compressor::NotShown, words + "\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(OnTheScreen(display.WindowGeometry(session.box)));
    EXPECT_TRUE(ShowsText(display, session.box, "long-name-box")) << "the box shows no text";
    DismissTheEndMessage(display, session);
    display.Close(session.window);
    ExpectEnded(session);
}

// A message wider than the screen is wrapped to it: the refusal of a long typed name lies on
// the 1024x768 screen with its OK button, which a click dismisses.
TEST_F(WindowTest, AMessageBoxFitsTheScreen)
{
    StartProgram(display, "gui-long-message", session);
    ASSERT_FALSE(HasFatalFailure());
    const std::string name = "cam-front-door-recorded-on-the-first-of-january-from-noon-to-midnight.Video.data";
    fs::copy_file(session.folder / "cam.Video.data", session.folder / name);
    RunToTheEndMessage(display, session, name, Compressor::NotShown,
                       "\"" + (session.folder / name).string() + "\" is not a recording: choose its video index");
    ASSERT_FALSE(HasFatalFailure());

    const VirtualDisplay::Geometry box = display.WindowGeometry(session.box);
    EXPECT_TRUE(OnTheScreen(box));
    // OK, 80x26, 12 pixels from the bottom right corner.
    display.Do("mousemove --window " + session.box + " " + std::to_string(box.width - 52) + " "
               + std::to_string(box.height - 25) + " click 1");
    EXPECT_TRUE(WaitFor([&] { return display.VisibleWindows("Lumo2Avi").size() == 1; }, 30))
        << "a click on OK did not dismiss the box";
    display.Close(session.window);
    ExpectEnded(session);
}

// cam's first ten pictures, packed as cam2 in the folder: they follow cam's 50.
void PackLater(const fs::path& folder)
{
    Pack(folder / "cam2", CameraStream(), std::vector<int>(FiftyTimes().begin(), FiftyTimes().begin() + 10),
         "--pictures 0:10", StartAt(2000));
}

// Where the desktop's dialog is not shown, ours takes the keys of GTK's and lists folders first,
// as GTK's does. A click on delta, then Up: cam2 is selected, and OK opens it. Shift+Down extends
// the selection from cam to cam2. Typing "do" jumps to the folder dog/ (not to delta, as "d"
// would), Return enters it, Ctrl+H shows its hidden .hidden, found by typing. Alt+Up goes back;
// a location typed into the Folder line, after a click into it, is taken. Down from "../" is
// the folder, entered by Return. A folder taken from a location typed (after Ctrl+L, or into
// the Folder line) leaves the keys to its list: End, Up, Page Down move there. Ctrl+H keeps what
// is selected, the outline, and a name typed in the Filename field (with the focus there).
TEST_F(WindowTest, TheOwnOpenDialogTakesTheKeysOfTheDesktopsDialog)
{
    StartProgram(display, "gui-dialog-keys", session);
    ASSERT_FALSE(HasFatalFailure());
    PackLater(session.folder);
    const fs::path dog = session.folder / "dog";
    fs::create_directories(dog);
    Pack(dog / "inside", CameraStream(), std::vector<int>(FiftyTimes().begin(), FiftyTimes().begin() + 25), "--pictures 0:25");
    Pack(dog / ".hidden", CameraStream(), std::vector<int>(FiftyTimes().begin(), FiftyTimes().begin() + 10), "--pictures 0:10");

    const auto click = [](int x, int y) {
        return [x, y](const VirtualDisplay& display, const std::string& open) {
            display.Do("mousemove --window " + open + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        };
    };
    const auto then = [](std::vector<Choice> steps) {
        return [steps](const VirtualDisplay& display, const std::string& open) {
            for (const Choice& step : steps)
                step(display, open);
        };
    };
    const struct {
        const char* name;
        Choice choose;
        fs::path avi;
        std::string closing;   // the run's closing line, whole
    } cases[] = {
        // The list: ../, dog/, cam, cam2, delta.
        { "arrows", then({ click(40, 54 + 16 * 4), Keys({ "Up" }), click(340, 357) }), session.folder / "cam2.avi",
          RunSummary(10, 0) },
        { "shift", Keys({ "Home Down Down shift+Down Return" }), session.folder / "cam.avi", RunSummary(60, 0) },
        { "typing", Keys({ "type do", "Return", "ctrl+h", "type .h", "Return" }), dog / ".hidden.avi", RunSummary(10, 0) },
        // The dialog reopens in dog/.
        { "folder_line", then({ Keys({ "alt+Up" }), click(300, 22), Keys({ "End", "type dog/inside.Video.index", "Return" }) }),
          dog / "inside.avi", RunSummary(25, 0) },
        // In dog/: ../, inside.
        { "folders_first", Keys({ "Home Down Return", "End Return" }), dog / "inside.avi", RunSummary(25, 0) },
        { "ctrl_l", Keys({ "ctrl+l", "type ..", "Return", "End Up Return" }), session.folder / "cam2.avi",
          RunSummary(10, 0) },
        { "folder_field", then({ click(300, 22), Keys({ "End", "type dog", "Return", "Down Next Return" }) }),
          dog / "inside.avi", RunSummary(25, 0) },
        // In dog/ with its hidden files: ../, .hidden, inside.
        { "ctrl_h_selection", Keys({ "Down Down ctrl+h Return" }), dog / "inside.avi", RunSummary(25, 0) },
        { "ctrl_h_outline", Keys({ "Down Down ctrl+h Up Return" }), dog / ".hidden.avi", RunSummary(10, 0) },
        { "ctrl_h_name", Keys({ "Tab", "type inside.Video.index", "ctrl+h", "Return" }), dog / "inside.avi",
          RunSummary(25, 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logBefore = ReadText(session.log).size();
        fs::remove(c.avi);
        RunToTheEndMessage(display, session, c.choose, Compressor::MotionJpeg, "Converting finished.");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(ReadText(session.log).find(c.closing + "\n", logBefore), std::string::npos) << ReadText(session.log);
        EXPECT_TRUE(fs::exists(c.avi));
        DismissTheEndMessage(display, session);
    }
    display.Close(session.window);
    ExpectEnded(session);
    EXPECT_EQ(CountFrames(dog / "inside.avi"), 25);
}

// Where GTK is installed, the open dialog is the desktop's own, GTK's, with its keys, in a folder
// deeper than FLTK's own chooser holds (2,047 characters): Ctrl+A and Return convert both
// recordings, cam and cam2; a path typed (from "/", which begins a location whatever the
// dialog shows) that the program does not take is refused in a box, in scripted mode's words.
TEST_F(WindowTest, TheDesktopsOwnDialogIsShownWhereItIsInstalled)
{
    if (!DesktopDialogInstalled())
        GTEST_SKIP() << "GTK 2 (Debian's libgtk2.0-0) is not installed: there is no desktop dialog to show";
    session.desktopDialog = true;
    const fs::path folder = StartDeep(display, "gui-desktop-dialog", session, 11);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(folder.string().size(), 2048u);
    Pack(folder / "cam", CameraStream(), FiftyTimes());
    PackLater(folder);

    // GTK's dialog as it first opens (its home folder is new): the list has the keys.
    RunToTheEndMessage(display, session, WhenListed(Keys({ "ctrl+a", "Return" })), Compressor::MotionJpeg,
                       "Converting finished.");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(ReadText(session.log).find(RunSummary(60, 0) + "\n"), std::string::npos) << ReadText(session.log);
    DismissTheEndMessage(display, session);
    EXPECT_EQ(CountFrames(folder / "cam.avi"), 60);

    const fs::path data = session.folder / "cam.Video.data";
    RunToTheEndMessage(display, session, WhenListed(Keys({ "type " + data.string(), "Return" })), Compressor::NotShown,
                       "\"" + data.string() + "\" is not a recording: choose its video index");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(OnTheScreen(display.WindowGeometry(session.box)));
    DismissTheEndMessage(display, session);
    display.Close(session.window);
    ExpectEnded(session);
}

// A display that goes away during a run (the X server ended, an ssh -X connection dropped) ends
// the run as a failure ends it: the partial file removed, an earlier long.avi as it was, the
// reason and then the run's closing line last on standard error, exit status 1.
TEST_F(WindowTest, ALostDisplayEndsTheRunAsAFailure)
{
    StartProgram(display, "gui-display-lost", session, false);
    ASSERT_FALSE(HasFatalFailure());
    PackLong(session.folder);
    std::ofstream(session.folder / "long.avi") << "earlier AVI";

    const std::string compressors = GoWithLong(display, session);
    ASSERT_FALSE(compressors.empty()) << ReadText(session.log);
    display.Do("mousemove --window " + compressors + " 60 51 click 1");     // Motion JPEG
    display.Do("mousemove --window " + compressors + " 238 245 click 1");   // OK
    ASSERT_TRUE(WaitFor([&] { return !PartialFiles(session.folder).empty(); }, 60)) << ReadText(session.log);

    const std::string name = display.name;
    display.Stop();
    const int status = WaitForExit(session.app, 30);
    session.app = -1;
    const std::string log = ReadText(session.log);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << log;
    EXPECT_EQ(PartialFiles(session.folder), "");
    EXPECT_EQ(ReadText(session.folder / "long.avi"), "earlier AVI");
    const std::string lastLines = "No display: the display \"" + name + "\" was lost, so the window closed\n" + RunSummary(0, 0) + "\n";
    EXPECT_TRUE(log.ends_with(lastLines)) << log;
}

} // namespace
