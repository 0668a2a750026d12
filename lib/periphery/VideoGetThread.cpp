/*
 * Adds process data, signals, times and a stream to the processing thread. The thread is ended in
 * this destructor because the base destructor runs only after these members are gone.
 */
#include "lib/periphery/VideoGetThread.h"

template class TtsTypedList<TProcessData>;
template class TtsTypedList<TSignalInfo>;
template class TtsTypedList<TVideoGetThread>;

TVideoGetThread::TVideoGetThread(bool createSuspended)
    : TProcessThread(createSuspended),
      processData(std::make_unique<TProcessDataList>(true)),
      signals(std::make_unique<TSignalInfoList>(true)),
      times(std::make_unique<TDateTimeList>(true)),
      buffer(std::make_unique<TQelMemoryStream>()),
      lock(std::make_unique<TCriticalSection>())
{
}

TVideoGetThread::~TVideoGetThread()
{
    EndOwnThread();
    // This class's own lock; the base has a separate one, reached through Lock().
    lock.reset();
    buffer.reset();
    times.reset();
    signals.reset();
    processData.reset();
}
