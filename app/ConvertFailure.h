#pragma once
// Why a run made no AVI file. The conversion loop notes the reason at the point where it
// gives up; the worker writes it, with the path involved, beside the end message.
#include "platform/vcl/Classes.h"

enum class TConvertFailure {
    None,
    RecordingNotOpened,   // a file of the recording cannot be opened (path: that file)
    NoRecordRead,         // the files open, but no record could be read (path: the data file when
                          // it is too short for any record or holds some, else the index)
    NoPictureDecoded,     // records were read, none gave a picture (path: the first index file)
    NothingToWrite,       // pictures were decoded, none is due on the frame grid (path: the index)
    OutputNotWritable,    // the AVI file cannot be created (path: the file being made)
    OutputIsFolder,       // a folder has the AVI file's name (path: the AVI file)
    PictureRefused,       // the compressor cannot take the picture (path: the AVI file)
    WriteFailed,          // a write failed: disk full or file size limit (path: the file being made)
};

struct TConvertFailureNote {
    TConvertFailure reason = TConvertFailure::None;
    AnsiString path;
};

// One line: "Convert failed: " and the reason with its path.
AnsiString DescribeConvertFailure(const TConvertFailureNote& note);

// A folder has the name the AVI file is to take: nothing can be put in its place.
bool OutputTakenByFolder(const AnsiString& outputName);

// Why the video stream of the recording (base name with folder) gave no record: a file that
// cannot be opened; a data file too short for any record; otherwise the index, which lists no
// record that lies inside the data file.
TConvertFailureNote UnreadableRecording(const AnsiString& base);
