#pragma once
// How the process meets the signals that end or limit it.
//
// SIGINT, SIGTERM and SIGHUP (the terminal closed): the files still being made (listed here)
// are removed, the closing lines of the work in progress (set here) are said last on standard
// error, then the process ends by the same signal with its default action, so that whoever
// started it sees the usual status (128 + the signal's number). One thread of its own waits for
// these signals, so none of this runs inside an asynchronous handler. Those of them the process
// was started ignoring (nohup) stay ignored.
//
// SIGXFSZ is ignored: a write beyond the file size limit fails like a write to a full disk and
// takes the same way out, instead of killing the process without a word.
//
// SIGPIPE is ignored: when whoever reads the messages goes away (`lumo2avi | head`), the run
// goes on and completes its file, and the messages are lost, where the signal ended the process
// with its partial file left behind.
#include <functional>
#include <string>
#include <vector>

// Call once at start, before any other thread exists: threads made later inherit the blocking
// of these signals, which leaves them to the signal thread.
void InstallProcessSignals();

// Ends the process at once as a failed run ends it, from any thread, for a loss nothing can go
// on after (the display gone): the files still being made are removed, the reason (a line, when
// not empty) and the closing lines are said last on standard error, and the exit status is 1.
[[noreturn]] void EndAsFailed(const std::string& reason);

// Runs make(), which creates the file at path, and lists the file for removal when the process
// is interrupted, if make() returned true. make() runs under the list's lock, so an interrupt
// never falls between making the file and listing it. Returns what make() returned.
bool MakeRemovedOnInterrupt(const std::string& path, const std::function<bool()>& make);
// The file has been put in place or removed: an interrupt leaves it alone.
void ForgetRemovedOnInterrupt(const std::string& path);

// The lines that close the work in progress, as they would read were it interrupted now; they
// replace those set before (none: nothing to say).
void SetClosingLines(std::vector<std::string> lines);
// Writes the lines set, through write, unless an interrupt has said them, and forgets them: the
// lines are said once, by whichever comes first, and last.
void SayClosingLines(const std::function<void(const std::string& line)>& write);
