/*
 * Thin wrappers over the C++ library and Linux calls, where trace lines pass an environment check
 * and then share the locked standard error writer with ordinary messages.
 */
#include "platform/win32/Win32.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>

DWORD GetTickCount()
{
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; the unsigned
    // difference of two ticks stays right across one wrap.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void OutputDebugString(const char* text)
{
    static std::mutex outputMutex;   // keeps lines of different threads whole
    std::lock_guard<std::mutex> lock(outputMutex);
    // Null text prints an empty line.
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
}

bool DebugLinesShown()
{
    // Read each time rather than once: cheap, and a test may set it in its own process.
    const char* value = std::getenv(kDebugLinesSetting);
    // Only the exact text "0" turns the lines off; "00" shows them.
    return value && *value && std::strcmp(value, "0") != 0;
}

void OutputDebugTrace(const char* text)
{
    if (DebugLinesShown())
        OutputDebugString(text);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint64_t GetCurrentThreadCpuTime100ns()
{
    timespec ts {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    // 2 s and 350 ns give 20000000 + 3 = 20000003; the remainder below 100 ns is dropped.
    return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

int GetProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    // The library returns 0 when it cannot tell the number.
    return n == 0 ? 1 : static_cast<int>(n);
}
