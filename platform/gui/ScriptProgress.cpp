/*
 * Show prints a text or holds it in a single slot, which Tick empties once the interval has passed
 * and Flush without waiting; each printed line restarts the interval.
 */
#include "platform/gui/ScriptProgress.h"

#include <cstdio>

TScriptProgress::TScriptProgress()
    : TScriptProgress(std::chrono::milliseconds(250), [](const std::string& line) {
          std::fprintf(stderr, "%s\n", line.c_str());
          std::fflush(stderr);
      })
{
}

TScriptProgress::TScriptProgress(Clock::duration interval, TPrint print) : interval_(interval), print_(std::move(print))
{
}

void TScriptProgress::Print(const std::string& text, Clock::time_point now)
{
    print_(text);
    printed_ = text;
    printedAny_ = true;
    lastPrint_ = now;
    hasPending_ = false;
}

void TScriptProgress::Show(const std::string& text, Clock::time_point now)
{
    if (text == printed_) {
        hasPending_ = false;   // back to what the reader last saw
        return;
    }
    // The flag lets the first line out whatever the clock reads, since lastPrint_ holds no real
    // time yet.
    if (!printedAny_ || now - lastPrint_ >= interval_) {
        Print(text, now);
        return;
    }
    // A newer text replaces the held one: at 250 ms, with A printed at 0, B at 100 and C at 200,
    // only C follows, at 250.
    pending_ = text;
    hasPending_ = true;
}

void TScriptProgress::Baseline(const std::string& text)
{
    // printedAny_ and lastPrint_ stay as they are, so a baseline delays no later line.
    printed_ = text;
    hasPending_ = false;
}

TScriptProgress::Clock::time_point TScriptProgress::DueAt() const
{
    return hasPending_ ? lastPrint_ + interval_ : Clock::time_point::max();
}

void TScriptProgress::Tick(Clock::time_point now)
{
    if (hasPending_ && now >= DueAt())
        Print(pending_, now);
}

void TScriptProgress::Flush(Clock::time_point now)
{
    if (hasPending_)
        Print(pending_, now);
}
