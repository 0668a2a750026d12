// The real window under a virtual X server, driven like a user with xdotool: Go, pick a
// recording in the open dialog, pick a compressor, wait for the end message, keep a
// screenshot, close the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

pid_t Spawn(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& env,
            const fs::path& log)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (const auto& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class VirtualDisplay {
public:
    VirtualDisplay()
    {
        for (int n = 70; n < 200; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            name = ":" + std::to_string(n);
            const fs::path log = fs::path(LUMO_TEST_DATA_DIR) / "gui" / "xvfb.log";
            pid = Spawn({ "Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp" }, "", {}, log);
            const bool up = WaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 20);
            // The socket must be ours: a server that could not take the number has exited.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                continue;
            }
            if (up)
                return;
            Stop();
        }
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

    bool Ok() const { return pid > 0; }
    std::string Env() const { return "DISPLAY=" + name; }

    // xdotool with this display; its output.
    std::string Do(const std::string& arguments) const
    {
        return Shell(Env() + " timeout 20 xdotool " + arguments + " 2>/dev/null").output;
    }

    std::string FindWindow(const std::string& title) const
    {
        std::string id = Do("search --sync --name " + Quote("^" + title + "$"));
        id = id.substr(0, id.find('\n'));
        return id;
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

    std::string name;
    pid_t pid = -1;
};

TEST(WindowTest, ConvertsARecordingChosenInTheDialogs)
{
    const fs::path artefacts = fs::path(LUMO_TEST_DATA_DIR) / "gui";
    fs::create_directories(artefacts);
    const fs::path folder = CaseFolder("gui-window");
    const fs::path stream = H264Stream("gui", 50, "keyint=25:min-keyint=25", "176x144");
    std::vector<int> times;
    for (int i = 0; i < 50; ++i)
        times.push_back(i * 40);
    Pack(folder / "cam", stream, times);

    VirtualDisplay display;
    ASSERT_TRUE(display.Ok()) << "no X display could be started";

    const fs::path log = artefacts / "lumo2avi.log";
    const std::string program = std::string(LUMO_BINARY_DIR) + "/bin/lumo2avi";
    // The open dialog starts in the current folder: the recording's.
    pid_t app = Spawn({ program }, folder, { display.Env() }, log);
    ASSERT_GT(app, 0);

    const std::string window = display.FindWindow("Lumo2Avi");
    ASSERT_FALSE(window.empty()) << ReadFile(log);
    display.Do("mousemove --window " + window + " 67 25 click 1");   // Go

    ASSERT_FALSE(display.FindWindow("Open").empty()) << ReadFile(log);
    display.Do("type --delay 20 cam.Video.index");
    display.Do("key Return");

    const std::string compressors = display.FindWindow("Video Compression");
    ASSERT_FALSE(compressors.empty()) << ReadFile(log);
    display.Do("mousemove --window " + compressors + " 60 51 click 1");     // Motion JPEG
    display.Do("mousemove --window " + compressors + " 238 245 click 1");   // OK

    EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("ShowMessage: Converting finished.") != std::string::npos; }, 60))
        << ReadFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // let the box draw itself
    const fs::path screenshot = artefacts / "lumo2avi-finished.png";
    fs::remove(screenshot);
    Shell("import -display " + display.name + " -window root " + Quote(screenshot.string()));
    EXPECT_TRUE(fs::exists(screenshot));

    display.Do("key Return");   // dismisses the message box
    display.Close(window);
    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(app, &status, WNOHANG) == app; }, 30);
    if (!ended) {
        kill(app, SIGKILL);
        waitpid(app, &status, 0);
    }
    EXPECT_TRUE(ended) << "the window did not close";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const fs::path avi = folder / "cam.avi";
    ASSERT_TRUE(fs::exists(avi));
    // 50 pictures 40 ms apart: one frame each.
    EXPECT_EQ(CountFrames(avi), 50);
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "
                    + Quote(avi.string())).output,
              "mjpeg\n");
}

} // namespace
