#pragma once
// The scripted mode's echo of a progress text: a line whenever the text changes, at most one
// per interval so that a fast run does not flood the output. A text held back is printed once
// its interval has passed (Tick) or at the end (Flush), so the last state is never lost.
#include <chrono>
#include <functional>
#include <string>

class TScriptProgress {
public:
    using Clock = std::chrono::steady_clock;
    using TPrint = std::function<void(const std::string& line)>;

    // Lines go to standard error, at most four a second.
    TScriptProgress();
    TScriptProgress(Clock::duration interval, TPrint print);

    // The text now shown: printed at once when the interval since the last line has passed,
    // otherwise held back. A text equal to the last line printed is not printed again.
    void Show(const std::string& text, Clock::time_point now = Clock::now());
    // Takes the text as already seen (the state before anything happened), printing nothing.
    void Baseline(const std::string& text);
    // When the held-back text is due; Clock::time_point::max() when none is held.
    Clock::time_point DueAt() const;
    // Prints the held-back text when it is due.
    void Tick(Clock::time_point now = Clock::now());
    // Prints the held-back text now.
    void Flush(Clock::time_point now = Clock::now());

private:
    void Print(const std::string& text, Clock::time_point now);

    Clock::duration interval_;
    TPrint print_;
    std::string printed_;
    std::string pending_;
    bool hasPending_ = false;
    bool printedAny_ = false;
    Clock::time_point lastPrint_ {};
};
