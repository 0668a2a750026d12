#pragma once
// Which files are recordings, one rule for the open dialog, its scripted pre-check and the run.
// A recording's video index is named "<base>.Video.index" exactly as the recorder writes it:
// file names are case-sensitive here, and the run finds the recording's other files
// (<base>.Video.data, <base>.Mivex.index, ...) under that base name, so "cam.video.index"
// names no recording this program could read.
#include "platform/vcl/Classes.h"

// The open dialog's filter: only names the rule takes are listed.
extern const char* const kRecordingFilter;

// The base name, folder kept, of a recording's video index; empty when the name is none.
AnsiString RecordingBase(const AnsiString& indexFile);

// Why the file names no recording, with its path; empty when it names one.
AnsiString RecordingNameRefusal(const AnsiString& file);
