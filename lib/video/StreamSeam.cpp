#include "lib/video/StreamSeam.h"

#include <algorithm>
#include <cstdint>
#include <optional>


namespace StreamSeam {

namespace {

// n bits of a picture's header from bit `at` on; nothing where they were not read.
std::optional<uint32_t> Bits(const TPicture& p, int at, int n)
{
    if (n <= 0 || n > 32 || at < 0 || at + n > p.bitCount || at + n > 64)
        return std::nullopt;
    return static_cast<uint32_t>((p.bits << at) >> (64 - n));
}

bool H264Numbered(const TSequence& s)
{
    return s.known && !s.gapsAllowed && s.log2MaxFrameNum >= 4 && s.log2MaxFrameNum <= 16;
}

// What an H.264 slice header says of its picture's place, as far as it was read.
struct SliceNumbers {
    uint32_t frameNum = 0;
    bool field = false;
    std::optional<uint32_t> pocLsb;   // where the sequence counts pictures in order
};

std::optional<SliceNumbers> ReadSlice(const TPicture& p, const TSequence& s)
{
    int at = s.separateColourPlanes ? 2 : 0;
    const std::optional<uint32_t> frameNum = Bits(p, at, s.log2MaxFrameNum);
    if (!frameNum)
        return std::nullopt;
    SliceNumbers n;
    n.frameNum = *frameNum;
    at += s.log2MaxFrameNum;
    if (!s.frameMbsOnly) {
        const std::optional<uint32_t> field = Bits(p, at, 1);
        if (!field)
            return n;
        n.field = *field == 1;
        at += n.field ? 2 : 1;
    }
    if (p.idr) {   // idr_pic_id, ue(v)
        int zeros = 0;
        while (zeros < 32 && Bits(p, at + zeros, 1) == 0u)
            ++zeros;
        at += 2 * zeros + 1;
    }
    if (s.pocType == 0 && s.log2MaxPocLsb >= 4 && s.log2MaxPocLsb <= 16)
        n.pocLsb = Bits(p, at, s.log2MaxPocLsb);
    return n;
}

TVerdict H264(const TSequence& s, const std::vector<TPicture>& tail, const TPicture& first)
{
    if (first.idr || !H264Numbered(s))
        return TVerdict::Unknown;
    const auto reference =
        std::find_if(tail.rbegin(), tail.rend(), [](const TPicture& p) { return p.type != 0; });
    if (reference == tail.rend())
        return TVerdict::Unknown;
    const std::optional<SliceNumbers> last = ReadSlice(*reference, s);
    const std::optional<SliceNumbers> next = ReadSlice(first, s);
    if (!last || !next)
        return TVerdict::Unknown;
    const uint32_t expected = (last->frameNum + 1) & ((1u << s.log2MaxFrameNum) - 1);
    if (next->frameNum == expected)
        return TVerdict::Follows;
    // The second field of a reference field pair carries its first field's number.
    if (next->frameNum == last->frameNum && next->field)
        return TVerdict::Follows;
    return TVerdict::Breaks;
}

// Picture order counts (type 0) from their lsb, as a decoder derives them: each against the
// last reference picture's, an IDR picture counting afresh from 0.
class PocCounter {
public:
    explicit PocCounter(int log2MaxLsb) : max(int64_t {1} << log2MaxLsb) {}

    int64_t Next(uint32_t lsb, bool reference, bool idr)
    {
        if (idr || !started) {
            prevMsb = 0;
            prevLsb = idr ? 0 : lsb;
            started = true;
        }
        int64_t msb = prevMsb;
        const int64_t l = lsb;
        if (l < prevLsb && prevLsb - l >= max / 2)
            msb += max;
        else if (l > prevLsb && l - prevLsb > max / 2)
            msb -= max;
        if (reference) {
            prevMsb = msb;
            prevLsb = l;
        }
        return msb + l;
    }

private:
    int64_t max;
    int64_t prevMsb = 0, prevLsb = 0;
    bool started = false;
};

// Whether b's first picture takes a place in display order that a's last ones leave next: one
// of the places left below the latest (B pictures of the last anchor still to come), or, where
// none is left, one after the latest within the longest step the latest took. Where it does,
// the order count's step between neighbours in display order.
// The places are judged from the tail's last IDR picture on, which counts afresh; the steps are
// learnt from the whole tail, each stretch between IDR pictures counted on its own: a cut soon
// after an IDR picture leaves too few pictures after it to show them.
std::optional<int64_t> PocFollows(const TSequence& s, const std::vector<TPicture>& tail, const TPicture& first)
{
    if (s.pocType != 0 || s.log2MaxPocLsb < 4 || s.log2MaxPocLsb > 16)
        return std::nullopt;
    int64_t step = 0;   // between neighbours in display order
    int64_t latest = 0, belowLatest = 0, longest = 0;
    int raises = 0;
    std::vector<int64_t> sorted;   // the last stretch's counts, in display order
    PocCounter counter(s.log2MaxPocLsb);
    for (auto from = tail.begin(); from != tail.end();) {
        const auto to = std::find_if(from + 1, tail.end(), [](const TPicture& p) { return p.idr; });
        counter = PocCounter(s.log2MaxPocLsb);
        sorted.clear();
        latest = belowLatest = 0;
        for (auto it = from; it != to; ++it) {
            const std::optional<SliceNumbers> n = ReadSlice(*it, s);
            if (!n || n->field || !n->pocLsb)
                return std::nullopt;
            const int64_t poc = counter.Next(*n->pocLsb, it->type != 0, it->idr);
            if (sorted.empty() || poc > latest) {
                if (!sorted.empty()) {
                    longest = std::max(longest, poc - latest);
                    belowLatest = latest;
                    ++raises;
                }
                latest = poc;
            }
            sorted.push_back(poc);
        }
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (size_t k = 1; k < sorted.size(); ++k)
            step = step == 0 ? sorted[k] - sorted[k - 1] : std::min(step, sorted[k] - sorted[k - 1]);
        from = to;
    }
    const std::optional<SliceNumbers> n = ReadSlice(first, s);
    if (raises < 2 || !n || n->field || !n->pocLsb)
        return std::nullopt;
    const int64_t next = counter.Next(*n->pocLsb, first.type != 0, false);
    if (step <= 0 || std::binary_search(sorted.begin(), sorted.end(), next))
        return std::nullopt;
    bool left = false;   // a place left below the latest
    for (int64_t v = latest - step; v > belowLatest && !left; v -= step)
        left = !std::binary_search(sorted.begin(), sorted.end(), v);
    const bool follows = left ? next > belowLatest && next < latest && (latest - next) % step == 0
                              : next > latest && next - latest <= longest && (next - latest) % step == 0;
    return follows ? std::optional<int64_t>(step) : std::nullopt;
}

// The bits of pictures before the numbers can come round: a gap of N pictures gives b the
// same numbers only where N steps of the order count, and the reference pictures among them,
// each come round in full. frame_num steps once a reference picture, at most once a picture.
int PeriodBits(const TSequence& s, int64_t pocStep)
{
    if (s.pocType != 0)
        return s.log2MaxFrameNum;
    int twos = 0;   // the order count comes round after 2^(lsb bits - twos) steps
    while (pocStep > 0 && pocStep % 2 == 0 && twos < s.log2MaxPocLsb) {
        pocStep /= 2;
        ++twos;
    }
    return std::max(s.log2MaxFrameNum, s.log2MaxPocLsb - twos);
}

// A picture of an MPEG-2 or MPEG-4 stream by its place in display order: its temporal reference,
// or its VOP's time in increments.
struct TPlaced {
    bool anchor = false;
    int64_t place = 0;
};

// The places a stream's pictures took, walked in stored order. No picture predicts from a B
// picture, so each run of them comes after the anchor it is shown before, in the order shown:
// it fills the places between the last two anchors from the lower up, and the next anchor
// comes once it has. Where the stream took its places at one spacing, the next picture's place
// is known: a B picture takes the place right above the last one shown below the last anchor,
// an anchor the place whose run of B pictures follows it (its first one lies right above the
// last anchor), within LongestBRun + 1 places of it.
class TDisplayOrder {
public:
    // unit: the spacing of places where the coding fixes it (MPEG-2's numbers count every
    // picture), 0 where the stream shows it (the shortest step between two of its places).
    explicit TDisplayOrder(int64_t unit) : fixedUnit(unit) {}

    // MPEG-2's group of pictures numbers afresh from 0: as after an anchor at -1.
    void StartGroup()
    {
        Restart();
        Take({true, -1});
    }

    // A group of VOPs: its time base starts afresh. How the places stepped before stays known.
    void Restart()
    {
        const int64_t shortest = Unit(), longest = Longest(lastB ? lastB : before);
        *this = TDisplayOrder(fixedUnit);
        shortestBefore = shortest;
        longestBefore = longest;
    }

    void Take(const TPlaced& p)
    {
        given.insert(std::upper_bound(given.begin(), given.end(), p.place), p.place);
        if (p.anchor) {
            if (!from)
                from = p.place;
            before = last;
            last = p.place;
            lastB.reset();
        } else if (last) {
            lastB = p.place;
        }
    }

    // Whether the run of B pictures below the last anchor has taken all its places.
    bool Complete() const
    {
        const std::optional<int64_t> below = lastB ? lastB : before;
        return !last || !below || *last - *below <= std::max(Unit(), Longest(below));
    }

    TVerdict Judge(const TPlaced& p) const
    {
        if (!last)
            return TVerdict::Unknown;
        if (std::binary_search(given.begin(), given.end(), p.place))
            return TVerdict::Breaks;   // a place already taken
        const int64_t unit = Unit();
        if (unit <= 0)
            return TVerdict::Unknown;
        // How far the run below the last anchor has come; where the stream's places step
        // unevenly (a camera's VOP times), the longest step it took counts as one.
        const std::optional<int64_t> below = lastB ? lastB : before;
        const int64_t step = std::max(unit, Longest(below));
        const int64_t reach = (LongestBRun + 1) * unit;
        if (!p.anchor) {
            if (p.place >= *last)
                return TVerdict::Breaks;
            const bool next = below ? p.place > *below && p.place - *below <= step : p.place > *last - reach;
            return next ? TVerdict::Follows : TVerdict::Breaks;
        }
        if (p.place <= given.back() || !Complete())
            return TVerdict::Breaks;   // B pictures still to come below the last anchor
        return p.place - *last <= reach ? TVerdict::Follows : TVerdict::Breaks;
    }

private:
    int64_t Unit() const
    {
        if (fixedUnit > 0)
            return fixedUnit;
        int64_t shortest = shortestBefore;
        for (size_t k = 1; k < given.size(); ++k)
            if (given[k] > given[k - 1] && (shortest == 0 || given[k] - given[k - 1] < shortest))
                shortest = given[k] - given[k - 1];
        return shortest;
    }

    // The longest step between neighbouring places from the first anchor walked up to `to`:
    // all of them were taken.
    int64_t Longest(const std::optional<int64_t>& to) const
    {
        int64_t longest = longestBefore;
        if (!from || !to)
            return longest;
        const auto first = std::lower_bound(given.begin(), given.end(), *from);
        for (auto it = first; it != given.end() && it + 1 != given.end() && *(it + 1) <= *to; ++it)
            longest = std::max(longest, *(it + 1) - *it);
        return longest;
    }

    int64_t fixedUnit;
    std::vector<int64_t> given;    // every place taken, in ascending order
    std::optional<int64_t> from;   // the first anchor walked
    std::optional<int64_t> last, before;
    std::optional<int64_t> lastB;  // the last B picture after `last`
    int64_t shortestBefore = 0, longestBefore = 0;   // before the last restart
};

// b's first pictures judged one after the other as the places a's last ones leave, up to a
// new group (which numbers afresh). `place` gives a picture's place, nullopt where it cannot be
// read; it is called once for each picture, in stored order.
template <class Place>
TVerdict Walk(TDisplayOrder& order, const std::vector<TPicture>& head, Place place)
{
    TVerdict verdict = TVerdict::Unknown;
    for (const TPicture& p : head) {
        // A new group starts with an anchor: the run below the last anchor has come whole.
        if (p.group)
            return verdict == TVerdict::Follows && !order.Complete() ? TVerdict::Breaks : verdict;
        const std::optional<TPlaced> placed = place(p);
        const TVerdict v = placed ? order.Judge(*placed) : TVerdict::Unknown;
        if (v == TVerdict::Breaks)
            return v;
        if (v == TVerdict::Unknown)
            break;
        verdict = v;
        order.Take(*placed);
    }
    return verdict;
}

std::optional<TPlaced> Mpeg2Placed(const TPicture& p)
{
    if (p.type < 1 || p.type > 3)
        return std::nullopt;   // a D picture (MPEG-1), or damage
    return TPlaced {Anchor(TCodec::Mpeg2, p), p.number};
}

TVerdict Mpeg2(const std::vector<TPicture>& tail, const std::vector<TPicture>& head)
{
    TDisplayOrder order(1);
    for (const TPicture& p : tail) {
        if (p.group)
            order.StartGroup();
        const std::optional<TPlaced> placed = Mpeg2Placed(p);
        if (!placed)
            return TVerdict::Unknown;
        order.Take(*placed);
    }
    return Walk(order, head, Mpeg2Placed);
}

TVerdict H263(const std::vector<TPicture>& tail, const TPicture& first)
{
    if (tail.size() < 2)
        return TVerdict::Unknown;
    uint32_t largest = 0;
    for (size_t k = 1; k < tail.size(); ++k) {
        const uint32_t step = (tail[k].number - tail[k - 1].number) & 0xFF;
        if (step == 0 || step > 0x80)
            return TVerdict::Unknown;   // reordered or repeated: TR does not count on
        largest = std::max(largest, step);
    }
    const uint32_t step = (first.number - tail.back().number) & 0xFF;
    // An encoder may skip a picture or two.
    return step >= 1 && step <= 2 * largest ? TVerdict::Follows : TVerdict::Breaks;
}

// An MPEG-4 VOP's time: whole seconds on from the time base it counts from, and the increment.
struct VopTime {
    int seconds = 0;
    uint32_t increment = 0;
};

std::optional<VopTime> ReadVopTime(const TPicture& p, const TSequence& s)
{
    VopTime t;
    int at = 0;
    while (Bits(p, at, 1).value_or(0) == 1) {
        ++t.seconds;
        ++at;
    }
    if (Bits(p, at, 1) != 0u || Bits(p, at + 1, 1) != 1u)   // the end of the seconds, a marker
        return std::nullopt;
    const std::optional<uint32_t> increment = Bits(p, at + 2, s.timeBits);
    if (!increment || *increment >= static_cast<uint32_t>(s.timeResolution) || Bits(p, at + 2 + s.timeBits, 1) != 1u)
        return std::nullopt;
    t.increment = *increment;
    return t;
}

// VOP times in increments, counted from the second of the first anchor: an anchor's seconds
// count on from the last anchor's, a B VOP's from the one's before it (the anchor shown before
// it). A group of VOPs starts the count again.
class TVopClock {
public:
    explicit TVopClock(const TSequence& s) : s(s) {}

    void Restart() { anchored = false; }

    // The VOP's place; nullopt where its header cannot be read. A B VOP before any anchor has
    // no place: `placed` false.
    std::optional<TPlaced> Place(const TPicture& p, bool& placed)
    {
        const std::optional<VopTime> t = ReadVopTime(p, s);
        placed = t && (p.type != 2 || anchored);
        if (!t)
            return std::nullopt;
        const int64_t second = s.timeResolution;
        if (p.type == 2)
            return TPlaced {false, (baseBefore + t->seconds) * second + t->increment};
        baseBefore = anchored ? base : -t->seconds;
        base = anchored ? base + t->seconds : 0;
        anchored = true;
        return TPlaced {true, base * second + t->increment};
    }

private:
    const TSequence& s;
    bool anchored = false;
    int64_t base = 0, baseBefore = 0;
};

TVerdict Mpeg4(const TSequence& s, const std::vector<TPicture>& tail, const std::vector<TPicture>& head)
{
    if (!s.known || s.timeResolution <= 0 || s.timeBits <= 0)
        return TVerdict::Unknown;
    TVopClock clock(s);
    TDisplayOrder order(0);
    for (const TPicture& p : tail) {
        if (p.group) {
            clock.Restart();
            order.Restart();
        }
        bool placed = false;
        const std::optional<TPlaced> t = clock.Place(p, placed);
        if (!t)
            return TVerdict::Unknown;
        if (placed)
            order.Take(*t);
    }
    return Walk(order, head, [&](const TPicture& p) {
        bool placed = false;
        return clock.Place(p, placed);
    });
}

// Whether b's first picture lies where a's key pictures put the next: a's pictures from its last
// key picture on and b's before its first make up the distance between key pictures, the one
// the ends show. A distance shorter than a round of frame_num would tell less than frame_num.
bool KeyPhaseFits(const TSequence& s, const TEnd& tail, const TEnd& head)
{
    const int distance = tail.keyDistance > 0 ? tail.keyDistance : head.keyDistance;
    if (distance < (1 << s.log2MaxFrameNum) || (head.keyDistance > 0 && head.keyDistance != distance))
        return false;
    return tail.toKey > 0 && head.toKey > 0 && tail.toKey + head.toKey == distance;
}

// The sequence header b's first picture is read with: the one in force where a ends; b carries
// one only if it starts with it.
const TSequence& SequenceAt(const TEnds& a, const TEnds& b, const TSequence& inForce)
{
    return a.tail.sequence.known ? a.tail.sequence : b.head.sequence.known ? b.head.sequence : inForce;
}

} // namespace

TVerdict Seam(const TEnds& a, const TEnds& b, const TSequence& inForce)
{
    if (a.codec != b.codec || a.tail.pictures.empty() || b.head.pictures.empty())
        return TVerdict::Unknown;
    const TSequence& s = SequenceAt(a, b, inForce);
    const TPicture& first = b.head.pictures.front();
    switch (a.codec) {
    case TCodec::H264: return H264(s, a.tail.pictures, first);
    case TCodec::Mpeg2: return Mpeg2(a.tail.pictures, b.head.pictures);
    case TCodec::Mpeg4: return Mpeg4(s, a.tail.pictures, b.head.pictures);
    case TCodec::H263: return H263(a.tail.pictures, first);
    case TCodec::None: break;
    }
    return TVerdict::Unknown;
}

TContinuation GoesOn(const TEnds& a, const TEnds& b, const TSequence& inForce)
{
    if (a.codec != TCodec::H264 || Seam(a, b, inForce) != TVerdict::Follows)
        return TContinuation::None;
    const TSequence& s = SequenceAt(a, b, inForce);
    const TPicture& first = b.head.pictures.front();
    int periodBits = 0;
    if (s.pocType != 0) {
        if (ReadSlice(first, s).value_or(SliceNumbers {}).field)
            return TContinuation::None;
        if (KeyPhased(s))
            return KeyPhaseFits(s, a.tail, b.head) ? TContinuation::Numbered : TContinuation::None;
        periodBits = PeriodBits(s, 0);
    } else {
        const std::optional<int64_t> step = PocFollows(s, a.tail.pictures, first);
        if (s.log2MaxFrameNum + s.log2MaxPocLsb < FieldBits || !step)
            return TContinuation::None;
        periodBits = PeriodBits(s, *step);
    }
    // Each file read at both ends as far as its key pictures, and no IDR picture there.
    const auto counted = [](const TEnds& e) {
        return e.head.keyRead && e.tail.keyRead && !e.head.restart && !e.tail.restart;
    };
    return counted(a) && counted(b) && periodBits >= StrongBits ? TContinuation::Proven : TContinuation::Numbered;
}

bool Anchor(TCodec codec, const TPicture& p)
{
    return codec == TCodec::Mpeg2 ? p.type == 1 || p.type == 2 : codec == TCodec::Mpeg4 && p.type != 2;
}

bool WideNumbers(const TSequence& s)
{
    return H264Numbered(s) && std::max(s.log2MaxFrameNum, s.pocType == 0 ? s.log2MaxPocLsb : 0) >= StrongBits;
}

bool KeyPhased(const TSequence& s)
{
    return H264Numbered(s) && s.pocType != 0 && s.log2MaxFrameNum < FieldBits;
}

} // namespace StreamSeam
