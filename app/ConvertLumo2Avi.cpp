#include "app/ConvertLumo2Avi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "app/AppMessages.h"
#include "app/AviSave.h"
#include "app/FrameGrid.h"
#include "app/RecordedAnalytics.h"
#include "app/RunPlan.h"
#include "lib/recording/IndexFile.h"
#include "lib/recording/PictureTimes.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/QelBitmap.h"
#include "lib/video/QuorvinData.h"
#include "lib/video/SeamProbe.h"
#include "lib/video/VideoDecoder.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Rect.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/ProcessSignals.h"
#include "platform/win32/Win32.h"

namespace {

// A length of time as a user reads it: h:mm:ss, with milliseconds where there are any, and the
// days before it where there are any.
std::string Duration(double days)
{
    const double whole = std::fabs(days) * MSecsPerDay;
    const auto ms = whole < 9e18 ? static_cast<long long>(std::llround(whole)) : 0ll;
    constexpr long long msPerDay = 86400000;
    char text[64];
    std::string result;
    if (ms >= msPerDay) {
        std::snprintf(text, sizeof text, "%lld day%s ", ms / msPerDay, ms / msPerDay == 1 ? "" : "s");
        result = text;
    }
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", ms % msPerDay / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    result += text;
    if (ms % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03lld", ms % 1000);
        result += text;
    }
    return result;
}

// Lines of one kind said about one recording, or about the run's recordings: a damaged file,
// or many files, do not fill the screen.
constexpr int LinesOfAKind = 10;

// Lines of one kind as they come: the first LinesOfAKind said, the rest counted for one line.
class TLinesOfAKind {
public:
    // `line()` makes the line, only where it is said.
    template <typename Line>
    void Say(const Line& line)
    {
        if (said < LinesOfAKind) {
            ++said;
            OutputDebugStringA(line().c_str());
        } else {
            ++left;
        }
    }
    // One line for the lines not said, `more(how many)`, where there are any.
    template <typename More>
    void SayRest(const More& more)
    {
        if (left > 0)
            OutputDebugStringA(more(left).c_str());
        left = 0;
    }

private:
    int said = 0;
    int left = 0;
};

// The line of each of `items` that `counts`, up to LinesOfAKind of them; then one line for the
// rest, `more(how many)`.
template <typename T, typename Counts, typename Line, typename More>
void SayAtMost(const std::vector<T>& items, const Counts& counts, const Line& line, const More& more)
{
    TLinesOfAKind lines;
    for (const T& item : items)
        if (counts(item))
            lines.Say([&] { return line(item); });
    lines.SayRest(more);
}

constexpr auto Every = [](const auto&) { return true; };

// The records of a recording, time for time and size for size: recordings that agree may be
// copies, and only those are read to tell.
uint64_t Fingerprint(const TDeviceDataInput& input)
{
    uint64_t hash = 14695981039346656037ull;   // FNV-1a
    const auto add = [&](const void* bytes, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            hash ^= static_cast<const uint8_t*>(bytes)[k];
            hash *= 1099511628211ull;
        }
    };
    const int count = input.Count();
    add(&count, sizeof count);
    for (int i = 0; i < count; ++i) {
        const double time = input.TimeAt(i);
        const int32_t size = input.SizeAt(i);
        add(&time, sizeof time);
        add(&size, sizeof size);
    }
    return hash;
}

// For each name of the list, the place of the first name of the same recording: a list may name
// one twice, also spelt another way (through a link, or with "./" or "../" in it). The same
// recording is the same video index file, or, where there is none, the same name.
std::vector<int> FirstChoices(const AnsiString& path, const TStringList& list)
{
    std::vector<int> first;
    std::map<std::pair<dev_t, ino_t>, int> files;
    std::map<std::string, int> names;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string index = IndexFileName(path + list[i], "Video").c_str();
        struct stat file {};
        // stat opens nothing: a FIFO in an index's place does not block here.
        first.push_back(::stat(index.c_str(), &file) == 0
                            ? files.try_emplace({ file.st_dev, file.st_ino }, i).first->second
                            : names.try_emplace(std::filesystem::path(index).lexically_normal().string(), i).first->second);
    }
    return first;
}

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

namespace {

// A record read into `raw` taken into `frame`: its header parsed, or, from an old index, a bare
// JPEG picture.
void LoadFrame(const TDeviceDataFrame& record, TVideoDataStream& raw, TVideoDataStream& frame)
{
    if (record.indexVersion >= 2) {
        frame.SetRaw(true);
        frame.SetSize(0);
        frame.LoadFromStream(&raw);
        frame.SetRaw(false);   // parses the frame header
        return;
    }
    // An old payload is a bare JPEG picture: nothing of the container is read as a header.
    if (frame.IsRaw())
        frame.SetRaw(false);
    frame.SetSize(0);
    frame.LoadFromStream(&raw);
    frame.frameType = 0;
    frame.rotation = 0;
    frame.keyFrame = true;
    frame.doubleFields = false;
    frame.doubleLines = false;
}

// Records tried for the codec family of a recording's first record that can be read.
constexpr int FamilyProbes = 16;

// The codings whose pictures number themselves in their headers.
StreamSeam::TCodec SeamCodec(int family)
{
    switch (static_cast<TVideoDecoder::Family>(family)) {
    case TVideoDecoder::Family::H264: return StreamSeam::TCodec::H264;
    case TVideoDecoder::Family::Mpeg4: return StreamSeam::TCodec::Mpeg4;
    case TVideoDecoder::Family::H263: return StreamSeam::TCodec::H263;
    case TVideoDecoder::Family::Mpeg2: return StreamSeam::TCodec::Mpeg2;
    default: return StreamSeam::TCodec::None;
    }
}

// What the plan takes of a recording: its index, the codec family of its first record that
// can be read, and what its stream says at its ends.
RunPlan::TRecordingIndex IndexOf(TDeviceDataInput& input)
{
    RunPlan::TRecordingIndex result;
    result.folder = std::filesystem::path(input.BaseName().c_str()).parent_path().string();
    result.count = input.Count();
    for (int i = 0; i < result.count; ++i) {
        if (input.PayloadInside(i)) {
            result.records.push_back(i);
            result.times.push_back(input.TimeAt(i));
        }
    }
    TVideoDataStream raw;
    TVideoDataStream frame;
    for (size_t k = 0; k < result.records.size() && k < FamilyProbes; ++k) {
        TDeviceDataFrame record;
        if (input.ReadAt(record, &raw, result.records[k], SeamProbe::RecordBytes) != deNoError)
            continue;
        LoadFrame(record, raw, frame);
        const TVideoDecoder::Family family = TVideoDecoder::FamilyOf(frame.frameType);
        if (family != TVideoDecoder::Family::Count) {
            result.family = static_cast<int>(family);
            break;
        }
    }
    // What its stream says at its ends, for telling which file goes on from which.
    const auto payload = [&](int at, const uint8_t*& data, int32_t& size) {
        TDeviceDataFrame record;
        if (input.ReadAt(record, &raw, result.records[static_cast<size_t>(at)], SeamProbe::RecordBytes) != deNoError)
            return false;
        LoadFrame(record, raw, frame);
        if ((record.indexVersion >= 2 && !frame.HeaderValid()) ||
            static_cast<int>(TVideoDecoder::FamilyOf(frame.frameType)) != result.family)
            return false;
        data = frame.Memory();
        size = static_cast<int32_t>(frame.GetSize());
        return true;
    };
    result.seam = SeamProbe::Read(SeamCodec(result.family), static_cast<int>(result.records.size()), payload);
    return result;
}

// Two recordings whose indexes agree, read record by record: whether their payloads agree byte
// for byte, and how many records each gives the decoder (readable, with a whole frame header
// and a frame type that has a codec) and how many of those can start a stream.
struct TTwinReading {
    bool same = true;
    int usable[2] = {0, 0};
    int keys[2] = {0, 0};
};

TTwinReading ReadTwins(TDeviceDataInput& a, TDeviceDataInput& b)
{
    TTwinReading result;
    TDeviceDataInput* inputs[2] = {&a, &b};
    TVideoDataStream raw[2];
    TVideoDataStream frame;
    const int count = std::min(a.Count(), b.Count());
    for (int i = 0; i < count; ++i) {
        bool read[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            TDeviceDataFrame record;
            read[k] = inputs[k]->ReadAt(record, &raw[k], i) == deNoError;
            if (!read[k])
                continue;
            // Before the frame is taken from it: the bytes as stored, header and all.
            if (k == 1 && read[0] && (raw[0].GetSize() != raw[1].GetSize() ||
                                      !std::equal(raw[0].Memory(), raw[0].Memory() + raw[0].GetSize(), raw[1].Memory())))
                result.same = false;
            LoadFrame(record, raw[k], frame);
            if ((record.indexVersion < 2 || frame.HeaderValid()) &&
                TVideoDecoder::FamilyOf(frame.frameType) != TVideoDecoder::Family::Count) {
                ++result.usable[k];
                result.keys[k] += TVideoDecoder::StandsAlone(frame.frameType) ? 1 : 0;
            }
        }
        if (read[0] != read[1])
            result.same = false;
    }
    return result;
}

} // namespace

void TConvertLumo2Avi::TakeFrame(TDeviceDataFrame frame) { LoadFrame(frame, *readBuffer, *currentFrame); }

void TConvertLumo2Avi::OrderAsPlanned(const AnsiString& path, TStringList& list)
{
    std::vector<RunPlan::TRecordingIndex> inputs;
    TDeviceDataInput input;
    input.streamName = "Video";
    for (int i = 0; i < list.Count(); ++i) {
        // This runs on the GUI thread: what is not a regular file (a FIFO would block the
        // opening) is not read here, and sorts last.
        const AnsiString base = path + list[i];
        std::error_code error;
        if (!std::filesystem::is_regular_file(IndexFileName(base, input.streamName).c_str(), error) ||
            !std::filesystem::is_regular_file(DataFileName(base, input.streamName).c_str(), error)) {
            inputs.emplace_back();
            continue;
        }
        input.SetFileName(base);
        inputs.push_back(input.DataCanHoldARecord() ? IndexOf(input) : RunPlan::TRecordingIndex {});
    }
    input.Close();
    const RunPlan::TPlan plan = RunPlan::Plan(inputs);
    std::vector<AnsiString> ordered;
    std::vector<bool> placed(inputs.size(), false);
    for (const RunPlan::TPlannedRecording& r : plan.recordings) {
        ordered.push_back(list[r.input]);
        placed[static_cast<size_t>(r.input)] = true;
    }
    for (int i = 0; i < list.Count(); ++i)
        if (!placed[static_cast<size_t>(i)])
            ordered.push_back(list[i]);
    for (int i = 0; i < list.Count(); ++i)
        list[i] = ordered[static_cast<size_t>(i)];
}

// The analytics streams of one recording: its pictures may still come out of the decoder while
// later recordings are read.
struct TAnalyticsInputs {
    explicit TAnalyticsInputs(const AnsiString& base) : mivex(base, "Mivex"), quorvin(base, "Quorvin") {}
    TRecordedAnalytics mivex;
    TRecordedAnalytics quorvin;
};

// Everything one run keeps: nothing of it outlives the run but its counts, left for its closing
// line, so a run that stops early leaves nothing behind for the next.
struct TConvertLumo2Avi::TRun {
    TRun(const AnsiString& outputName, TAVISave& writer, TRunCounts& leftBehind)
        : outputName(outputName), writer(writer), leftBehind(leftBehind)
    {
        Counted();
    }
    // The counts changed: the closing line an interrupt says is brought up to date. Frames
    // count only once the file is in place: until then an interrupt removes it.
    void Counted() const { SetClosingLines({ SummaryOf(counts, fileInPlace).c_str() }); }
    ~TRun() { leftBehind = counts; }
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;
    const AnsiString& outputName;
    TAVISave& writer;
    TRunCounts counts;
    TRunCounts& leftBehind;
    TVideoDecoder decoder;
    std::unique_ptr<TQelBitmap> picture;   // the picture the decoder gave out last
    std::unique_ptr<TQelBitmap> shown = std::make_unique<TQelBitmap>(true);   // on screen, awaiting its frames
    // The run's timeline, and the recordings it was planned from (their base names and
    // indexes) by their place among the recordings that can be read. Each record goes into the
    // decoder tagged with its place on the plan (TPlan::Tagged).
    RunPlan::TPlan plan;
    std::vector<double> laterEarliest;   // RunPlan::LaterEarliest of the plan, by tag
    std::vector<AnsiString> bases;
    std::vector<RunPlan::TRecordingIndex> indexes;
    // By the recording's place in the plan, for every recording whose pictures may still come.
    std::map<int, std::unique_ptr<TAnalyticsInputs>> analytics;
    bool opened = false;        // the writer was opened with the first picture's size
    bool fileInPlace = false;   // the file is complete under its own name
    bool holding = false;       // `shown` holds a picture still to be written
    bool shownWritten = false;  // ... which is in the writer already: repeats need no copy
    double firstTime = 0.0;     // the first picture's time: frame 0
    FrameGrid::TPlacer placer;  // each picture's first frame
    int32_t lastFrame = 0;      // the plan's last frame: no picture is placed beyond it

    // Where the stream of pictures stands between records: a recording the plan has go on
    // from the one before is decoded as its continuation only when the stream is intact.
    struct {
        // A record went into the decoder since it last started afresh (the first of them one
        // that can stand alone).
        bool fed = false;
        bool lost = false;         // records were lost since the last one fed
    } stream;

    std::vector<uint64_t> fingerprints;   // of the recordings planned, by their place
    // Lines of records skipped, said once the records fed before them are through the decoder
    // (TVideoDecoder::Mark): after those records' damage lines at every processor count.
    std::deque<AnsiString> skippedLines;
    // The records named as damaged pictures, by tag: a damaged record may give more than one.
    std::set<int> concealed;

    // A recording that started the stream at its key picture (its record `key`), passing over
    // the `before` records stored before it: its line waits for the first picture of the
    // stream, which tells how many pictures shown before the key picture, stored after it,
    // could not be decoded (an open GOP's leading pictures).
    struct TUnshown {
        AnsiString name;
        int key = 0;
        int before = 0;
    };
    std::optional<TUnshown> unshown;
    TLinesOfAKind unshownLines;   // one for each recording, the first few said
};

// One recording of the plan, as it is read.
struct TConvertLumo2Avi::TRecording {
    const RunPlan::TPlannedRecording* planned = nullptr;
    const RunPlan::TRecordingIndex* index = nullptr;
    bool joined = false;   // its first record has been placed
    int fed = 0;           // records that went into the decoder
    int keyless = 0;       // records read but passed over: the stream had not started
    bool continuesUnstarted = false;   // goes on from a recording that started no stream
};

void TConvertLumo2Avi::DrawOverlays(TRun& run, int tag)
{
    const auto [position, at] = run.plan.Tagged(tag);
    const auto it = run.analytics.find(position);
    if (it == run.analytics.end())
        return;
    // The analytics recorded with the record whose time the picture is shown at: found by that
    // record's own time, on the same side of any step back of its recording's clock.
    const RunPlan::TPlannedRecording& planned = run.plan.recordings[static_cast<size_t>(position)];
    const double own = run.indexes[static_cast<size_t>(planned.input)].times[static_cast<size_t>(at)];
    const double stepped = own + PictureTimes::StepsBefore(planned.steps, at);
    TQelBitmap* picture = run.picture.get();
    // The records hold fractions of the picture the analytics saw, which is the one shown.
    const TRect view(0, 0, picture->width, picture->height);
    if (it->second->mivex.Read(own, stepped, readBuffer.get())) {
        mivexData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        mivexData->Draw(picture, picture->width, view, picture->height, 0, 0);
    }
    if (it->second->quorvin.Read(own, stepped, readBuffer.get())) {
        quorvinData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        quorvinData->Draw(picture, picture->width, view, picture->height, 0, 0);
    }
}

void TConvertLumo2Avi::SkipDamaged(TRun& run, int from, int to, const char* why)
{
    run.counts.skipped += to - from + 1;
    run.Counted();
    run.stream.lost = true;
    const char* name = videoInput->BaseName().c_str();
    run.skippedLines.push_back(from == to ? Format("Skipped record %d of %s: %s", from, name, why)
                                          : Format("Skipped records %d to %d of %s: %s", from, to, name, why));
    run.decoder.Mark();
    NoteConcealed(run);
}

// Where a recording's times were not taken as they stand: one line for each step of the clock
// and each record out of order, in a user's words.
void TConvertLumo2Avi::NoteTimes(const TRecording& recording)
{
    using namespace PictureTimes;
    const char* name = videoInput->BaseName().c_str();
    const RunPlan::TPlannedRecording& planned = *recording.planned;
    const auto record = [&](int at) { return recording.index->records[static_cast<size_t>(at)]; };
    if (!planned.anyTime) {
        OutputDebugStringA(Format("None of the %d records of %s has a usable time: its pictures are shown 40 ms apart",
                                  static_cast<int>(planned.shown.size()), name).c_str());
        return;
    }
    SayAtMost(planned.steps, Every, [&](const TClockStep& step) {
        // A step taken out forward (negative) is the clock stepping forward.
        return Format("The recorder's clock steps %s %s at record %d of %s: the pictures after it follow the ones before",
                      step.size < 0 ? "forward" : "back", Duration(step.size).c_str(), record(step.record), name);
    }, [&](int more) { return Format("... and %d more %s of the clock of %s", more, more == 1 ? "step" : "steps", name); });
    // Times taken to the millisecond repeat at high rates: nothing to say.
    const auto worthSaying = [](const TOutOfOrderRecord& r) { return r.why != TOutOfOrder::Repeated; };
    SayAtMost(planned.outOfOrder, worthSaying, [&](const TOutOfOrderRecord& r) {
        const std::string what = r.why == TOutOfOrder::NotADate ? std::string("its time is not a date")
                                 : "its time lies " + Duration(r.by) +
                                       (r.why == TOutOfOrder::Ahead ? " after" : " before") + " the records around it";
        return Format("Record %d of %s is out of order: %s; its picture is shown between the pictures around it",
                      record(r.record), name, what.c_str());
    }, [&](int more) { return Format("... and %d more %s of %s out of order", more, more == 1 ? "record" : "records", name); });
    if (planned.behind > 0)
        OutputDebugStringA(Format("Recording %s begins %s before the time already converted: its pictures follow the ones shown",
                                  name, Duration(planned.behind).c_str()).c_str());
    SayAtMost(planned.gaps, Every, [&](const RunPlan::TGap& gap) {
        const char* why = gap.length > RunPlan::GapBound ? "a gap longer than a day is not held"
                                                         : "the run's gaps would take more frames than an AVI holds, so it is not held";
        const std::string length = Duration(gap.length);
        return gap.between ? Format("Recording %s begins %s after the pictures before it: %s, and its pictures follow the ones before",
                                    name, length.c_str(), why)
                           : Format("Record %d of %s comes %s after the picture before it: %s, and the pictures from it on follow the ones before",
                                    record(gap.record), name, length.c_str(), why);
    }, [&](int more) { return Format("... and %d more %s of %s not held", more, more == 1 ? "gap" : "gaps", name); });
}

void TConvertLumo2Avi::NoteUnshown(TRun& run, int leading)
{
    if (!run.unshown)
        return;
    const TRun::TUnshown unshown = *std::exchange(run.unshown, std::nullopt);
    const int n = unshown.before + leading;
    if (n == 0)
        return;
    run.unshownLines.Say([&] {
        std::string what = n == 1 ? "the picture before it" : Format("the %d pictures before it", n).c_str();
        if (leading > 0)
            what += leading == n ? " (stored after it)" : Format(" (%d of them stored after it)", leading).c_str();
        return Format("Recording %s starts at its first key picture, record %d: %s %s", unshown.name.c_str(), unshown.key,
                      what.c_str(), n == 1 ? "needs earlier ones it does not go on from, and is not shown"
                                           : "need earlier ones it does not go on from, and are not shown");
    });
}

void TConvertLumo2Avi::NoteUntold(const TRun& run, const TRecording& recording)
{
    const std::optional<RunPlan::TUntold>& untold = recording.planned->untold;
    if (!untold)
        return;
    const auto name = [&](int input) { return run.bases[static_cast<size_t>(input)].c_str(); };
    const std::string rival = untold->rival >= 0 ? Format(" (%s fits as well)", name(untold->rival)).c_str() : "";
    OutputDebugStringA(Format("Recording %s starts afresh at its first key picture: it cannot be told whether it continues %s%s",
                              name(untold->recording), name(untold->from), rival.c_str()).c_str());
}

bool TConvertLumo2Avi::OpenRecording(TRun& run, const AnsiString& base)
{
    OpenInputs(base);
    const int count = videoInput->Count();
    // A recording none of whose records can be read counts as a recording that could not be
    // read, not as damaged records: its data file missing, empty, or too short for them.
    const auto unread = [&](const std::string& why) {
        ++run.counts.unreadRecordings;
        run.Counted();
        OutputDebugStringA(Format("Skipped recording %s: %s", base.c_str(), why.c_str()).c_str());
        return false;
    };
    if (count == 0) {
        const TConvertFailureNote why = UnreadableRecording(base);
        return unread(why.reason == TConvertFailure::RecordingNotOpened ? ("cannot open \"" + why.path + "\"").c_str()
                                                                       : "its video index holds no record");
    }
    if (!videoInput->DataCanHoldARecord())
        return unread(Format("its data file \"%s\" is too short to hold any of its %d records",
                             DataFileName(base, "Video").c_str(), count).c_str());
    RunPlan::TRecordingIndex index = IndexOf(*videoInput);
    if (index.records.empty())
        return unread(Format("none of its %d records lies inside its data file \"%s\"", count,
                             DataFileName(base, "Video").c_str()).c_str());

    // The same recording chosen twice, or a copy of it in another folder, converts once: the
    // one chosen first. Indexes that agree are only a hint (a copy damaged on the way, or one
    // packed again with other frame types, keeps the index): their payloads decide.
    const uint64_t fingerprint = Fingerprint(*videoInput);
    const auto twin = std::find(run.fingerprints.begin(), run.fingerprints.end(), fingerprint);
    if (twin == run.fingerprints.end()) {
        run.fingerprints.push_back(fingerprint);
        run.bases.push_back(base);
        run.indexes.push_back(std::move(index));
        return true;
    }
    const size_t kept = static_cast<size_t>(twin - run.fingerprints.begin());
    TDeviceDataInput first;
    first.streamName = "Video";
    first.SetFileName(run.bases[kept]);
    const TTwinReading reading = ReadTwins(first, *videoInput);
    first.Close();
    if (reading.same) {
        OutputDebugStringA(Format("Passed over recording %s: it holds the same records as %s", base.c_str(),
                                  run.bases[kept].c_str()).c_str());
        return false;
    }
    // Not a copy, but the same pictures as far as the index tells: the one that gives the
    // decoder more (key pictures first, then records it can take) converts, the one chosen
    // first where they give as much. It takes the other's place, so the run's order and its
    // file's name stay as chosen.
    const bool later = reading.keys[1] > reading.keys[0] ||
                       (reading.keys[1] == reading.keys[0] && reading.usable[1] > reading.usable[0]);
    const AnsiString& over = later ? run.bases[kept] : base;
    const AnsiString& taken = later ? base : run.bases[kept];
    const int gives = reading.usable[later ? 0 : 1], takes = reading.usable[later ? 1 : 0];
    OutputDebugStringA(Format("Passed over recording %s: its index is that of %s, but their data differ; %s gives %d "
                              "records to decode where it gives %d",
                              over.c_str(), taken.c_str(), taken.c_str(), takes, gives).c_str());
    if (later) {
        run.bases[kept] = base;
        run.indexes[kept] = std::move(index);
    }
    return false;
}

TConvertResult TConvertLumo2Avi::JoinStream(TRun& run, TRecording& recording)
{
    recording.joined = true;
    // Whether it goes on from the recording before it is the plan's to say (the same camera's
    // next file, often cut mid-GOP); the stream goes on as it says unless a record was lost
    // in between while reading, which no index shows.
    auto& stream = run.stream;
    if (recording.planned->continues && stream.fed && !stream.lost)
        return crFinished;
    recording.continuesUnstarted = recording.planned->continues && !stream.fed && !stream.lost;
    // Otherwise it starts as a run starts, at a key picture: its pictures that need earlier
    // ones are not built on another recording's.
    TConvertResult result = crFinished;
    if (stream.fed) {
        result = FinishStream(run);
        stream.fed = false;
    }
    // A stream that gave no picture leaves nothing to count its line by.
    NoteUnshown(run, 0);
    return result;
}

TConvertResult TConvertLumo2Avi::Feed(TRun& run, int tag, int record, double time)
{
    if (run.decoder.MustDrainBefore(currentFrame.get())) {
        const TConvertResult r = FinishStream(run);
        if (r != crFinished)
            return r;
    }
    run.decoder.Feed(currentFrame.get(), time, tag, record, run.laterEarliest[static_cast<size_t>(tag)]);
    auto& stream = run.stream;
    stream.fed = true;
    stream.lost = false;
    return PlaceReady(run);
}

TConvertResult TConvertLumo2Avi::ConvertRecord(TRun& run, TRecording& recording, int at)
{
    const int i = recording.index->records[static_cast<size_t>(at)];
    TDeviceDataFrame frame;
    if (videoInput->ReadAt(frame, readBuffer.get(), i) != deNoError) {
        SkipDamaged(run, i, i, "it cannot be read");
        return crFinished;
    }
    TakeFrame(frame);
    ++run.counts.recordsTaken;
    if (frame.indexVersion >= 2 && !currentFrame->HeaderValid()) {
        SkipDamaged(run, i, i, Format("its payload of %d bytes is shorter than its frame header (%d bytes)",
                                      videoInput->SizeAt(i), TVideoDataStream::FrameHeaderSize).c_str());
        return crFinished;
    }
    if (TVideoDecoder::FamilyOf(currentFrame->frameType) == TVideoDecoder::Family::Count) {
        // No recorder writes such a type: its header is what is damaged, not a codec missing.
        SkipDamaged(run, i, i, Format("its frame header is damaged: frame type %d is not one the recorder writes (0 to 11)",
                                      currentFrame->frameType).c_str());
        return crFinished;
    }
    if (!recording.joined) {
        const TConvertResult r = JoinStream(run, recording);
        if (r != crFinished)
            return r;
    }
    // A stream starts at a frame that can stand alone.
    if (!run.stream.fed && !TVideoDecoder::StandsAlone(currentFrame->frameType)) {
        ++recording.keyless;
        return crFinished;
    }
    // The stream starts here: what of the recording is not shown is said with its first
    // picture. A recording that cannot be told apart says so in its own line.
    if (!run.stream.fed && !recording.planned->untold)
        run.unshown = TRun::TUnshown {videoInput->BaseName(), i, recording.keyless};
    ++recording.fed;
    return Feed(run, recording.planned->firstTag + at, i, recording.planned->shown[static_cast<size_t>(at)]);
}

TConvertResult TConvertLumo2Avi::ConvertRecording(TRun& run, TRecording& recording)
{
    // Entries whose payloads lie outside the data file are skipped where they stand, in runs
    // (a data file cut short leaves any number of them at its end).
    const auto outside = [&](int from, int to) {
        if (from <= to)
            SkipDamaged(run, from, to, from == to ? "its data lies outside its data file"
                                                  : "their data lies outside its data file");
    };
    const std::vector<int>& records = recording.index->records;
    int next = 0;
    for (int at = 0; at < static_cast<int>(records.size()); ++at) {
        outside(next, records[static_cast<size_t>(at)] - 1);
        next = records[static_cast<size_t>(at)] + 1;
        const TConvertResult r = ConvertRecord(run, recording, at);
        if (r != crFinished)
            return r;
    }
    outside(next, recording.index->count - 1);
    // Read, and none of it shown: no line of damage says why. The recording before it is
    // named only where there is one.
    if (recording.fed == 0 && recording.keyless > 0) {
        ++run.counts.keylessRecordings;
        run.Counted();
        const char* before = recording.planned == &run.plan.recordings.front() ? ""
                             : recording.continuesUnstarted ? ", and the recording it continues gave none to start from"
                                                            : ", and it does not continue the recording before it";
        OutputDebugStringA(Format("Skipped recording %s: none of its %d records is a key picture%s, so none of its "
                                  "pictures can be shown",
                                  videoInput->BaseName().c_str(), recording.index->count, before).c_str());
    }
    // The decoder is not drained here: a camera's next recording continues its stream, often
    // mid-GOP, and its first pictures refer to the ones this recording ended with.
    return crFinished;
}

void TConvertLumo2Avi::WriteShown(TRun& run, int32_t untilFrame)
{
    int32_t& framesWritten = run.counts.framesWritten;
    if (framesWritten >= untilFrame)
        return;
    // The picture goes into the file once; the frames that hold it after that (a gap) are AVI's
    // empty chunks, which cost a few bytes each. Its overlays are its own record's, so they do
    // not change while it is held.
    const int32_t count = untilFrame - framesWritten;
    const bool ok = run.shownWritten ? run.writer.Repeat(count, true) : run.writer.Write(*run.shown, count, true);
    if (!ok) {
        failure = { TConvertFailure::WriteFailed, run.writer.TemporaryName() };
        throw EWriteError("Could not write the AVI file " + run.outputName);
    }
    run.shownWritten = true;
    framesWritten = untilFrame;
    // Once for the picture's frames: a gap of a day, written in a moment, posts one message,
    // not two million.
    PostMessage(target, WM_FRAMES_WRITTEN, static_cast<WPARAM>(framesWritten), 0);
}

TConvertResult TConvertLumo2Avi::Place(TRun& run, double time, int tag)
{
    DrawOverlays(run, tag);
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
        run.placer.FirstFrame(time, time);
    } else if (run.holding) {
        // The picture shown until now stays up to the new one's first frame (a picture whose
        // frame is taken by its successor gets none). The plan's own pictures, placed from the
        // first that came, never land beyond its last frame; a picture a decoder made up, or
        // gave a time of its own, must not stretch the file either.
        WriteShown(run, std::min(run.placer.FirstFrame(time, run.firstTime), run.lastFrame));
    }
    std::swap(run.picture, run.shown);
    run.holding = true;
    run.shownWritten = false;
    return crFinished;
}

void TConvertLumo2Avi::NoteConcealed(TRun& run)
{
    // The decoder concealed what it could not decode of these records' pictures: they count as
    // damaged, but their pictures are shown and the stream goes on intact for the decoder.
    for (const TVideoDecoder::TDamagedRecord& damaged : run.decoder.TakeDamagedRecords()) {
        if (damaged.mark) {
            if (!run.skippedLines.empty()) {
                OutputDebugStringA(run.skippedLines.front().c_str());
                run.skippedLines.pop_front();
            }
            continue;
        }
        if (!run.concealed.insert(damaged.tag).second)
            continue;
        ++run.counts.concealed;
        run.Counted();
        const RunPlan::TPlannedRecording& planned =
            run.plan.recordings[static_cast<size_t>(run.plan.Tagged(damaged.tag).first)];
        OutputDebugStringA(Format("Record %d of %s: its picture is damaged; what could not be decoded is concealed",
                                  damaged.number, run.bases[static_cast<size_t>(planned.input)].c_str()).c_str());
    }
}

TConvertResult TConvertLumo2Avi::PlaceReady(TRun& run)
{
    NoteConcealed(run);
    double time = 0;
    int tag = 0;
    while (run.decoder.Next(run.picture, time, tag)) {
        NoteUnshown(run, run.decoder.UnshownBeforeLast());
        const TConvertResult r = Place(run, time, tag);
        if (r != crFinished)
            return r;
    }
    run.counts.outOfPlace += run.decoder.TakeOutOfPlace();
    // The analytics of recordings none of whose pictures can come any more are closed.
    const std::optional<int> oldest = run.decoder.OldestTag();
    while (run.analytics.size() > 1 &&
           (!oldest || run.analytics.begin()->first < run.plan.Tagged(*oldest).first))
        run.analytics.erase(run.analytics.begin());
    return crFinished;
}

TConvertResult TConvertLumo2Avi::FinishStream(TRun& run)
{
    run.decoder.Finish();
    return PlaceReady(run);
}

void TConvertLumo2Avi::NoteNothingConverted(const TRun& run, const AnsiString& path, const TStringList* list)
{
    if (run.counts.recordsTaken > 0) {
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
    failure = {};
    TAVISave writer;
    TRun run(outputName, writer, lastRun);
    if (!list || list->Count() == 0) {
        failure = { TConvertFailure::RecordingNotOpened, path };
        return crNothingWritten;
    }
    // Known before anything is read or made: the file could never be put in place.
    if (OutputTakenByFolder(outputName)) {
        failure = { TConvertFailure::OutputIsFolder, outputName };
        return crNothingWritten;
    }

    // A run that leaves by an exception, of whatever kind, leaves no file behind: what Open
    // made is removed, and an earlier file of the name stays as it was.
    struct Guard {
        TAVISave& writer;
        TDeviceDataInput& input;
        bool armed = true;
        ~Guard()
        {
            input.Close();
            if (armed)
                writer.Abandon();
        }
    } guard {writer, *videoInput};

    TConvertResult stop = crFinished;
    // The recordings' indexes first, then the run's timeline, planned before anything is
    // decoded; then the records as the plan has them. The window's order (OrderAsPlanned) was
    // planned too, but of every chosen name: the run's plan leaves out what OpenRecording
    // passed over (copies, unreadable recordings) and is made of the files as they are now, on
    // the run's own thread. Both come from the same function, so the order agrees.
    const std::vector<int> firstChoice = FirstChoices(path, *list);
    // Each recording counts once, however often it was chosen.
    run.counts.chosenRecordings = static_cast<int>(std::set<int>(firstChoice.begin(), firstChoice.end()).size());
    for (int listIndex = 0; listIndex < list->Count(); ++listIndex) {
        const int times = static_cast<int>(std::count(firstChoice.begin(), firstChoice.end(), listIndex));
        if (times > 1)
            OutputDebugStringA(Format("Recording %s chosen %s: converted once", (path + (*list)[listIndex]).c_str(),
                                      times == 2 ? "twice" : Format("%d times", times).c_str()).c_str());
        if (firstChoice[static_cast<size_t>(listIndex)] == listIndex)
            OpenRecording(run, path + (*list)[listIndex]);
    }
    run.plan = RunPlan::Plan(run.indexes);
    run.laterEarliest = RunPlan::LaterEarliest(run.plan);
    // The frames the plan will write, before anything is decoded: the bar fills as the run goes.
    const int64_t total = RunPlan::Frames(run.plan);
    run.lastFrame = static_cast<int32_t>(std::max<int64_t>(total - 1, 0));
    PostMessage(target, WM_FRAME_TOTAL, static_cast<WPARAM>(total), 0);
    for (int position = 0; position < static_cast<int>(run.plan.recordings.size()) && stop == crFinished; ++position) {
        TRecording recording;
        recording.planned = &run.plan.recordings[static_cast<size_t>(position)];
        recording.index = &run.indexes[static_cast<size_t>(recording.planned->input)];
        const AnsiString& base = run.bases[static_cast<size_t>(recording.planned->input)];
        OpenInputs(base);
        NoteTimes(recording);
        NoteUntold(run, recording);
        run.analytics.emplace(position, std::make_unique<TAnalyticsInputs>(base));
        stop = ConvertRecording(run, recording);
    }
    // The pictures the decoder still holds come last.
    if (stop == crFinished)
        stop = FinishStream(run);
    // A run stopped early has its skipped records said all the same.
    for (; !run.skippedLines.empty(); run.skippedLines.pop_front())
        OutputDebugStringA(run.skippedLines.front().c_str());
    NoteUnshown(run, 0);
    run.unshownLines.SayRest(
        [](int more) {
            return Format(more == 1 ? "... and %d more recording starts at its first key picture"
                                    : "... and %d more recordings start at their first key picture",
                          more);
        });
    // The last picture, once: no picture was placed beyond the plan's last frame, so this is
    // within it.
    if (stop == crFinished && run.holding)
        WriteShown(run, run.counts.framesWritten + 1);
    const int32_t framesWritten = run.counts.framesWritten;

    guard.armed = false;
    if (stop == crFinished && (!run.opened || framesWritten == 0)) {
        if (run.opened) {
            failure = { TConvertFailure::NothingToWrite, IndexFileName(path + (*list)[0], "Video") };
            writer.Abandon();
        } else {
            NoteNothingConverted(run, path, list);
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
        run.fileInPlace = true;
        run.Counted();
    }
    // A run that wrote other than planned (records that gave no picture: damaged, or passed over
    // for want of a key picture; a cancelled compressor choice, nothing) has done all it will do:
    // its total becomes the frames written, so that the window's bar ends full and scripted
    // mode's last count says the same.
    if ((stop == crFinished || stop == crCancelled) && framesWritten != total)
        PostMessage(target, WM_FRAME_TOTAL, static_cast<WPARAM>(framesWritten), 0);
    return stop;
}

AnsiString TConvertLumo2Avi::RunSummary(bool fileKept) const { return SummaryOf(lastRun, fileKept); }

AnsiString TConvertLumo2Avi::SummaryOf(const TRunCounts& run, bool fileKept)
{
    // A failed run removes its file: the frames it had written are not there to count.
    const auto counted = [](long long n, const char* noun) {
        return Format("%lld %s%s", n, noun, n == 1 ? "" : "s");
    };
    AnsiString line = "Converting ended: " + counted(fileKept ? run.framesWritten : 0, "frame") + " written, " +
                      counted(run.skipped, "damaged record") + " skipped, " +
                      counted(run.concealed, "damaged picture") + " concealed";
    if (run.outOfPlace > 0)
        line += ", " + counted(run.outOfPlace, "picture") + " given out of place not shown";
    // "1 of 3 recordings", "1 of 1 recording": the noun goes with the recordings chosen.
    const auto ofChosen = [&](int n, const char* what) {
        return Format(", %d of %s %s", n, counted(run.chosenRecordings, "recording").c_str(), what);
    };
    if (run.unreadRecordings > 0)
        line += ofChosen(run.unreadRecordings, "could not be read");
    if (run.keylessRecordings > 0)
        line += ofChosen(run.keylessRecordings, "had no key picture");
    return line;
}
