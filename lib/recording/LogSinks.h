#pragma once
// The library's log and trace sinks. In this program they are debug lines: shown only when
// asked for (OutputDebugTrace); they never fail.
#include "platform/vcl/AnsiString.h"

void WriteLog(AnsiString text);
void WriteDebugLog(AnsiString source, AnsiString text);
