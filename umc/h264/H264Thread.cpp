// Worker threads of the segment decoders.
#include "umc/h264/H264Thread.h"

namespace UMC {

// Runs a segment decoder's work on its own thread through a pair of events. The worker loop sleeps
// on the start event, calls RunTasks, stores the status and only then signals the done event, so
// the result is ready for whoever waited. Quitting uses the same start event.
Status H264Thread::Init(int32_t number)
{
    Release();
    threadNumber = number;
    quit = false;
    if (number == 0)
        return UMC_OK;
    if (startEvent.Init(false, false) != UMC_OK || doneEvent.Init(false, false) != UMC_OK)
        return UMC_ERR_INIT;
    if (worker.Create(&H264Thread::ThreadMain, this) != UMC_OK)
        return UMC_ERR_INIT;
    hasWorker = true;
    return UMC_OK;
}

void H264Thread::AskToQuit()
{
    if (hasWorker) {
        // Set before the event, since the woken loop tests it before taking up any work.
        quit = true;
        startEvent.Set();
    }
}

void H264Thread::Release()
{
    if (hasWorker) {
        AskToQuit();
        worker.Wait();
        worker.Close();
        hasWorker = false;
    }
}

uint32_t H264Thread::ThreadMain(void* self)
{
    auto* thread = static_cast<H264Thread*>(self);
    for (;;) {
        thread->startEvent.Wait();
        if (thread->quit)
            break;
        thread->lastResult = thread->RunTasks();
        thread->doneEvent.Set();
    }
    return 0;
}

} // namespace UMC
