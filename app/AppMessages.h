#pragma once
// Window messages from the conversion worker to the application window.
#include "platform/win32/Messages.h"

constexpr UINT WM_CONVERT_FINISHED = 0x3439;   // a run wrote its frames; WParam 0
constexpr UINT WM_FRAMES_WRITTEN = 0x343A;     // WParam: AVI frames written so far in the run
constexpr UINT WM_FRAME_TOTAL = 0x343B;        // WParam: the frames the run's plan will write;
                                               // again at the end of a run that wrote another
                                               // count: the frames written
constexpr UINT WM_CONVERT_FAILED = 0x343C;     // a run failed or produced nothing; WParam 0
