#include "lib/video/StreamSeam.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace StreamSeam {

namespace {

// How far past the last anchor the next one may lie, in pictures: as far as B pictures reach
// (the picture times' reorder window).
constexpr uint32_t Reach = 8;

// n bits of a picture's header from bit `at` on; nothing where they were not read.
std::optional<uint32_t> Bits(const TPicture& p, int at, int n)
{
    if (n <= 0 || n > 32 || at < 0 || at + n > p.bitCount || at + n > 64)
        return std::nullopt;
    return static_cast<uint32_t>((p.bits << at) >> (64 - n));
}

// Writes value into n bits from bit `at` on; nothing of what does not fit in 64 bits.
void Put(TPicture& p, int at, int n, uint64_t value)
{
    if (n <= 0 || n > 32 || at < 0 || at + n > 64)
        return;
    p.bits |= (value & ((uint64_t {1} << n) - 1)) << (64 - at - n);
    p.bitCount = std::max(p.bitCount, at + n);
}

TVerdict H264(const TSequence& s, const std::vector<TPicture>& tail, const TPicture& first)
{
    if (first.idr || !s.known || s.gapsAllowed || s.log2MaxFrameNum < 4 || s.log2MaxFrameNum > 16)
        return TVerdict::Unknown;
    const auto reference =
        std::find_if(tail.rbegin(), tail.rend(), [](const TPicture& p) { return p.type != 0; });
    if (reference == tail.rend())
        return TVerdict::Unknown;
    const int at = s.separateColourPlanes ? 2 : 0;
    const int width = s.log2MaxFrameNum;
    const std::optional<uint32_t> last = Bits(*reference, at, width);
    const std::optional<uint32_t> next = Bits(first, at, width);
    if (!last || !next)
        return TVerdict::Unknown;
    const uint32_t expected = (*last + 1) & ((1u << width) - 1);
    if (*next == expected)
        return TVerdict::Follows;
    // The second field of a reference field pair carries its first field's number.
    if (!s.frameMbsOnly && *next == *last && Bits(first, at + width, 1).value_or(0) == 1)
        return TVerdict::Follows;
    return TVerdict::Breaks;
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

TPicture H264Picture(uint32_t frameNum, const TSequence& sequence, bool reference, bool idr)
{
    TPicture p;
    p.type = reference ? 1 : 0;
    p.idr = idr;
    Put(p, sequence.separateColourPlanes ? 2 : 0, sequence.log2MaxFrameNum, frameNum);
    return p;
}

TPicture Mpeg4Vop(uint8_t type, int secondsOn, uint32_t increment, const TSequence& sequence)
{
    TPicture p;
    p.type = type;
    int at = 0;
    for (int k = 0; k < secondsOn; ++k)
        Put(p, at++, 1, 1);
    Put(p, at++, 1, 0);
    Put(p, at++, 1, 1);
    Put(p, at, sequence.timeBits, increment);
    at += sequence.timeBits;
    Put(p, at, 1, 1);
    return p;
}

} // namespace StreamSeam
