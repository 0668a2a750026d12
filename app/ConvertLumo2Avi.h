#pragma once
// One conversion run: the video records of a list of recordings, in time order, decoded,
// overlaid with the analytics of the same instant, and written into one AVI file at
// 25 frames per second, each picture held until the time of the next record.
#include <cstdint>
#include <memory>

#include "app/ConvertFailure.h"
#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/RecordingSpan.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/Messages.h"

class TVideoDecoder;
class TMivexData;
class TQuorvinData;
class TQelBitmap;
class TVideoDataStream;

enum TConvertResult {
    crFinished,         // frames were written and the file is complete
    crNothingWritten,   // no picture could be converted, or no file could be opened;
                        // no file was made or replaced
    crCancelled,        // the user cancelled the compressor choice; nothing was made
};

class TConvertLumo2Avi {
public:
    // Progress messages go to target.
    explicit TConvertLumo2Avi(HWND target);
    ~TConvertLumo2Avi();
    TConvertLumo2Avi(const TConvertLumo2Avi&) = delete;
    TConvertLumo2Avi& operator=(const TConvertLumo2Avi&) = delete;

    // list: the recordings' base names, in the order they are converted (see
    // OrderByFirstTime), each read as path + name (path is a folder with a trailing delimiter,
    // or empty when the names carry their own folders); outputName: the AVI file. A failed
    // write throws (the partial file is removed); any other exception still completes the
    // file with the frames written so far.
    //
    // Each picture is shown from its own record's time until the next picture's time, on the
    // 25 per second grid counted from the first picture; the last picture is shown once.
    // Damaged records (unreadable, a time that is no number or lies outside the recording's
    // own span) are skipped with a debugger line, and the run goes on. An output name taken by
    // a folder fails the run before anything is read.
    TConvertResult Convert(const AnsiString& path, const TStringList* list, const AnsiString& outputName);

    void OpenInputs(const AnsiString& base);
    void TakeFrame(TDeviceDataFrame frame);

    // Puts the base names in the order of their recordings' first record time (name order
    // among equal times; recordings that cannot be read last), so that no recording's pictures
    // fall behind the time of an earlier converted one.
    static void OrderByFirstTime(const AnsiString& path, TStringList& list);

    // Records skipped as damaged in the last run.
    int64_t SkippedRecords() const { return skipped; }
    // The last run's closing line: the frames it wrote and the damaged records it skipped.
    AnsiString RunSummary() const;

    TQelBitmap* Picture() const { return picture.get(); }
    // Why the last run made no file (crNothingWritten, or the exception of a failed write).
    const TConvertFailureNote& Failure() const { return failure; }

private:
    struct TRun;
    // A picture came out of the decoder (in picture) with its record's time: the picture
    // shown until now is written up to its frame, then it becomes the one shown.
    TConvertResult Place(TRun& run, double time);
    bool WriteShown(TRun& run, int32_t untilFrame);
    TConvertResult DrainDecoder(TRun& run);
    void SkipDamaged(int record, const char* why);
    void SkipBeyondSpan(int from, int to);
    void DrawOverlays(double time);
    void NoteNothingConverted(const AnsiString& path, const TStringList* list);

    HWND target;
    std::unique_ptr<TVideoDecoder> decoder;
    std::unique_ptr<TDeviceDataInput> videoInput;
    std::unique_ptr<TDeviceDataInput> mivexInput;
    std::unique_ptr<TDeviceDataInput> quorvinInput;
    // The analytics of the recording read before the current one: its last pictures may still
    // come out of the decoder while the next recording is read.
    std::unique_ptr<TDeviceDataInput> earlierMivexInput;
    std::unique_ptr<TDeviceDataInput> earlierQuorvinInput;
    double recordingStart = 0.0;   // the first record time of the recording being read
    std::unique_ptr<TMivexData> mivexData;
    std::unique_ptr<TQuorvinData> quorvinData;
    std::unique_ptr<TQelBitmap> picture;   // the decoders' target
    std::unique_ptr<TQelBitmap> shown;     // the picture on screen, awaiting its frames
    std::unique_ptr<TVideoDataStream> readBuffer;
    std::unique_ptr<TVideoDataStream> currentFrame;
    TConvertFailureNote failure;
    int64_t recordsTaken = 0;   // records read in the current run
    int64_t skipped = 0;
    int32_t framesWritten = 0;   // AVI frames written in the current run
};
