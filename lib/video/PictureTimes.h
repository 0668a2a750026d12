#pragma once
// The record times waiting inside one decoder. Each record's time goes in with its payload;
// a picture that comes out takes the earliest time still waiting, so pictures delivered in
// display order take their records' times in ascending order, whatever the decoder's delay
// or reordering.
//
// A record that gives no picture once the decoder is under way (damage, a skipped frame) has
// its own time dropped, so it never shifts the pictures after it. Before the first picture a
// decoder holds at most the `maxHeld` latest pictures back; older times belong to records
// that gave nothing and are dropped.
#include <cstddef>
#include <set>

class TPictureTimes {
public:
    explicit TPictureTimes(size_t maxHeld) : maxHeld(maxHeld) {}

    // A record went into the decoder.
    void Fed(double time);
    // The record just fed was refused: the decoder keeps nothing of it.
    void Refused();
    // The record just fed gave no picture.
    void Missed();
    // A picture came out: its time. With nothing waiting (a decoder giving two pictures for
    // one record) the time of the picture before.
    double Taken();
    // The decoder holds nothing any more.
    void Clear();

    bool Waiting() const { return !waiting.empty(); }
    size_t WaitingCount() const { return waiting.size(); }

private:
    void DropLastFed();

    size_t maxHeld;
    std::multiset<double> waiting;
    double lastFed = 0.0;
    bool lastFedWaiting = false;
    double lastTaken = 0.0;
    bool primed = false;   // a picture has come since the decoder was last empty
};
