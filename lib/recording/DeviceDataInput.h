#pragma once
// The recording reader: one stream of a recording, read record by record into a frame
// container, in order or by time.
//
// Every entry of a damaged index is checked before use: a negative size, an offset whose
// payload position overflows, or a payload that does not fit inside the data file gives
// deFileReadError, never an allocation beyond the file or a read outside it.
#include <cstdint>
#include <memory>

#include "lib/recording/CachedFile.h"
#include "lib/recording/IndexFile.h"
#include "lib/recording/VideoDataStream.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/DateTime.h"

enum TDeviceDataResult : uint8_t {
    deNoError = 0,
    deNoFiles = 1,
    deOpenFileError = 2,      // the input is not open
    deFileReadError = 3,      // no record for the time, or the payload could not be read
    deEndOfFileReached = 4,   // no record later than the given time (ReadNext)
    deDateTimeNotFound = 5,
    deDateTimeLimitReached = 6,
};

// Describes the record just read.
class TDeviceDataFrame {
public:
    TDeviceDataFrame() = default;
    TDeviceDataFrame(const TDeviceDataFrame&) = default;
    TDeviceDataFrame& operator=(const TDeviceDataFrame&) = default;
    virtual ~TDeviceDataFrame() = default;

    double time = 0.0;           // 0 after a failed read
    double previousTime = 0.0;   // 0 for the first record
    double nextTime = 0.0;       // 0 for the last record
    int32_t indexVersion = 1;    // kept by a failed read
};

class TDeviceDataInput {
public:
    static constexpr int DataBufferSize = 524288;

    TDeviceDataInput();
    ~TDeviceDataInput();
    TDeviceDataInput(const TDeviceDataInput&) = delete;
    TDeviceDataInput& operator=(const TDeviceDataInput&) = delete;

    // Reopens unless this base name is already open.
    void SetFileName(const AnsiString& baseName);
    void Open();
    void Close();
    int Count() const;
    bool IsOpen() const { return isOpen; }

    // The first record later than after; records sharing one time come one by one when each
    // call passes the time of the record just read. Results 0, 2, 3, 4.
    TDeviceDataResult ReadNext(TDeviceDataFrame& frame, TVideoDataStream* stream, TDateTime after);
    // exact: the record at exactly time; else the nearest by the store's rule (a time before
    // the first record takes the first; the last record only on an exact match).
    // Results 0, 2, 3.
    TDeviceDataResult GetDataForDateTime(TDeviceDataFrame& frame, TVideoDataStream* stream,
                                         TDateTime time, bool exact);

    // Record i by its place in the index, whatever its time (results 0, 2, 3); a failed read
    // leaves the following records readable the same way. atMost > 0: only the payload's first
    // atMost bytes (what a look at its headers needs), read through a buffer of that size, so
    // that looking at many records' heads reads no more of the file than those.
    TDeviceDataResult ReadAt(TDeviceDataFrame& frame, TVideoDataStream* stream, int i, int32_t atMost = 0);
    // The index time of record i; NaN when the input is not open or i is outside the index.
    double TimeAt(int i) const;
    // The payload size entry i gives; -1 when the input is not open or i is outside the index.
    int32_t SizeAt(int i) const;
    // The time the data record of entry i carries itself (the writer puts the same time in
    // the index and in the data); NaN when it cannot be read. The conversion goes by the index
    // alone; this stays for the tests of damaged recordings, which check index and data against
    // each other and should not learn the data file's layout to do so.
    double DataTimeAt(int i);
    // The payload of record i lies inside the data file as it was measured last (at Open or
    // by a read reaching beyond it). Reads nothing but the index.
    bool PayloadInside(int i) const;
    // Whether the data file, as last asked, is long enough to hold any record at all.
    bool DataCanHoldARecord() const;

    AnsiString streamName;
    bool useRecordSizedBuffer = false;
    bool traceSearch = false;

    const AnsiString& BaseName() const { return baseName; }

private:
    TDeviceDataResult ReadRecord(TVideoDataStream* stream, int i, int32_t atMost = 0);
    // Entry i and where its payload lies in the data file; false when the entry is unreadable,
    // its size negative or its position overflows.
    bool PayloadOf(int i, TIndexEntry& entry, int64_t& position, int64_t& end) const;
    void FillFrame(TDeviceDataResult result, TVideoDataStream* stream, int i, TDeviceDataFrame& frame);
    int FindFirstAtOrAfter(const AnsiString& label, TDateTime time);
    void TraceSearch(const AnsiString& label, int probe, TDateTime time);
    // First i in [lo, hi) with Time(i) >= time (or > time when strictly); hi when none. Only
    // for entries in time order. Gallops from lo, so a lookup near the previous one costs a
    // few probes.
    int LowerBound(int lo, int hi, double time, bool strictly);
    // Takes in the next entry when it keeps the leading entries in time order.
    bool GrowOrdered();
    // The first i >= from, in index order, with Time(i) >= time (or > time when strictly);
    // count when none. Searches by halves where the entries are in order, scans where not.
    int FirstReached(int from, double time, bool strictly);
    // The last i <= upTo, in index order, with Time(i) <= time; -1 when none.
    int LastAtOrBefore(int upTo, double time);
    int FindExact(double time);
    int FindNearest(double time);

    std::unique_ptr<TIndexFile> index;
    std::unique_ptr<TCachedFile> data;
    int64_t dataFileSize = 0;   // as last asked; asked again when an entry reaches beyond
    double lastTime = 0.0;
    int current = -1;
    int lastMatch = -1;
    // Entries [0, ordered) are known to be in time order; orderEnds once the next one is not.
    // Learnt as far as the lookups need, so a damaged index costs scans and an intact one
    // searches by halves.
    int ordered = 0;
    bool orderEnds = false;
    // The last forward exact lookup that found nothing: from hintFrom on, every entry before
    // hintEnd is earlier than hintTime.
    int hintFrom = -1;
    int hintEnd = 0;
    double hintTime = 0.0;
    bool isOpen = false;
    AnsiString baseName;
};
