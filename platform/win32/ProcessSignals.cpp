#include "platform/win32/ProcessSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the interrupts find: the files to remove and the closing lines to say. Never destroyed:
// the signal thread may still use it while the process exits.
struct TOnInterrupt {
    std::mutex listLock;
    std::vector<std::string> listed;
    std::timed_mutex closingLock;
    std::vector<std::string> closing;
};

TOnInterrupt& OnInterrupt()
{
    static auto* kept = new TOnInterrupt;
    return *kept;
}

// The reason, when given, and the closing lines, said as the process ends, after every other
// line: standard error stays locked once they are written. Each wait is bounded, so that a
// standard error that takes nothing (a pipe nobody reads, a stopped terminal) or a writer stuck
// in it never keeps the process from ending; the lines are then lost.
void SayClosingLinesAtTheEnd(const std::string& reason)
{
    using Clock = std::chrono::steady_clock;
    const auto waitUntil = Clock::now() + std::chrono::seconds(1);
    // Never given back: nothing else is said from here on.
    const bool closing = OnInterrupt().closingLock.try_lock_until(waitUntil);
    std::string text = reason.empty() ? std::string() : reason + '\n';
    if (closing)
        for (const std::string& line : OnInterrupt().closing)
            text += line + '\n';
    if (text.empty())
        return;
    while (ftrylockfile(stderr) != 0 && Clock::now() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto writeUntil = Clock::now() + std::chrono::seconds(1);
    for (size_t done = 0; done < text.size();) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(writeUntil - Clock::now()).count();
        pollfd out { STDERR_FILENO, POLLOUT, 0 };
        if (left <= 0 || ::poll(&out, 1, static_cast<int>(left)) != 1 || !(out.revents & POLLOUT))
            return;
        const ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

// Removes the files still being made and says the last lines. The list's lock stays taken: no
// file is made or listed from here on.
void ClearUpForTheEnd(const std::string& reason)
{
    OnInterrupt().listLock.lock();
    for (const std::string& path : OnInterrupt().listed)
        ::unlink(path.c_str());
    SayClosingLinesAtTheEnd(reason);
}

[[noreturn]] void EndByInterrupt(int signal)
{
    ClearUpForTheEnd("");
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);   // not reached: the default action ends the process
}

} // namespace

void InstallProcessSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    bool any = false;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        // One the starter chose to ignore (nohup, a background job) stays ignored: a blocked
        // signal would be waited for even so.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&interrupts, signal);
        any = true;
    }
    if (!any)
        return;
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    std::thread([interrupts] {
        int signal = 0;
        while (sigwait(&interrupts, &signal) != 0) {
        }
        EndByInterrupt(signal);
    }).detach();
}

void EndAsFailed(const std::string& reason)
{
    ClearUpForTheEnd(reason);
    ::_exit(1);   // the other threads may be anywhere: nothing of theirs is run down
}

bool MakeRemovedOnInterrupt(const std::string& path, const std::function<bool()>& make)
{
    std::lock_guard<std::mutex> lock(OnInterrupt().listLock);
    if (!make())
        return false;
    OnInterrupt().listed.push_back(path);
    return true;
}

void ForgetRemovedOnInterrupt(const std::string& path)
{
    std::lock_guard<std::mutex> lock(OnInterrupt().listLock);
    auto& files = OnInterrupt().listed;
    if (auto it = std::find(files.begin(), files.end(), path); it != files.end())
        files.erase(it);
}

void SetClosingLines(std::vector<std::string> lines)
{
    std::lock_guard<std::timed_mutex> lock(OnInterrupt().closingLock);
    OnInterrupt().closing = std::move(lines);
}

void SayClosingLines(const std::function<void(const std::string& line)>& write)
{
    std::lock_guard<std::timed_mutex> lock(OnInterrupt().closingLock);
    for (const std::string& line : OnInterrupt().closing)
        write(line);
    OnInterrupt().closing.clear();
}
