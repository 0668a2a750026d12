#include "lib/recording/LogSinks.h"

#include "platform/win32/Win32.h"

void WriteLog(AnsiString text) { OutputDebugTrace(text.c_str()); }

void WriteDebugLog(AnsiString source, AnsiString text)
{
    // Built only when shown: the reader's searches call this for every probe.
    if (DebugLinesShown())
        OutputDebugTrace((source + ": " + text).c_str());
}
