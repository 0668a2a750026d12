#include "platform/win32/ProcessSignals.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Never destroyed: the signal thread may still use them while the process exits.
std::mutex& ListLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::string>& Listed()
{
    static auto* files = new std::vector<std::string>;
    return *files;
}

[[noreturn]] void EndByInterrupt(int signal)
{
    // The lock stays taken: no file is made or listed from here on.
    ListLock().lock();
    for (const std::string& path : Listed())
        ::unlink(path.c_str());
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

bool MakeRemovedOnInterrupt(const std::string& path, const std::function<bool()>& make)
{
    std::lock_guard<std::mutex> lock(ListLock());
    if (!make())
        return false;
    Listed().push_back(path);
    return true;
}

void ForgetRemovedOnInterrupt(const std::string& path)
{
    std::lock_guard<std::mutex> lock(ListLock());
    auto& files = Listed();
    if (auto it = std::find(files.begin(), files.end(), path); it != files.end())
        files.erase(it);
}
