#pragma once
// The one process-wide lock held around opening and closing every libavcodec context (the
// H.264, MPEG-4 and MPEG-2 wrappers share it). Decoding calls do not take it.
#include "platform/vcl/SyncObjs.h"

TCriticalSection& LibavcodecLock();
