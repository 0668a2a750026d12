#include "lib/video/CodecLock.h"

TCriticalSection& LibavcodecLock()
{
    // Made on first use, i.e. when the first wrapper that needs it is constructed.
    static TCriticalSection lock;
    return lock;
}
