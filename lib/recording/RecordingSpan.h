#pragma once
// The time span a recording's own records cover. A record whose time lies outside it has a
// damaged time (one far ahead would otherwise stretch the conversion by hours, one far behind
// put the record before the recording's start).
#include "lib/recording/DeviceDataInput.h"

// From the first to the last record of the recording's bulk: its readable records in time
// order. A record joins the bulk when its time is not earlier than the bulk's so far and at
// least half of the next three records (those not earlier than the bulk) are not earlier
// than it (where only one has a say, a record later than it by less than the lone gap below
// leaves the later one out), so a record whose time is out of order with the rest is left out
// wherever it stands, next to an end included, and its neighbours stay. One or two records at
// an end that
// a gap of more than ten minutes and more than a thousand times the recording's spacing (the
// median step between neighbours) separates from a larger rest are damaged too: no recording
// has such a gap before its last picture or after its first. An end record also counts only
// when the time its data record carries lies as far from its index time as the data times of
// the recording's records generally do (the writer stamps both alike, another recorder may
// stamp the data a fixed moment apart; data times that keep no such distance are not looked
// at); otherwise the span starts or ends at the next record of the bulk inwards. The records
// beyond the end records are all damaged: a data file cut short leaves any number of them.
// Inside the span, the records left out of the bulk may still have times the span holds;
// ContinuesBulk tells them apart.
// `valid` false when no record counts.
struct TRecordingSpan {
    double first = 0.0;
    double last = 0.0;
    int firstRecord = 0;   // the end records' places in the index
    int lastRecord = -1;
    bool valid = false;
    double loneGap = 0.0;   // days: a gap longer than this leaves an end record lone
    bool Holds(double time) const { return valid && time >= first && time <= last; }
};

TRecordingSpan SpanOf(TDeviceDataInput& input);

// Whether record i continues the bulk of its recording after records up to the time `reached`
// (-infinity before the first): the rule by which SpanOf chose the bulk, asked of one record.
// Records fed while it holds, each passing its own time on as `reached`, come in ascending
// time order.
bool ContinuesBulk(TDeviceDataInput& input, const TRecordingSpan& span, int i, double reached);
