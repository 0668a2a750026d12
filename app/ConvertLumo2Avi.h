#pragma once
// One conversion run: the video records of a list of recordings, in the order and at the times
// the run's plan gives (RunPlan.h), decoded, overlaid with the analytics recorded with each
// picture, and written into one AVI file at 25 frames per second, each picture held until the
// time of the next.
#include <cstdint>
#include <memory>

#include "app/ConvertFailure.h"
#include "lib/recording/DeviceDataInput.h"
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

    // list: the recordings' base names (converted in the order the run's plan gives: see
    // OrderAsPlanned), each read as path + name (path is a folder with a trailing delimiter,
    // or empty when the names carry their own folders); outputName: the AVI file. Any exception
    // leaves no file behind (an earlier file of the name stays as it was); a failed write throws.
    //
    // Every record that can be read goes to the decoder in stored order, whatever its time;
    // its time only decides where its picture is shown (lib/recording/PictureTimes.h): each
    // picture from its time until the next picture's, on the 25 per second grid counted from
    // the first picture; the last picture is shown once. The times come from the run's plan
    // (RunPlan.h), made from the recordings' indexes before anything is decoded: a camera's
    // files that continue one another are decoded as one stream, steps back of the recorder's
    // clock are taken out, a time that cannot be believed gives way to its neighbours', and
    // the time reached never goes back. Each picture's overlays are the analytics recorded
    // with its record, found by that record's own time.
    // Unreadable records are skipped with a line, and the run goes on. An output name taken by
    // a folder fails the run before anything is read. Every run starts with an empty decoder.
    TConvertResult Convert(const AnsiString& path, const TStringList* list, const AnsiString& outputName);

    // Points the video reader at a recording (base name with folder).
    void OpenInputs(const AnsiString& base);
    void TakeFrame(TDeviceDataFrame frame);

    // Puts the base names in the order the run converts them (RunPlan): a camera's files that
    // continue one another in a row, such rows in the order of their first times (the order
    // given among equal times; recordings that cannot be read or have no time to go by last).
    // The AVI is named after the first.
    static void OrderAsPlanned(const AnsiString& path, TStringList& list);

    // The last run's closing line: the frames it wrote, the damaged records it skipped, the
    // damaged pictures it showed concealed, the pictures it did not show out of place, and the
    // recordings it passed over whole. Frames
    // written count only when the file was kept (not after a failure that removed it).
    AnsiString RunSummary(bool fileKept = true) const;

    // Why the last run made no file (crNothingWritten, or the exception of a failed write).
    const TConvertFailureNote& Failure() const { return failure; }

private:
    // What a run counts, left behind as it ends (however it ends) for its closing line.
    struct TRunCounts {
        int64_t recordsTaken = 0;    // records read
        int64_t skipped = 0;         // records skipped as damaged
        int64_t concealed = 0;       // ... whose pictures the decoder concealed in part: shown
        int64_t outOfPlace = 0;      // pictures the decoder gave too far from their places: not shown
        int32_t framesWritten = 0;   // AVI frames written
        int chosenRecordings = 0;
        int unreadRecordings = 0;    // chosen recordings that gave no record
        int keylessRecordings = 0;   // ... whose records were read, none of them able to start the stream
    };
    // The closing line of a run that counted so (RunSummary).
    static AnsiString SummaryOf(const TRunCounts& run, bool fileKept);
    struct TRun;
    struct TRecording;
    // A chosen recording's index, taken into the run's plan: false when it gives nothing to
    // convert (said why), or is a copy of one taken.
    bool OpenRecording(TRun& run, const AnsiString& base);
    // The recording's records, fed in stored order.
    TConvertResult ConvertRecording(TRun& run, TRecording& recording);
    // One record: read, taken into the frame, and fed at its picture's time.
    TConvertResult ConvertRecord(TRun& run, TRecording& recording, int at);
    // The first record of a recording read: whether it continues the stream.
    TConvertResult JoinStream(TRun& run, TRecording& recording);
    // The record taken into the decoder at the time its picture is shown, tagged with its
    // place on the plan; the pictures the decoder settles are placed.
    TConvertResult Feed(TRun& run, int tag, int record, double time);
    // A picture came out of the decoder (in the run's picture) with the time it is shown at and
    // the tag of the record that time is: the picture shown until now is written up to its
    // frame, then it becomes the one shown.
    TConvertResult Place(TRun& run, double time, int tag);
    // Every picture the decoder has settled goes into the file.
    TConvertResult PlaceReady(TRun& run);
    // The decoder gives out everything it holds and starts afresh at a key picture.
    TConvertResult FinishStream(TRun& run);
    // The picture shown fills the frames up to untilFrame: stored once, the frames that repeat
    // it as empty chunks; one progress message for them all.
    void WriteShown(TRun& run, int32_t untilFrame);
    // Records whose payloads cannot be read: counted, said, and the stream no longer goes on
    // intact from the last record fed.
    void SkipDamaged(TRun& run, int from, int to, const char* why);
    // Records whose pictures the decoder concealed in part: counted and said.
    void NoteConcealed(TRun& run);
    // Lines for the steps back of the clock, the records out of order and the shift past the
    // time reached of a recording.
    void NoteTimes(const TRecording& recording);
    // A line for a recording that starts afresh since it could continue another as well as a
    // rival does (RunPlan::TUntold).
    void NoteUntold(const TRun& run, const TRecording& recording);
    // The line of the recording that started the stream last (TRun::unshown), where any of its
    // pictures is not shown: its records passed over until its key picture, and `leading`
    // pictures stored after it to be shown before it that could not be decoded. It goes on
    // from no stream they could be decoded in. At most a few such lines a run, then a count.
    void NoteUnshown(TRun& run, int leading);
    void DrawOverlays(TRun& run, int tag);
    void NoteNothingConverted(const TRun& run, const AnsiString& path, const TStringList* list);

    HWND target;
    std::unique_ptr<TDeviceDataInput> videoInput;
    std::unique_ptr<TMivexData> mivexData;
    std::unique_ptr<TQuorvinData> quorvinData;
    std::unique_ptr<TVideoDataStream> readBuffer;
    std::unique_ptr<TVideoDataStream> currentFrame;
    TConvertFailureNote failure;
    TRunCounts lastRun;
};
