#pragma once
// One conversion run: the video records of a list of recordings, in time order, decoded,
// overlaid with the analytics of the same instant, and written into one AVI file at
// 25 frames per second, each picture held until the time of the next record.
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

    // path: folder of the recordings with a trailing delimiter; list: their base names, in
    // order; outputName: the AVI file. A failed write throws (the partial file is removed);
    // any other exception still completes the file with the frames written so far.
    TConvertResult Convert(const AnsiString& path, const TStringList* list, const AnsiString& outputName);

    void OpenInputs(const AnsiString& base);
    void TakeFrame(TDeviceDataFrame frame);

    // Frames on the 25 per second grid due once a record at time has been read.
    static int32_t FramesDue(double time, double firstTime);

    TQelBitmap* Picture() const { return picture.get(); }
    // Why the last run made no file (crNothingWritten, or the exception of a failed write).
    const TConvertFailureNote& Failure() const { return failure; }

private:
    // Reads the next video record, moving on through the list when a recording has no
    // later record or cannot be opened; takes the record when the read succeeds.
    TDeviceDataResult Advance(TDeviceDataFrame& frame, double after, const AnsiString& path,
                              const TStringList* list, int& listIndex);
    void DrawOverlays(double time);
    bool DecodeCurrent();
    void NoteNothingConverted(const AnsiString& path, const TStringList* list);

    HWND target;
    std::unique_ptr<TVideoDecoder> decoder;
    std::unique_ptr<TDeviceDataInput> videoInput;
    std::unique_ptr<TDeviceDataInput> mivexInput;
    std::unique_ptr<TDeviceDataInput> quorvinInput;
    std::unique_ptr<TMivexData> mivexData;
    std::unique_ptr<TQuorvinData> quorvinData;
    std::unique_ptr<TQelBitmap> picture;
    std::unique_ptr<TVideoDataStream> readBuffer;
    std::unique_ptr<TVideoDataStream> currentFrame;
    TConvertFailureNote failure;
    int64_t recordsTaken = 0;   // records read in the current run
};
