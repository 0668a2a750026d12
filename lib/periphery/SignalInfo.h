#pragma once
// A signal as the video-get thread keeps it: its text.
#include "lib/containers/TypedList.h"
#include "platform/vcl/AnsiString.h"

struct TSignalInfo {
    AnsiString text;
};

using TSignalInfoList = TtsTypedList<TSignalInfo>;
