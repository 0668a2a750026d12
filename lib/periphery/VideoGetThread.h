#pragma once
// The thread that fetches video and analytics for display.
#include <memory>
#include <string>

#include "lib/periphery/ProcessThread.h"
#include "lib/periphery/SignalInfo.h"
#include "lib/recording/QelMemoryStream.h"
#include "lib/video/ProcessData.h"
#include "platform/vcl/DateTime.h"

using TProcessDataList = TtsTypedList<TProcessData>;
using TDateTimeList = TTypedList<TDateTime>;

class TVideoGetThread : public TProcessThread {
public:
    explicit TVideoGetThread(bool createSuspended);
    // Stops its thread, then the lock, stream, times, signals and process data, in that order.
    ~TVideoGetThread() override;

    AnsiString device, server, user, password;
    std::string request, reply;
    AnsiString camera, stream, profile;
    std::unique_ptr<TProcessDataList> processData;
    std::unique_ptr<TSignalInfoList> signals;
    std::unique_ptr<TDateTimeList> times;
    std::unique_ptr<TQelMemoryStream> buffer;
    std::string lastError;
    std::unique_ptr<TCriticalSection> lock;
    AnsiString state;
};
