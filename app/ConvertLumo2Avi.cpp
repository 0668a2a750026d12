#include "app/ConvertLumo2Avi.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "app/AppMessages.h"
#include "app/AviSave.h"
#include "app/FrameGrid.h"
#include "lib/recording/IndexFile.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/QelBitmap.h"
#include "lib/video/QuorvinData.h"
#include "lib/video/VideoDecoder.h"
#include "platform/vcl/Rect.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Win32.h"

namespace {

// MPEG-4 and H.264 delta frames cannot start a picture sequence.
bool IsDeltaFrame(uint8_t frameType) { return frameType == 4 || frameType == 8; }

} // namespace

TConvertLumo2Avi::TConvertLumo2Avi(HWND target)
    : target(target),
      decoder(std::make_unique<TVideoDecoder>()),
      videoInput(std::make_unique<TDeviceDataInput>()),
      mivexInput(std::make_unique<TDeviceDataInput>()),
      quorvinInput(std::make_unique<TDeviceDataInput>()),
      earlierMivexInput(std::make_unique<TDeviceDataInput>()),
      earlierQuorvinInput(std::make_unique<TDeviceDataInput>()),
      mivexData(std::make_unique<TMivexData>()),
      quorvinData(std::make_unique<TQuorvinData>()),
      picture(std::make_unique<TQelBitmap>(true)),
      shown(std::make_unique<TQelBitmap>(true)),
      readBuffer(std::make_unique<TVideoDataStream>()),
      currentFrame(std::make_unique<TVideoDataStream>())
{
    videoInput->streamName = "Video";
    mivexInput->streamName = "Mivex";
    quorvinInput->streamName = "Quorvin";
    earlierMivexInput->streamName = "Mivex";
    earlierQuorvinInput->streamName = "Quorvin";
}

TConvertLumo2Avi::~TConvertLumo2Avi() = default;

void TConvertLumo2Avi::OpenInputs(const AnsiString& base)
{
    videoInput->SetFileName(base);
    mivexInput->SetFileName(base);
    quorvinInput->SetFileName(base);
}

void TConvertLumo2Avi::TakeFrame(TDeviceDataFrame frame)
{
    ++recordsTaken;
    if (frame.indexVersion >= 2) {
        currentFrame->SetRaw(true);
        currentFrame->SetSize(0);
        currentFrame->LoadFromStream(readBuffer.get());
        currentFrame->SetRaw(false);   // parses the frame header
        return;
    }
    // An old payload is a bare JPEG picture: nothing of the container is read as a header.
    if (currentFrame->IsRaw())
        currentFrame->SetRaw(false);
    currentFrame->SetSize(0);
    currentFrame->LoadFromStream(readBuffer.get());
    currentFrame->frameType = 0;
    currentFrame->rotation = 0;
    currentFrame->keyFrame = true;
    currentFrame->doubleFields = false;
    currentFrame->doubleLines = false;
}

void TConvertLumo2Avi::OrderByFirstTime(const AnsiString& path, TStringList& list)
{
    struct Entry {
        AnsiString base;
        TRecordingSpan span;
    };
    std::vector<Entry> entries;
    TDeviceDataInput input;
    input.streamName = "Video";
    for (int i = 0; i < list.Count(); ++i) {
        // This runs on the GUI thread: what is not a regular file (a FIFO would block the
        // opening) is not read here, and sorts last.
        const AnsiString base = path + list[i];
        std::error_code error;
        if (!std::filesystem::is_regular_file(IndexFileName(base, input.streamName).c_str(), error) ||
            !std::filesystem::is_regular_file(DataFileName(base, input.streamName).c_str(), error)) {
            entries.push_back({list[i], TRecordingSpan {}});
            continue;
        }
        input.SetFileName(base);
        entries.push_back({list[i], SpanOf(input)});
    }
    input.Close();
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        if (x.span.valid != y.span.valid)
            return x.span.valid;
        return x.span.valid && x.span.first < y.span.first;
    });
    for (int i = 0; i < list.Count(); ++i)
        list[i] = entries[static_cast<size_t>(i)].base;
}

void TConvertLumo2Avi::DrawOverlays(double time)
{
    // The records hold fractions of the picture the analytics saw, which is the one shown.
    const TRect view(0, 0, picture->width, picture->height);
    const bool earlier = time < recordingStart;
    TDeviceDataInput& mivex = earlier ? *earlierMivexInput : *mivexInput;
    TDeviceDataInput& quorvin = earlier ? *earlierQuorvinInput : *quorvinInput;
    TDeviceDataFrame found;
    if (mivex.GetDataForDateTime(found, readBuffer.get(), time, true) == deNoError) {
        mivexData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        mivexData->Draw(picture.get(), picture->width, view, picture->height, 0, 0);
    }
    if (quorvin.GetDataForDateTime(found, readBuffer.get(), time, true) == deNoError) {
        quorvinData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        quorvinData->Draw(picture.get(), picture->width, view, picture->height, 0, 0);
    }
}

// What one run keeps between pictures.
struct TConvertLumo2Avi::TRun {
    const AnsiString& outputName;
    TAVISave& writer;
    bool opened = false;        // the writer was opened with the first picture's size
    bool holding = false;       // `shown` holds a picture still to be written
    bool shownWritten = false;  // ... which is in the writer already: repeats need no copy
    double firstTime = 0.0;     // the first picture's time: frame 0
    int32_t written = 0;
};

void TConvertLumo2Avi::SkipDamaged(int record, const char* why)
{
    ++skipped;
    OutputDebugStringA(Format("Skipped record %d of %s: %s", record, videoInput->BaseName().c_str(), why).c_str());
}

void TConvertLumo2Avi::SkipBeyondSpan(int from, int to)
{
    if (from > to)
        return;
    skipped += to - from + 1;
    OutputDebugStringA(Format("Skipped records %d to %d of %s: they lie beyond its readable records with sound times",
                              from, to, videoInput->BaseName().c_str()).c_str());
}

bool TConvertLumo2Avi::WriteShown(TRun& run, int32_t untilFrame)
{
    while (run.written < untilFrame) {
        const bool ok = run.shownWritten ? run.writer.Repeat(1, true) : run.writer.Write(*shown, 1, true);
        if (!ok) {
            failure = { TConvertFailure::WriteFailed, run.writer.TemporaryName() };
            throw EWriteError("Could not write the AVI file " + run.outputName);
        }
        run.shownWritten = true;
        framesWritten = ++run.written;
        PostMessage(target, WM_FRAMES_WRITTEN, static_cast<WPARAM>(run.written), 0);
    }
    return true;
}

TConvertResult TConvertLumo2Avi::Place(TRun& run, double time)
{
    DrawOverlays(time);
    if (!run.opened) {
        if (picture->IsEmpty())
            return crFinished;   // nothing to show yet
        if (!run.writer.Open(picture->width, -picture->height, run.outputName.c_str())) {
            if (!run.writer.TemporaryName().empty() && !run.writer.aviFile)
                failure = { TConvertFailure::OutputNotWritable, run.writer.TemporaryName() };
            else
                failure = { TConvertFailure::PictureRefused, run.outputName };
            run.writer.Abandon();
            return run.writer.Cancelled() ? crCancelled : crNothingWritten;
        }
        run.opened = true;
        run.firstTime = time;
    } else if (run.holding) {
        // The picture shown until now stays up to the new one's frame (a picture whose frame
        // is taken by its successor gets none).
        WriteShown(run, FrameGrid::Slot(time, run.firstTime));
    }
    std::swap(picture, shown);
    run.holding = true;
    run.shownWritten = false;
    return crFinished;
}

TConvertResult TConvertLumo2Avi::DrainDecoder(TRun& run)
{
    double time = 0;
    while (decoder->Drain(picture.get(), time)) {
        const TConvertResult r = Place(run, time);
        if (r != crFinished)
            return r;
    }
    return crFinished;
}

void TConvertLumo2Avi::NoteNothingConverted(const AnsiString& path, const TStringList* list)
{
    if (recordsTaken > 0) {
        failure = { TConvertFailure::NoPictureDecoded, IndexFileName(path + (*list)[0], "Video") };
        return;
    }
    // The first recording whose video stream gave nothing says why.
    failure = UnreadableRecording(path + (*list)[0]);
    for (int i = 0; i < list->Count() && failure.reason == TConvertFailure::NoRecordRead; ++i) {
        const TConvertFailureNote note = UnreadableRecording(path + (*list)[i]);
        if (note.reason == TConvertFailure::RecordingNotOpened)
            failure = note;
    }
}

TConvertResult TConvertLumo2Avi::Convert(const AnsiString& path, const TStringList* list, const AnsiString& outputName)
{
    skipped = 0;
    framesWritten = 0;
    failure = {};
    recordsTaken = 0;
    if (!list || list->Count() == 0) {
        failure = { TConvertFailure::RecordingNotOpened, path };
        return crNothingWritten;
    }
    // Known before anything is read or made: the file could never be put in place.
    if (OutputTakenByFolder(outputName)) {
        failure = { TConvertFailure::OutputIsFolder, outputName };
        return crNothingWritten;
    }

    // Counted wide: many large recordings together may hold more records than an int32.
    int64_t total = 0;
    for (int i = 0; i < list->Count(); ++i) {
        videoInput->SetFileName(path + (*list)[i]);
        total += videoInput->Count();
    }
    total = std::min<int64_t>(total, std::numeric_limits<int32_t>::max());
    PostMessage(target, WM_FRAME_TOTAL, static_cast<WPARAM>(total), 0);

    TAVISave writer;
    TRun run {outputName, writer};
    // Completes the file when the run leaves early by an exception: what Open made is always
    // closed, and a file without a frame is not left behind.
    struct Guard {
        TRun& run;
        bool armed = true;
        ~Guard()
        {
            if (!armed || !run.opened)
                return;
            if (run.written > 0)
                run.writer.Close();
            else
                run.writer.Abandon();
        }
    } guard {run};

    bool started = false;      // a frame that can stand alone went in
    bool readAny = false;      // a usable record was read
    double lastTime = 0.0;     // time of the last record that went in
    TConvertResult stop = crFinished;
    bool fedFromRecording = false;   // a record of the recording last opened went in
    recordingStart = 0.0;
    for (int listIndex = 0; listIndex < list->Count() && stop == crFinished; ++listIndex) {
        if (fedFromRecording) {
            std::swap(mivexInput, earlierMivexInput);
            std::swap(quorvinInput, earlierQuorvinInput);
            fedFromRecording = false;
        }
        OpenInputs(path + (*list)[listIndex]);
        const TRecordingSpan span = SpanOf(*videoInput);
        const int count = videoInput->Count();
        if (count > 0 && !span.valid) {
            skipped += count;
            OutputDebugStringA(Format("Skipped recording %s: none of its %d records has a usable time",
                                      videoInput->BaseName().c_str(), count).c_str());
            continue;
        }
        if (span.valid)
            recordingStart = span.first;
        // The records beyond the span's end records are damaged, however many there are.
        SkipBeyondSpan(0, span.firstRecord - 1);
        SkipBeyondSpan(span.lastRecord + 1, count - 1);
        // A later recording starts after the time reached: its records up to it are passed over.
        bool caughtUp = !started;
        for (int i = span.firstRecord; i <= span.lastRecord && stop == crFinished; ++i) {
            TDeviceDataFrame frame;
            if (videoInput->ReadAt(frame, readBuffer.get(), i) != deNoError) {
                SkipDamaged(i, "it cannot be read");
                continue;
            }
            if (!std::isfinite(frame.time)) {
                SkipDamaged(i, "its time is not a number");
                continue;
            }
            if (!span.Holds(frame.time)) {
                SkipDamaged(i, "its time lies outside the recording");
                continue;
            }
            if (!caughtUp && frame.time <= lastTime)
                continue;
            caughtUp = true;
            readAny = true;
            TakeFrame(frame);
            // The run starts at the first frame that can stand alone; once one has gone in,
            // every frame goes in.
            if (!started && IsDeltaFrame(currentFrame->frameType))
                continue;
            started = true;
            fedFromRecording = true;
            lastTime = frame.time;
            if (decoder->MustDrainBefore(currentFrame.get()))
                stop = DrainDecoder(run);
            double pictureTime = 0;
            if (stop == crFinished && decoder->DecodeAt(currentFrame.get(), frame.time, picture.get(), pictureTime))
                stop = Place(run, pictureTime);
        }
        // The decoder is not drained here: a camera's next recording continues its stream,
        // often mid-GOP, and its first pictures refer to the ones this recording ended with.
    }
    // The pictures the decoder still holds come last.
    if (stop == crFinished)
        stop = DrainDecoder(run);

    if (!started && readAny)
        OutputDebugStringA("error");   // the records ended before a frame that can stand alone
    if (stop == crFinished && run.holding)
        WriteShown(run, run.written + 1);   // the last picture, once

    guard.armed = false;
    if (stop == crFinished && (!run.opened || run.written == 0)) {
        if (run.opened) {
            failure = { TConvertFailure::NothingToWrite, IndexFileName(path + (*list)[0], "Video") };
            writer.Abandon();
        } else {
            NoteNothingConverted(path, list);
        }
        stop = crNothingWritten;
    }
    if (stop == crFinished) {
        const std::string temporaryName = writer.TemporaryName();
        if (!writer.Close()) {
            // A folder made in the file's place while the run went on keeps it from the name.
            failure = OutputTakenByFolder(outputName) ? TConvertFailureNote { TConvertFailure::OutputIsFolder, outputName }
                                                      : TConvertFailureNote { TConvertFailure::WriteFailed, temporaryName };
            throw EWriteError("Could not complete the AVI file " + outputName);
        }
    }
    return stop;
}

AnsiString TConvertLumo2Avi::RunSummary() const
{
    return Format("Converting ended: %d frames written, %lld damaged records skipped", framesWritten,
                  static_cast<long long>(skipped));
}
