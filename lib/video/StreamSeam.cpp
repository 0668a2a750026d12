#include "lib/video/StreamSeam.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "lib/recording/PictureTimes.h"

namespace StreamSeam {

namespace {

// How far past the last anchor the next one may lie, in pictures: as far as B pictures reach.
constexpr uint32_t Reach = PictureTimes::ReorderWindow;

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

TVerdict Mpeg2(const std::vector<TPicture>& tail, const TPicture& first)
{
    if (first.group)
        return TVerdict::Unknown;   // a new group numbers afresh
    size_t from = 0;
    for (size_t k = 0; k < tail.size(); ++k)
        if (tail[k].group)
            from = k;
    if (from >= tail.size())
        return TVerdict::Unknown;
    uint32_t highest = 0;
    std::optional<uint32_t> lastAnchor, anchorBefore;
    for (size_t k = from; k < tail.size(); ++k) {
        if (tail[k].number == first.number)
            return TVerdict::Breaks;   // a number the group already gave
        highest = std::max(highest, tail[k].number);
        if (tail[k].type == 1 || tail[k].type == 2) {
            anchorBefore = lastAnchor;
            lastAnchor = tail[k].number;
        }
    }
    const uint32_t n = first.number;
    if (first.type == 1 || first.type == 2)
        return n > highest && n <= highest + Reach ? TVerdict::Follows : TVerdict::Breaks;
    if (first.type == 3) {
        if (!lastAnchor)
            return TVerdict::Unknown;
        const uint32_t floor = anchorBefore ? *anchorBefore : (*lastAnchor > Reach ? *lastAnchor - Reach : 0);
        return n < *lastAnchor && (n > floor || (!anchorBefore && n == floor)) ? TVerdict::Follows : TVerdict::Breaks;
    }
    return TVerdict::Unknown;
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

TVerdict Mpeg4(const TSequence& s, const std::vector<TPicture>& tail, const TPicture& first)
{
    if (!s.known || s.timeResolution <= 0 || s.timeBits <= 0 || first.group)
        return TVerdict::Unknown;
    // Times in increments, counted from the second of the tail's first anchor; a group of
    // VOPs starts the count again. An anchor's seconds count on from the last anchor's, a B
    // VOP's from the anchor's before it.
    const int64_t second = s.timeResolution;
    bool anchored = false;
    int64_t base = 0, baseBefore = 0;
    int anchors = 0;   // since the count started: the last and the one before it are known
    int64_t lastAnchor = 0, anchorBefore = 0;
    std::vector<int64_t> times;
    const auto isB = [](const TPicture& p) { return p.type == 2; };
    for (const TPicture& p : tail) {
        if (p.group) {
            anchored = false;
            anchors = 0;
            times.clear();
        }
        const std::optional<VopTime> t = ReadVopTime(p, s);
        if (!t)
            return TVerdict::Unknown;
        if (isB(p)) {
            if (anchored)
                times.push_back((baseBefore + t->seconds) * second + t->increment);
            continue;
        }
        baseBefore = anchored ? base : -t->seconds;
        base = anchored ? base + t->seconds : 0;
        anchored = true;
        ++anchors;
        anchorBefore = lastAnchor;
        lastAnchor = base * second + t->increment;
        times.push_back(lastAnchor);
    }
    const std::optional<VopTime> t = ReadVopTime(first, s);
    if (anchors == 0 || !t)
        return TVerdict::Unknown;
    const int64_t latest = *std::max_element(times.begin(), times.end());
    int64_t interval = 0;   // the shortest between two of the tail's times
    for (size_t j = 0; j < times.size(); ++j)
        for (size_t k = 0; k < times.size(); ++k)
            if (times[k] > times[j] && (interval == 0 || times[k] - times[j] < interval))
                interval = times[k] - times[j];
    if (interval == 0)
        return TVerdict::Unknown;
    const int64_t reach = static_cast<int64_t>(Reach) * interval;
    const int64_t next = ((isB(first) ? baseBefore : base) + t->seconds) * second + t->increment;
    if (std::find(times.begin(), times.end(), next) != times.end())
        return TVerdict::Breaks;   // a time the stream already gave
    if (!isB(first))
        return next > latest && next <= lastAnchor + reach ? TVerdict::Follows : TVerdict::Breaks;
    const int64_t floor = anchors > 1 ? anchorBefore : lastAnchor - reach;
    return next < lastAnchor && next > floor ? TVerdict::Follows : TVerdict::Breaks;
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
    case TCodec::Mpeg2: return Mpeg2(a.tail.pictures, first);
    case TCodec::Mpeg4: return Mpeg4(s, a.tail.pictures, first);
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

bool WideNumbers(const TSequence& s)
{
    return H264Numbered(s) && std::max(s.log2MaxFrameNum, s.pocType == 0 ? s.log2MaxPocLsb : 0) >= StrongBits;
}

bool KeyPhased(const TSequence& s)
{
    return H264Numbered(s) && s.pocType != 0 && s.log2MaxFrameNum < FieldBits;
}

} // namespace StreamSeam
