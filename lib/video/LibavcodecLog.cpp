#include "lib/video/LibavcodecLog.h"

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/win32/Win32.h"

namespace {

// libavutil hands a line over in pieces; it goes out once it is whole.
struct TPendingLine {
    std::mutex mutex;
    std::string text;
    int printPrefix = 1;   // the next piece starts a line: it gets the "[h264 @ 0x...]" prefix
};

TPendingLine& Pending()
{
    static TPendingLine pending;
    return pending;
}

void ToDebugLines(void* object, int level, const char* format, va_list args)
{
    if (level > av_log_get_level() || !DebugLinesShown())
        return;
    char piece[1024];
    TPendingLine& pending = Pending();
    std::lock_guard<std::mutex> lock(pending.mutex);
    av_log_format_line2(object, level, format, args, piece, sizeof piece, &pending.printPrefix);
    pending.text += piece;
    for (size_t end = pending.text.find('\n'); end != std::string::npos; end = pending.text.find('\n')) {
        OutputDebugTrace(pending.text.substr(0, end).c_str());
        pending.text.erase(0, end + 1);
    }
}

} // namespace

void RouteLibavcodecLog() { av_log_set_callback(ToDebugLines); }
