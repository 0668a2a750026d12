#pragma once
// The library's log and trace sinks. In this program they take their text and drop it;
// they never fail.
#include "platform/vcl/AnsiString.h"

void WriteLog(AnsiString text);
void WriteDebugLog(AnsiString source, AnsiString text);
