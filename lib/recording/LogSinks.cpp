#include "lib/recording/LogSinks.h"

void WriteLog(AnsiString) {}
void WriteDebugLog(AnsiString, AnsiString) {}
