#pragma once
// How the process meets the signals that end or limit it.
//
// SIGINT, SIGTERM and SIGHUP (the terminal closed): the files still being made (listed here)
// are removed, then the process ends by the same signal with its default action, so that
// whoever started it sees the usual status (128 + the signal's number). One thread of its own
// waits for these signals, so the removal never runs inside an asynchronous handler. Those of
// them the process was started ignoring (nohup) stay ignored.
//
// SIGXFSZ is ignored: a write beyond the file size limit fails like a write to a full disk and
// takes the same way out, instead of killing the process without a word.
//
// SIGPIPE is ignored: when whoever reads the messages goes away (`lumo2avi | head`), the run
// goes on and completes its file, and the messages are lost, where the signal ended the process
// with its partial file left behind.
#include <functional>
#include <string>

// Call once at start, before any other thread exists: threads made later inherit the blocking
// of these signals, which leaves them to the signal thread.
void InstallProcessSignals();

// Runs make(), which creates the file at path, and lists the file for removal when the process
// is interrupted, if make() returned true. make() runs under the list's lock, so an interrupt
// never falls between making the file and listing it. Returns what make() returned.
bool MakeRemovedOnInterrupt(const std::string& path, const std::function<bool()>& make);
// The file has been put in place or removed: an interrupt leaves it alone.
void ForgetRemovedOnInterrupt(const std::string& path);
