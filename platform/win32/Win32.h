#pragma once
// The few Windows basics the system uses: integer types, ticks, thread ids, debugger output.
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
DWORD GetTickCount();
// The kernel's id of the calling thread.
DWORD GetCurrentThreadId();
// Writes one diagnostic line to standard error (the debugger output of this platform). The
// program's own messages to its user go this way.
void OutputDebugString(const char* text);
inline void OutputDebugStringA(const char* text) { OutputDebugString(text); }
// The name of the environment setting that shows the debug lines.
constexpr const char* kDebugLinesSetting = "LUMO2AVI_DEBUG";
// Whether debug lines are shown: LUMO2AVI_DEBUG is set to anything but "" or "0".
bool DebugLinesShown();
// A debug or trace line (decoders, libavcodec, the framework, worker threads): written to the
// debugger output only when DebugLinesShown, otherwise dropped. A damaged record such a line
// is about already gets its own message.
void OutputDebugTrace(const char* text);
void Sleep(DWORD milliseconds);
// CPU time the calling thread has used, in 100 ns units (kernel and user together).
uint64_t GetCurrentThreadCpuTime100ns();
// Number of processors available to the process.
int GetProcessorCount();
