#include "lib/video/PictureOrder.h"

#include <algorithm>
#include <iterator>

void TPictureOrder::Fed(const TRecordTraits& record, TPictureKind kind, bool anchor, std::optional<TShownOrder> shown)
{
    const int64_t at = fedCount++;
    if (std::exchange(damageEnds, false)) {
        damage = {};
        keyLost.clear();
    }
    // The records that wait for an anchor after them are the last ones fed.
    if (anchor)
        for (auto w = waiting.rbegin(); w != waiting.rend() && w->nextAnchor < 0; ++w)
            w->nextAnchor = at;
    if (kind == TPictureKind::Own) {
        waiting.push_back({record, at, std::nullopt});
        waiting.back().traits.slot = slotCount++;
        waiting.back().shown = shown;
        recent.push_back(waiting.back());
        if (recent.size() > RecentRecords)
            recent.pop_front();
    } else if (kind == TPictureKind::SecondField) {
        for (std::deque<Waiting_>* records : {&waiting, &recent})
            if (!records->empty() && records->back().fedAt == at - 1)
                records->back().secondField = record.time;
    }
    fedAnchor = anchor && kind == TPictureKind::Own;
    cameEarlier = false;
    lastFed = record;
    later = record.later;
    fedAny = true;
    draining = false;
}

void TPictureOrder::Overtake(int64_t fedAt, std::optional<TShownOrder> shown)
{
    for (Waiting_& w : waiting) {
        if (w.fedAt < fedAt) {
            ++w.overtaken;
            if (!shown || !w.shown || *w.shown < *shown)
                ++w.overtakenShownAfter;
            w.passed = w.passed || (w.nextAnchor >= 0 && w.nextAnchor <= fedAt);
        }
    }
    for (Waiting_& r : recent)
        if (r.givenUp && r.fedAt < fedAt)
            ++r.passedSince;
    // Given up as the picture that shows its stream passed it comes, not when the caller next
    // asks: pictures drained in a row (as many as the decoder's threads held back) find the
    // same records waiting at every thread count.
    GiveUpStale();
}

void TPictureOrder::GiveUpStale()
{
    // Pictures come in display order: a record that more pictures of later records overtook than
    // its stream reorders gave nothing, and so did one that a picture of a later anchor's run
    // overtook, where the decoder holds one anchor back. Both only fall from the oldest record on.
    // A picture shown before it may come first however many there are, but the order holds
    // the pictures of no more records than it remembers for it.
    const auto stale = [&](const Waiting_& w) {
        return w.overtakenShownAfter > reorder || w.overtaken > static_cast<int>(RecentRecords) || (anchorHeld && w.passed);
    };
    while (!waiting.empty() && stale(waiting.front())) {
        GiveUp(waiting.front());
        waiting.pop_front();
    }
}

void TPictureOrder::GiveUp(const Waiting_& record)
{
    for (Waiting_& r : recent)
        if (r.fedAt == record.fedAt)
            r.givenUp = true;
    // A picture before it took its slot already: its time goes with the earliest slot left.
    if (record.lent && !heldTimes.empty())
        heldTimes.erase(heldTimes.begin());
    // Its picture would have come before the first held picture it went in ahead of: its slot
    // stays, right before that picture.
    for (Held& h : held) {
        if (record.lent)
            break;
        if (h.Leads(record)) {
            ++h.emptyBefore;
            heldTimes.insert({record.traits.time, record.traits.tag, record.traits.slot});
            return;
        }
    }
    damage.cameOut = true;
    damage.At(record.traits.time, record.shown);
}

void TPictureOrder::Refused()
{
    if (!waiting.empty() && waiting.back().fedAt == fedCount - 1) {
        damage.firstRefused = std::min(damage.firstRefused, waiting.back().fedAt);
        damage.At(waiting.back().traits.time, waiting.back().shown);
        waiting.pop_back();
    }
}

void TPictureOrder::Kept()
{
    if (anchorHeld && fedAnchor && cameEarlier && !draining && !waiting.empty() && waiting.back().fedAt == fedCount - 1)
        waiting.back().kept = true;
}

void TPictureOrder::KeyLost()
{
    const auto record = std::find_if(recent.rbegin(), recent.rend(), [&](const Waiting_& r) { return r.fedAt == fedCount - 1; });
    if (record == recent.rend())
        return;
    damage.cameOut = true;
    damage.At(record->traits.time, record->shown);
    if (record->shown)
        keyLost.insert(record->shown->series);
}

void TPictureOrder::Damaged(double time)
{
    damage.cameOut = true;
    damage.flagged = true;
    const auto record = std::find_if(recent.rbegin(), recent.rend(), [&](const Waiting_& r) { return r.Carries(time); });
    damage.At(time, record != recent.rend() ? record->shown : std::nullopt);
}

void TPictureOrder::Dropped(double time)
{
    const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting_& w) { return w.Carries(time); });
    if (it == waiting.end())
        return;
    droppedSlots.push_back({it->traits.time, it->traits.tag, it->traits.slot});
    waiting.erase(it);
}

std::optional<TRecordTraits> TPictureOrder::Came(double time)
{
    const auto carries = [&](const Waiting_& w) { return w.Carries(time); };
    const auto it = std::find_if(waiting.begin(), waiting.end(), carries);
    std::optional<TRecordTraits> traits;
    std::optional<TShownOrder> shown;
    if (it != waiting.end()) {
        traits = it->traits;
        shown = it->shown;
        traits->record = it->fedAt;
        traits->slotLent = it->lent;
        cameEarlier = cameEarlier || it->fedAt < fedCount - 1;
        waiting.erase(it);
    } else if (const auto again = std::find_if(recent.rbegin(), recent.rend(), carries); again != recent.rend()) {
        traits = again->traits;
        traits->record = again->fedAt;
        shown = again->shown;
        traits->ownSlot = false;
        traits->late = reorderBounded && again->givenUp && again->passedSince > 0;
    } else if (lastCame || !waiting.empty()) {
        traits = lastCame ? *lastCame : waiting.front().traits;
        if (!lastCame)
            traits->record = waiting.front().fedAt;
        traits->ownSlot = false;
        traits->late = false;
    } else if (fedAny) {
        traits = lastFed;
        traits->record = fedCount - 1;
        traits->ownSlot = false;
    } else {
        return std::nullopt;
    }
    traits->series = shown ? shown->series : -1;
    Overtake(traits->record, shown);
    if (!traits->late)
        lastCame = traits;
    return traits;
}

void TPictureOrder::Hold(std::unique_ptr<TQelBitmap> picture, const TRecordTraits& traits)
{
    const bool shares = !traits.ownSlot && seriesOpened && droppedSlots.empty();
    if (!shares && !traits.slotLent)
        heldTimes.insert({traits.time, traits.tag, traits.slot});
    held.push_back({std::move(picture), traits, draining ? fedCount : fedCount - 1, !seriesOpened && !dropsNamed,
                    static_cast<int>(droppedSlots.size()), shares,
                    damage.cameOut || (traits.record >= 0 && damage.firstRefused < traits.record)});
    heldTimes.insert(droppedSlots.begin(), droppedSlots.end());
    droppedSlots.clear();
    seriesOpened = true;
    mostHeld = std::max(mostHeld, held.size());
}

void TPictureOrder::Emptied()
{
    // Nothing more goes in before these pictures are out.
    later = std::numeric_limits<double>::infinity();
    for (const Waiting_& w : waiting)
        GiveUp(w);
    waiting.clear();
    recent.clear();
    lastCame.reset();
    // No picture of the series came after its dropped ones: their slots go with them.
    droppedSlots.clear();
    seriesOpened = false;
    damageEnds = true;
}

std::deque<TPictureOrder::Waiting_>::const_iterator TPictureOrder::Lender() const
{
    const Held& front = held.front();
    if (front.sharesSlot || front.emptyBefore > 0)
        return waiting.end();
    const auto slotOf = [](const Waiting_& w) { return Slot {w.traits.time, w.traits.tag, w.traits.slot}; };
    auto lender = waiting.end();
    for (auto w = waiting.begin(); w != waiting.end(); ++w)
        if (w->kept && !w->lent && (lender == waiting.end() || slotOf(*w) < slotOf(*lender)))
            lender = w;
    if (lender != waiting.end() && !heldTimes.empty() && !(slotOf(*lender) < *heldTimes.begin()))
        return waiting.end();
    return lender;
}

bool TPictureOrder::Settled() const
{
    if (held.empty())
        return false;
    // Its time is that of the picture before it, which went out already.
    if (held.front().sharesSlot)
        return true;
    const Held& front = held.front();
    // The picture takes the time after the slots before it; no record to come may be earlier.
    // A record the decoder holds will give its picture: its slot is one to take, no bound (save
    // for a picture after slots that show the one before it, which takes no such slot).
    const bool lends = front.emptyBefore == 0;
    double earliest = later;
    for (const Waiting_& w : waiting) {
        if (front.Leads(w))
            return false;   // its slot may come before the picture
        if (!w.kept || !lends)
            earliest = std::min(earliest, w.traits.time);
    }
    if (const auto lender = Lender(); lender != waiting.end())
        return lender->traits.time <= earliest;
    return std::next(heldTimes.begin(), front.emptyBefore)->time <= earliest;
}

bool TPictureOrder::FrontOutOfPlace() const
{
    const Held& front = held.front();
    if (!reorderBounded || front.sharesSlot || front.opensSeries || front.emptyBefore > 0 || front.traits.slot < 0 ||
        heldTimes.empty())
        return false;
    // The slot it would be shown in: the earliest held, or the last shown where that came later.
    const Slot& earliest = *heldTimes.begin();
    // An undamaged stream gives every picture in its place, however far that lies.
    if (!front.afterDamage && !(damage.earliest < earliest.time))
        return false;
    if (front.traits.series >= 0 && front.traits.series > damage.series)
        return false;
    // A picture coded on a lost key picture, given out before a picture of the series before.
    if (keyLost.count(front.traits.series) > 0 && !damage.flagged) {
        const auto earlier = [&](int64_t series) { return series >= 0 && series < front.traits.series; };
        if (std::any_of(std::next(held.begin()), held.end(), [&](const Held& h) { return earlier(h.traits.series); }))
            return true;
    }
    const int64_t slot = shownAny && earliest.time < lastShown ? std::max(earliest.index, lastSlot) : earliest.index;
    return slot >= 0 && (slot > front.traits.slot + reorder || front.traits.slot > slot + reorder);
}

bool TPictureOrder::Next(std::unique_ptr<TQelBitmap>& picture, double& shownAt, TRecordTraits& traits)
{
    GiveUpStale();
    // A picture out of place is not shown, and its own slot shows the picture before: the
    // pictures around it keep theirs.
    while (Settled() && FrontOutOfPlace()) {
        const int64_t own = held.front().traits.slot;
        const auto mine = std::find_if(heldTimes.begin(), heldTimes.end(), [&](const Slot& s) { return s.index == own; });
        if (mine != heldTimes.end())
            heldTimes.erase(mine);
        spares.push_back(std::move(held.front().picture));
        held.pop_front();
        ++outOfPlace;
    }
    if (!Settled())
        return false;
    traits = held.front().traits;
    emptyBeforeLast = 0;
    if (held.front().sharesSlot) {
        shownAt = lastShown;
        traits.tag = lastTag;
    } else {
        // The slots before the picture show the one before it.
        emptyBeforeLast = held.front().emptyBefore;
        for (int e = 0; e < emptyBeforeLast; ++e)
            heldTimes.erase(heldTimes.begin());
        // The earliest slot: a held picture's, or that of a record whose picture the decoder
        // holds, which then takes the slot this picture leaves.
        Slot earliest;
        if (const auto lender = Lender(); lender != waiting.end()) {
            earliest = {lender->traits.time, lender->traits.tag, lender->traits.slot};
            waiting[static_cast<size_t>(lender - waiting.begin())].lent = true;
        } else {
            earliest = *heldTimes.begin();
            heldTimes.erase(heldTimes.begin());
        }
        // Times never run backwards: a picture that comes after one shown later (a record its
        // decoder was thought to have dropped) is shown at once.
        shownAt = shownAny ? std::max(earliest.time, lastShown) : earliest.time;
        traits.tag = earliest.tag;
        lastSlot = shownAt > earliest.time ? std::max(lastSlot, earliest.index) : earliest.index;
    }
    lastShown = shownAt;
    lastTag = traits.tag;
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
    for (const Slot& s : heldTimes)
        oldest = oldest ? std::min(*oldest, s.tag) : s.tag;
    for (const Slot& s : droppedSlots)
        oldest = oldest ? std::min(*oldest, s.tag) : s.tag;
    // A picture that shares the slot of the one before it is shown with that one's tag, which
    // may have gone out already.
    if (shownAny && std::any_of(held.begin(), held.end(), [](const Held& h) { return h.sharesSlot; }))
        oldest = oldest ? std::min(*oldest, lastTag) : lastTag;
    return oldest;
}
