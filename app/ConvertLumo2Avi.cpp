#include "app/ConvertLumo2Avi.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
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
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Rect.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Win32.h"

namespace {

// MPEG-4 and H.264 delta frames cannot start a picture sequence.
bool IsDeltaFrame(uint8_t frameType) { return frameType == 4 || frameType == 8; }

} // namespace

TConvertLumo2Avi::TConvertLumo2Avi(HWND target)
    : target(target),
      videoInput(std::make_unique<TDeviceDataInput>()),
      mivexData(std::make_unique<TMivexData>()),
      quorvinData(std::make_unique<TQuorvinData>()),
      readBuffer(std::make_unique<TVideoDataStream>()),
      currentFrame(std::make_unique<TVideoDataStream>())
{
    videoInput->streamName = "Video";
}

TConvertLumo2Avi::~TConvertLumo2Avi() = default;

void TConvertLumo2Avi::OpenInputs(const AnsiString& base) { videoInput->SetFileName(base); }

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

// The analytics streams of one recording: its pictures may still come out of the decoder while
// later recordings are read.
struct TAnalyticsInputs {
    explicit TAnalyticsInputs(const AnsiString& base)
    {
        mivex.streamName = "Mivex";
        quorvin.streamName = "Quorvin";
        mivex.SetFileName(base);
        quorvin.SetFileName(base);
    }
    TDeviceDataInput mivex;
    TDeviceDataInput quorvin;
};

// Everything one run keeps: nothing of it outlives the run, so a run that stops early leaves
// nothing behind for the next.
struct TConvertLumo2Avi::TRun {
    TRun(const AnsiString& outputName, TAVISave& writer) : outputName(outputName), writer(writer) {}
    const AnsiString& outputName;
    TAVISave& writer;
    TVideoDecoder decoder;
    std::unique_ptr<TQelBitmap> picture;   // the picture the decoder gave out last
    std::unique_ptr<TQelBitmap> shown = std::make_unique<TQelBitmap>(true);   // on screen, awaiting its frames
    // By the recording's place in the list, for every recording whose pictures may still come.
    std::map<int, std::unique_ptr<TAnalyticsInputs>> analytics;
    bool opened = false;        // the writer was opened with the first picture's size
    bool holding = false;       // `shown` holds a picture still to be written
    bool shownWritten = false;  // ... which is in the writer already: repeats need no copy
    double firstTime = 0.0;     // the first picture's time: frame 0
    double shownTime = 0.0;     // the time of the picture in `shown`
    // Pictures up to this time lie behind the time an earlier recording reached (recordings that
    // overlap): they are decoded but not shown.
    std::optional<double> hideUntil;
    int32_t written = 0;
};

// Where the stream of pictures stands between records: what a following recording must match
// to be decoded as its continuation.
struct TConvertLumo2Avi::TStreamPlace {
    bool fed = false;          // a record went into the decoder since it last started afresh
    uint8_t family = 0;        // the codec family of that record (TVideoDecoder::Family)
    double reached = 0.0;      // the latest record time fed in the run
    bool reachedAny = false;
    double spacing = 0.0;      // the mean time between records of the last recording that shows one
    AnsiString folder;         // of the recording last fed: another folder holds another camera's
    // Records were lost since the last one fed: the stream does not go on intact from there.
    bool damagedSinceFed = false;
};

namespace {

// How far the next recording's first record may lie behind the last one fed, counted in the
// records' own spacing, for the two to be one stream: a recorder that splits a camera's stream
// into files leaves one interval between them, a little more with jitter.
constexpr double ContinuationIntervals = 3.0;
// The bound where no recording so far shows its spacing (recordings of a single record).
constexpr double UnknownIntervalBound = 3000.0 / MSecsPerDay;

}  // namespace

void TConvertLumo2Avi::DrawOverlays(TRun& run, double time, int recording)
{
    const auto it = run.analytics.find(recording);
    if (it == run.analytics.end())
        return;
    TQelBitmap* picture = run.picture.get();
    // The records hold fractions of the picture the analytics saw, which is the one shown.
    const TRect view(0, 0, picture->width, picture->height);
    TDeviceDataFrame found;
    if (it->second->mivex.GetDataForDateTime(found, readBuffer.get(), time, true) == deNoError) {
        mivexData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        mivexData->Draw(picture, picture->width, view, picture->height, 0, 0);
    }
    if (it->second->quorvin.GetDataForDateTime(found, readBuffer.get(), time, true) == deNoError) {
        quorvinData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        quorvinData->Draw(picture, picture->width, view, picture->height, 0, 0);
    }
}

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
        const bool ok = run.shownWritten ? run.writer.Repeat(1, true) : run.writer.Write(*run.shown, 1, true);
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

TConvertResult TConvertLumo2Avi::Place(TRun& run, double time, int recording)
{
    if (run.hideUntil && time <= *run.hideUntil)
        return crFinished;   // behind the time reached: decoded for what follows, not shown
    DrawOverlays(run, time, recording);
    if (!run.opened) {
        if (!run.picture || run.picture->IsEmpty())
            return crFinished;   // nothing to show yet
        if (!run.writer.Open(run.picture->width, -run.picture->height, run.outputName.c_str())) {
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
    std::swap(run.picture, run.shown);
    run.holding = true;
    run.shownWritten = false;
    run.shownTime = time;
    return crFinished;
}

TConvertResult TConvertLumo2Avi::PlaceReady(TRun& run)
{
    double time = 0;
    int recording = 0;
    while (run.decoder.Next(run.picture, time, recording)) {
        const TConvertResult r = Place(run, time, recording);
        if (r != crFinished)
            return r;
    }
    // The analytics of recordings none of whose pictures can come any more are closed.
    const std::optional<int> oldest = run.decoder.OldestTag();
    while (run.analytics.size() > 1 &&
           (!oldest || run.analytics.begin()->first < *oldest))
        run.analytics.erase(run.analytics.begin());
    return crFinished;
}

TConvertResult TConvertLumo2Avi::FinishStream(TRun& run)
{
    run.decoder.Finish();
    return PlaceReady(run);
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
    unreadRecordings = 0;
    chosenRecordings = list ? list->Count() : 0;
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
    TRun run(outputName, writer);
    // Completes the file when the run leaves early by an exception: what Open made is always
    // closed, and a file without a frame is not left behind.
    struct Guard {
        TRun& run;
        TDeviceDataInput& input;
        bool armed = true;
        ~Guard()
        {
            input.Close();
            if (!armed || !run.opened)
                return;
            if (run.written > 0)
                run.writer.Close();
            else
                run.writer.Abandon();
        }
    } guard {run, *videoInput};

    bool started = false;      // a frame that can stand alone went in since the stream started afresh
    bool readAny = false;      // a usable record was read
    TConvertResult stop = crFinished;
    TStreamPlace place;
    for (int listIndex = 0; listIndex < list->Count() && stop == crFinished; ++listIndex) {
        const AnsiString base = path + (*list)[listIndex];
        const AnsiString folder = std::filesystem::path(base.c_str()).parent_path().string();
        OpenInputs(base);
        const int count = videoInput->Count();
        if (count == 0) {
            // Nothing to convert of it: say so, and which file keeps it from being read.
            const TConvertFailureNote why = UnreadableRecording(base);
            ++unreadRecordings;
            OutputDebugStringA(Format("Skipped recording %s: %s", base.c_str(),
                                      why.reason == TConvertFailure::RecordingNotOpened
                                          ? ("cannot open \"" + why.path + "\"").c_str()
                                          : "its video index holds no record").c_str());
            continue;
        }
        const TRecordingSpan span = SpanOf(*videoInput);
        if (!span.valid) {
            skipped += count;
            ++unreadRecordings;
            if (!videoInput->DataCanHoldARecord())
                OutputDebugStringA(Format("Skipped recording %s: its data file \"%s\" is too short to hold any of its %d records",
                                          videoInput->BaseName().c_str(), DataFileName(base, "Video").c_str(), count).c_str());
            else
                OutputDebugStringA(Format("Skipped recording %s: none of its %d records has a usable time",
                                          videoInput->BaseName().c_str(), count).c_str());
            continue;
        }
        // The records beyond the span's end records are damaged, however many there are.
        SkipBeyondSpan(0, span.firstRecord - 1);
        SkipBeyondSpan(span.lastRecord + 1, count - 1);
        // A recording wholly behind the time reached has nothing left to show.
        if (place.reachedAny && span.last <= place.reached) {
            OutputDebugStringA(Format("Passed over recording %s: it lies wholly before the time already converted",
                                      videoInput->BaseName().c_str()).c_str());
            continue;
        }
        run.analytics.emplace(listIndex, std::make_unique<TAnalyticsInputs>(base));
        const double spacing = span.lastRecord > span.firstRecord
                                   ? (span.last - span.first) / (span.lastRecord - span.firstRecord)
                                   : 0.0;
        bool firstOfRecording = true;
        double recordingReached = -std::numeric_limits<double>::infinity();
        if (span.firstRecord > 0)
            place.damagedSinceFed = true;   // its start is lost
        for (int i = span.firstRecord; i <= span.lastRecord && stop == crFinished; ++i) {
            TDeviceDataFrame frame;
            if (videoInput->ReadAt(frame, readBuffer.get(), i) != deNoError) {
                SkipDamaged(i, "it cannot be read");
                place.damagedSinceFed = true;
                continue;
            }
            if (!std::isfinite(frame.time)) {
                SkipDamaged(i, "its time is not a number");
                place.damagedSinceFed = true;
                continue;
            }
            if (!span.Holds(frame.time)) {
                SkipDamaged(i, "its time lies outside the recording");
                place.damagedSinceFed = true;
                continue;
            }
            if (!ContinuesBulk(*videoInput, span, i, recordingReached)) {
                SkipDamaged(i, "its time is out of order with its recording");
                place.damagedSinceFed = true;
                continue;
            }
            recordingReached = frame.time;
            readAny = true;
            TakeFrame(frame);
            if (TVideoDecoder::FamilyOf(currentFrame->frameType) == TVideoDecoder::Family::Count) {
                SkipDamaged(i, Format("its frame type %d has no decoder", currentFrame->frameType).c_str());
                place.damagedSinceFed = true;
                continue;
            }
            const auto family = static_cast<uint8_t>(TVideoDecoder::FamilyOf(currentFrame->frameType));
            if (firstOfRecording) {
                firstOfRecording = false;
                // A recording that does not take up the stream where the last one left it (a
                // gap, an overlap, another codec) starts as a run starts: its pictures that
                // need earlier ones are not built on another recording's.
                const double gap = frame.time - place.reached;
                const double interval = std::max(place.spacing, spacing);
                const double bound = interval > 0 ? ContinuationIntervals * interval : UnknownIntervalBound;
                const bool continues = place.fed && !place.damagedSinceFed && place.family == family &&
                                       place.folder == folder && gap >= 0 && gap <= bound;
                if (place.fed && !continues) {
                    stop = FinishStream(run);
                    started = false;
                    place.fed = false;
                }
                // An overlapping recording is decoded from its start, and shown from the time
                // reached on.
                if (!continues && place.reachedAny && frame.time <= place.reached)
                    run.hideUntil = place.reached;
                if (spacing > 0)
                    place.spacing = spacing;
                else if (continues && place.spacing <= 0)
                    place.spacing = gap;   // single records: the gap between them is their spacing
            }
            if (stop != crFinished)
                break;
            // A stream starts at a frame that can stand alone; once one has gone in, every
            // frame goes in.
            if (!started && IsDeltaFrame(currentFrame->frameType))
                continue;
            started = true;
            if (run.decoder.MustDrainBefore(currentFrame.get()))
                stop = FinishStream(run);
            if (stop != crFinished)
                break;
            run.decoder.Feed(currentFrame.get(), frame.time, listIndex);
            if (run.decoder.Damaged())
                SkipDamaged(i, "its picture is damaged");
            place.fed = true;
            place.damagedSinceFed = false;
            place.family = family;
            place.folder = folder;
            place.reached = place.reachedAny ? std::max(place.reached, frame.time) : frame.time;
            place.reachedAny = true;
            stop = PlaceReady(run);
        }
        if (span.lastRecord < count - 1)
            place.damagedSinceFed = true;   // its end is lost
        // The decoder is not drained here: a camera's next recording continues its stream,
        // often mid-GOP, and its first pictures refer to the ones this recording ended with.
    }
    // The pictures the decoder still holds come last.
    if (stop == crFinished)
        stop = FinishStream(run);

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
    AnsiString line = Format("Converting ended: %d frames written, %lld damaged records skipped", framesWritten,
                             static_cast<long long>(skipped));
    if (unreadRecordings > 0)
        line += Format(", %d of %d recordings could not be read", unreadRecordings, chosenRecordings);
    return line;
}
