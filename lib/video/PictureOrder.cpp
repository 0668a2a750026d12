#include "lib/video/PictureOrder.h"

#include <algorithm>

void TPictureOrder::Fed(const TRecordTraits& record)
{
    waiting.push_back({record, fedCount++});
    lastFed = record;
    fedAny = true;
}

void TPictureOrder::GiveUpStale()
{
    // A decoder never keeps a record while this many later ones go in: it gave nothing.
    while (!waiting.empty() && fedCount - 1 - waiting.front().fedAt > patience)
        waiting.pop_front();
}

void TPictureOrder::Refused()
{
    if (!waiting.empty() && waiting.back().fedAt == fedCount - 1)
        waiting.pop_back();
}

std::optional<TRecordTraits> TPictureOrder::Came(double time)
{
    const auto it = std::find_if(waiting.begin(), waiting.end(),
                                 [&](const Waiting_& w) { return w.traits.time == time; });
    if (it == waiting.end())
        return std::nullopt;
    const TRecordTraits traits = it->traits;
    waiting.erase(it);
    return traits;
}

void TPictureOrder::Hold(std::unique_ptr<TQelBitmap> picture, const TRecordTraits& traits)
{
    heldTimes.insert({traits.time, traits.tag});
    held.push_back({std::move(picture), traits});
}

void TPictureOrder::Emptied() { waiting.clear(); }

bool TPictureOrder::Settled() const
{
    if (held.empty())
        return false;
    if (waiting.empty())
        return true;
    double earliestWaiting = waiting.front().traits.time;
    for (const Waiting_& w : waiting)
        earliestWaiting = std::min(earliestWaiting, w.traits.time);
    return heldTimes.begin()->first <= earliestWaiting;
}

bool TPictureOrder::Next(std::unique_ptr<TQelBitmap>& picture, double& shownAt, TRecordTraits& traits)
{
    GiveUpStale();
    if (!Settled())
        return false;
    const auto earliest = heldTimes.begin();
    // Times never run backwards: a picture that comes after one shown later (a record its
    // decoder was thought to have dropped) is shown at once.
    shownAt = shownAny ? std::max(earliest->first, lastShown) : earliest->first;
    traits = held.front().traits;
    traits.tag = earliest->second;
    heldTimes.erase(earliest);
    lastShown = shownAt;
    shownAny = true;
    if (picture)
        spares.push_back(std::move(picture));
    picture = std::move(held.front().picture);
    held.pop_front();
    return true;
}

std::unique_ptr<TQelBitmap> TPictureOrder::Spare()
{
    if (spares.empty())
        return std::make_unique<TQelBitmap>(true);
    std::unique_ptr<TQelBitmap> b = std::move(spares.back());
    spares.pop_back();
    return b;
}

void TPictureOrder::GiveBack(std::unique_ptr<TQelBitmap> bitmap)
{
    if (bitmap)
        spares.push_back(std::move(bitmap));
}

std::optional<int> TPictureOrder::OldestTag() const
{
    std::optional<int> oldest;
    for (const Waiting_& w : waiting)
        oldest = oldest ? std::min(*oldest, w.traits.tag) : w.traits.tag;
    for (const Held& h : held)
        oldest = oldest ? std::min(*oldest, h.traits.tag) : h.traits.tag;
    return oldest;
}
