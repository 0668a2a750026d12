#pragma once
// The time span a recording's own records cover. A record whose time lies outside it has a
// damaged time (one far ahead would otherwise stretch the conversion by hours, one far behind
// put the record before the recording's start).
#include "lib/recording/DeviceDataInput.h"

// From the first to the last record that counts as an end. An end record counts only when its
// payload lies inside the data file, its index time is a number in order with its neighbour's
// (a first record later than the second, or a last record earlier than the one before it, is
// damaged), and the time its data record carries lies as far from its index time as the data
// times of the recording's records generally do (the writer stamps both alike, another
// recorder may stamp the data a fixed moment apart; data times that keep no such distance are
// not looked at); otherwise the span starts or ends at the next record inwards. The records
// beyond the end records are all damaged: a data file cut short leaves any number of them.
// `valid` false when no record counts.
struct TRecordingSpan {
    double first = 0.0;
    double last = 0.0;
    int firstRecord = 0;   // the end records' places in the index
    int lastRecord = -1;
    bool valid = false;
    bool Holds(double time) const { return valid && time >= first && time <= last; }
};

TRecordingSpan SpanOf(TDeviceDataInput& input);
