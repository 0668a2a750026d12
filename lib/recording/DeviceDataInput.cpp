#include "lib/recording/DeviceDataInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/containers/TypedList.h"
#include "lib/recording/LogSinks.h"
#include "platform/vcl/SysUtils.h"

// The typed lists of these records are part of the program's exported interface.
template class TtsTypedList<TDeviceDataInput>;

TDeviceDataInput::TDeviceDataInput()
    : index(std::make_unique<TIndexFile>()), data(std::make_unique<TCachedFile>())
{
    data->SetBufferSize(DataBufferSize);
}

TDeviceDataInput::~TDeviceDataInput()
{
    data.reset();
    index.reset();
}

void TDeviceDataInput::SetFileName(const AnsiString& newBaseName)
{
    if (newBaseName != baseName || !isOpen) {
        Close();
        baseName = newBaseName;
        Open();
    }
}

void TDeviceDataInput::Open()
{
    index->Open(IndexFileName(baseName, streamName));
    if (data->BufferSize() == 0)
        data->SetBufferSize(DataBufferSize);   // an empty record sized it to nothing
    data->Open(DataFileName(baseName, streamName), TCachedFile::ModeRead);
    if (index->isOpen && data->IsOpen()) {
        isOpen = true;
        dataFileSize = data->FileSize();
    } else {
        index->Close();
        data->Close();
        isOpen = false;
    }
}

void TDeviceDataInput::Close()
{
    index->Close();
    data->Close();
    isOpen = false;
    lastTime = 0.0;
    current = -1;
    lastMatch = -1;
    ordered = 0;
    orderEnds = false;
    hintFrom = -1;
}

int TDeviceDataInput::Count() const
{
    return isOpen ? index->count : 0;
}

bool TDeviceDataInput::PayloadOf(int i, TIndexEntry& entry, int64_t& position, int64_t& end) const
{
    return index->Entry(i, entry) && entry.size >= 0 &&
           !__builtin_add_overflow(entry.offset, int64_t{RecordPrefixSize}, &position) && position >= 0 &&
           !__builtin_add_overflow(position, int64_t{entry.size}, &end);
}

bool TDeviceDataInput::PayloadInside(int i) const
{
    TIndexEntry entry;
    int64_t position = 0;
    int64_t end = 0;
    return isOpen && PayloadOf(i, entry, position, end) && end <= dataFileSize;
}

bool TDeviceDataInput::DataCanHoldARecord() const
{
    return isOpen && dataFileSize >= RecordPrefixSize;
}

TDeviceDataResult TDeviceDataInput::ReadRecord(TVideoDataStream* stream, int i, int32_t atMost)
{
    TIndexEntry entry;
    int64_t position = 0;
    int64_t end = 0;
    if (!PayloadOf(i, entry, position, end))
        return deFileReadError;
    // The payload must lie inside the data file before a byte is allocated for it; the
    // file may have grown since we last asked (a recorder may still be writing it).
    if (end > dataFileSize) {
        dataFileSize = data->FileSize();
        if (end > dataFileSize)
            return deFileReadError;
    }
    if (data->Seek(position, 0) != position)
        return deFileReadError;
    stream->SetSize(atMost > 0 ? std::min<int64_t>(entry.size, atMost) : entry.size);
    const int64_t want = stream->GetSize();
    data->SetBufferSize(atMost > 0 ? atMost : useRecordSizedBuffer ? static_cast<int>(want) : DataBufferSize);
    const int got = data->Read(stream->Memory(), static_cast<uint32_t>(want));
    return got == want ? deNoError : deFileReadError;
}

void TDeviceDataInput::FillFrame(TDeviceDataResult result, TVideoDataStream* stream, int i,
                                 TDeviceDataFrame& frame)
{
    if (result != deNoError) {
        stream->SetSize(0);
        frame.time = frame.previousTime = frame.nextTime = 0.0;
        lastTime = 0.0;
        current = -1;
        return;
    }
    constexpr double oneMs = 1.0 / MSecsPerDay;
    frame.time = index->Time(i);
    frame.previousTime = i >= 1 ? index->Time(i - 1) : 0.0;
    frame.nextTime = i < index->count - 1 ? index->Time(i + 1) : 0.0;
    // Neighbours closer than a millisecond are pushed 2 ms away, so that the frame grid
    // always sees a gap between them.
    if (frame.previousTime != 0.0 && std::fabs(frame.previousTime - frame.time) < oneMs)
        frame.previousTime = (frame.previousTime * MSecsPerDay - 2) / MSecsPerDay;
    if (frame.nextTime != 0.0 && std::fabs(frame.nextTime - frame.time) < oneMs)
        frame.nextTime = (frame.nextTime * MSecsPerDay + 2) / MSecsPerDay;
    frame.indexVersion = index->version;
    lastTime = frame.time;
    current = i;
}

TDeviceDataResult TDeviceDataInput::ReadNext(TDeviceDataFrame& frame, TVideoDataStream* stream, TDateTime after)
{
    TDeviceDataResult result = isOpen ? deNoError : deOpenFileError;
    int i = 0;
    if (isOpen) {
        const int count = index->count;
        // The time of the record just read, also when it is damaged to NaN (which equals
        // nothing, and would make every later read end the recording).
        const bool readingOn = current != -1 && (after.Val == lastTime || (std::isnan(after.Val) && std::isnan(lastTime)));
        if (readingOn && current < count - 1) {
            i = current + 1;
        } else if (readingOn && current == count - 1) {
            // Nothing follows the last record. In rising times a scan finds nothing later
            // either; in a damaged index it would find an earlier record and start a circle.
            result = deEndOfFileReached;
        } else {
            i = FirstReached(0, after.Val, true);
            if (i >= count)
                result = deEndOfFileReached;
        }
    }
    if (result == deNoError)
        result = ReadRecord(stream, i);
    FillFrame(result, stream, i, frame);
    return result;
}

TDeviceDataResult TDeviceDataInput::ReadAt(TDeviceDataFrame& frame, TVideoDataStream* stream, int i, int32_t atMost)
{
    TDeviceDataResult result = isOpen ? deNoError : deOpenFileError;
    if (result == deNoError)
        result = i >= 0 && i < index->count ? ReadRecord(stream, i, atMost) : deFileReadError;
    FillFrame(result, stream, i, frame);
    return result;
}

double TDeviceDataInput::TimeAt(int i) const
{
    if (!isOpen || i < 0 || i >= index->count)
        return std::numeric_limits<double>::quiet_NaN();
    return index->Time(i);
}

int32_t TDeviceDataInput::SizeAt(int i) const
{
    if (!isOpen || i < 0 || i >= index->count)
        return -1;
    return index->Size(i);
}

double TDeviceDataInput::DataTimeAt(int i)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    TIndexEntry entry;
    if (!isOpen || !index->Entry(i, entry) || entry.offset < 0 || entry.offset > dataFileSize - 8)
        return none;
    uint8_t bytes[8];
    if (data->Seek(entry.offset, 0) != entry.offset || data->Read(bytes, sizeof bytes) != sizeof bytes)
        return none;
    double time = 0;
    std::memcpy(&time, bytes, sizeof time);   // little-endian like the rest of the file
    return time;
}

int TDeviceDataInput::LowerBound(int lo, int hi, double time, bool strictly)
{
    auto reached = [&](int i) {
        const double t = index->Time(i);
        return strictly ? t > time : t >= time;
    };
    int left = lo;
    int64_t right = lo;
    int64_t step = 1;
    while (right < hi && !reached(static_cast<int>(right))) {
        left = static_cast<int>(right) + 1;
        right = lo + step;
        step *= 2;
    }
    int r = static_cast<int>(std::min<int64_t>(right, hi));
    while (left < r) {
        const int mid = left + (r - left) / 2;
        if (reached(mid))
            r = mid;
        else
            left = mid + 1;
    }
    return left;
}

bool TDeviceDataInput::GrowOrdered()
{
    if (orderEnds || ordered >= index->count)
        return false;
    // A NaN time ends the order too, so that the ordered entries never hold one past the first.
    if (ordered > 0 && !(index->Time(ordered) >= index->Time(ordered - 1))) {
        orderEnds = true;
        return false;
    }
    ++ordered;
    return true;
}

int TDeviceDataInput::FirstReached(int from, double time, bool strictly)
{
    const int count = index->count;
    auto reached = [&](double t) { return strictly ? t > time : t >= time; };
    while ((ordered <= from || !reached(index->Time(ordered - 1))) && GrowOrdered()) {
    }
    if (from < ordered && reached(index->Time(ordered - 1)))
        return LowerBound(from, ordered, time, strictly);
    // Nothing in order reaches the time: the rest is scanned as it stands.
    for (int i = std::max(from, ordered); i < count; ++i) {
        if (reached(index->Time(i)))
            return i;
    }
    return count;
}

int TDeviceDataInput::LastAtOrBefore(int upTo, double time)
{
    while (ordered <= upTo && GrowOrdered()) {
    }
    for (int i = upTo; i >= ordered; --i) {
        if (index->Time(i) <= time)
            return i;
    }
    return LowerBound(0, std::min(upTo + 1, ordered), time, true) - 1;
}

int TDeviceDataInput::FindExact(double time)
{
    const int count = index->count;
    if (lastMatch == -1) {
        const int k = FindFirstAtOrAfter("GetDataForDateTime", time);
        return k < count && index->Time(k) == time ? k : -1;
    }
    const double hit = index->Time(lastMatch);
    if (hit < time) {
        // The first record at the time after the last hit, scanning on while the records are
        // not later. Rising lookups that miss start where the previous one ended, so a run of
        // misses past many records costs amortised O(1) per lookup.
        const int from = lastMatch + 1;
        const int k = FirstReached(hintFrom == from && hintTime <= time ? hintEnd : from, time, false);
        hintFrom = from;
        hintEnd = k;
        hintTime = time;
        return k < count && index->Time(k) == time ? k : -1;
    }
    if (hit == time)
        return lastMatch;
    // Backward from the last hit while the records are not earlier.
    const int k = LastAtOrBefore(lastMatch, time);
    return k >= 0 && index->Time(k) == time ? k : -1;
}

int TDeviceDataInput::FindNearest(double time)
{
    const int count = index->count;
    // The scan from the first record passes over every record whose successor is still
    // earlier than the time; among the records in order those are found by halves.
    const int reaching = FirstReached(0, time, false);
    int i = std::max(std::min(reaching, ordered) - 1, 0);
    while (i < count) {
        const double ti = index->Time(i);
        const double d = std::fabs(time - ti);
        const double tn = i < count - 1 ? index->Time(i + 1) : 0.0;
        const double dn = i < count - 1 ? std::fabs(time - tn) : -1.0;
        if (d == 0)
            return i;
        if (dn > d)
            return i;
        if (dn == 0)
            return i + 1;
        if (i + 1 < ordered && tn == ti)
            i = LowerBound(i + 1, ordered, ti, true) - 1;   // to the last of a run of equal times
        else
            ++i;
    }
    return -1;
}

TDeviceDataResult TDeviceDataInput::GetDataForDateTime(TDeviceDataFrame& frame, TVideoDataStream* stream,
                                                       TDateTime time, bool exact)
{
    TDeviceDataResult result = isOpen ? deNoError : deOpenFileError;
    int found = -1;
    if (isOpen) {
        if (exact) {
            found = FindExact(time.Val);
            if (found != -1)
                lastMatch = found;
        } else {
            found = FindNearest(time.Val);
        }
    }
    if (found == -1 && result == deNoError)
        result = deFileReadError;
    if (result == deNoError)
        result = ReadRecord(stream, found);
    FillFrame(result, stream, found, frame);
    return result;
}

int TDeviceDataInput::FindFirstAtOrAfter(const AnsiString& label, TDateTime time)
{
    int lo = 0;
    int hi = index->count - 1;
    int probe = 0;
    while (hi > lo) {
        probe = lo + (hi - lo) / 2;
        if (traceSearch)
            TraceSearch(label, probe, time);
        if (index->Time(probe) >= time.Val)
            hi = probe;
        else
            lo = probe + 1;
    }
    if (traceSearch)
        TraceSearch(label, probe, time);
    return lo;
}

void TDeviceDataInput::TraceSearch(const AnsiString& label, int probe, TDateTime time)
{
    const char* format = "yyyymmdd - hh:nn:ss.zzz";
    const AnsiString text = IntToStr(probe) + "    " + FormatDateTime(format, time) + "    " +
                            FormatDateTime(format, index->Time(probe));
    WriteDebugLog(label, text);
}
