#include "lib/video/PictureTimes.h"

void TPictureTimes::Fed(double time)
{
    waiting.insert(time);
    lastFed = time;
    lastFedWaiting = true;
}

void TPictureTimes::DropLastFed()
{
    if (!lastFedWaiting)
        return;
    lastFedWaiting = false;
    const auto it = waiting.find(lastFed);
    if (it != waiting.end())
        waiting.erase(it);
}

void TPictureTimes::Refused() { DropLastFed(); }

void TPictureTimes::Missed()
{
    // Under way, a decoder gives one picture per record: this record gave none. Before that
    // it may be filling its delay, but holds no more than the maxHeld latest pictures.
    if (primed) {
        DropLastFed();
        return;
    }
    while (waiting.size() > maxHeld)
        waiting.erase(waiting.begin());
}

double TPictureTimes::Taken()
{
    if (!primed) {
        // The decoder holds at most maxHeld pictures besides this one: older times are of
        // records that gave nothing.
        while (waiting.size() > maxHeld + 1)
            waiting.erase(waiting.begin());
        primed = true;
    }
    lastFedWaiting = false;   // the time just fed may be the one taken
    if (waiting.empty())
        return lastTaken;
    lastTaken = *waiting.begin();
    waiting.erase(waiting.begin());
    return lastTaken;
}

void TPictureTimes::Clear()
{
    waiting.clear();
    lastFedWaiting = false;
    primed = false;
}
