#include "tools/pack/StreamTiming.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "tools/pack/BitReader.h"
#include "tools/pack/Mpeg4Clock.h"

namespace Lumo::Pack {
namespace {

using Bytes = std::vector<uint8_t>;

// Where the unit behind the k-th start code ends: at the next start code, or the end.
size_t UnitEnd(const Bytes& d, const std::vector<size_t>& at, size_t k)
{
    return k + 1 < at.size() ? at[k + 1] : d.size();
}

// The value byte after the k-th start code; 0x100 past the end.
unsigned CodeAt(const Bytes& d, const std::vector<size_t>& at, size_t k)
{
    return at[k] + 3 < d.size() ? d[at[k] + 3] : 0x100;
}

// The bits of the unit after its start code's value byte (the next start code may begin at
// that byte already).
TBits UnitBits(const Bytes& d, const std::vector<size_t>& at, size_t k)
{
    const size_t from = std::min(at[k] + 4, d.size());
    return TBits(d.data() + from, std::max(from, UnitEnd(d, at, k)) - from);
}

bool HighProfile(uint32_t profile)
{
    for (const uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == p)
            return true;
    return false;
}

// A sequence parameter set's timing: a frame lasts two ticks of its clock.
std::optional<double> H264Interval(const Bytes& sps)
{
    TBits bits(sps);
    const uint32_t profile = bits.Get(8);
    bits.Skip(16);   // constraint flags, level
    UnsignedGolomb(bits);
    if (HighProfile(profile)) {
        const uint32_t chroma = UnsignedGolomb(bits);
        if (chroma == 3)
            bits.Skip(1);
        UnsignedGolomb(bits);   // bit depths
        UnsignedGolomb(bits);
        bits.Skip(1);
        if (bits.Get(1)) {   // scaling matrices
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                if (!bits.Get(1))
                    continue;
                int64_t last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) {
                    if (next != 0)
                        next = ((last + SignedGolomb(bits)) % 256 + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    UnsignedGolomb(bits);   // log2_max_frame_num_minus4
    const uint32_t pocType = UnsignedGolomb(bits);
    if (pocType == 0) {
        UnsignedGolomb(bits);
    } else if (pocType == 1) {
        bits.Skip(1);
        SignedGolomb(bits);
        SignedGolomb(bits);
        const uint32_t cycle = UnsignedGolomb(bits);
        if (cycle > 255)
            return std::nullopt;
        for (uint32_t i = 0; i < cycle; ++i)
            SignedGolomb(bits);
    }
    UnsignedGolomb(bits);   // max_num_ref_frames
    bits.Skip(1);
    UnsignedGolomb(bits);   // size in macroblocks
    UnsignedGolomb(bits);
    if (!bits.Get(1))   // frame_mbs_only_flag
        bits.Skip(1);
    bits.Skip(1);
    if (bits.Get(1))   // cropping
        for (int i = 0; i < 4; ++i)
            UnsignedGolomb(bits);
    if (!bits.Get(1))   // no VUI
        return std::nullopt;
    if (bits.Get(1) && bits.Get(8) == 255)   // aspect ratio
        bits.Skip(32);
    if (bits.Get(1))   // overscan
        bits.Skip(1);
    if (bits.Get(1)) {   // video signal type
        bits.Skip(4);
        if (bits.Get(1))
            bits.Skip(24);
    }
    if (bits.Get(1)) {   // chroma location
        UnsignedGolomb(bits);
        UnsignedGolomb(bits);
    }
    if (!bits.Get(1) || bits.Past())
        return std::nullopt;
    const uint32_t ticks = bits.Get(32);
    const uint32_t scale = bits.Get(32);
    if (ticks == 0 || scale == 0 || bits.Past())
        return std::nullopt;
    return 2000.0 * ticks / scale;
}

std::optional<double> H264Timing(const Bytes& d)
{
    const auto at = StartCodes(d);
    for (size_t k = 0; k < at.size(); ++k) {
        if ((CodeAt(d, at, k) & 0x19F) == 7)
            return H264Interval(Payload(d, at[k] + 4, UnitEnd(d, at, k), 1024));
    }
    return std::nullopt;
}

// A layer's clock, and its fixed step where it has one; the VOPs' times otherwise: the
// greatest step that divides every distance between them (B-VOPs come out of display order).
std::optional<double> Mpeg4Timing(const Bytes& d)
{
    const auto at = StartCodes(d);
    TMpeg4Clock clock;
    std::vector<int64_t> times;
    for (size_t k = 0; k < at.size() && times.size() < 64; ++k) {
        const unsigned code = CodeAt(d, at, k);
        if (code > 0xFF)
            break;
        const size_t from = at[k] + 4;
        const bool hadLayer = clock.TicksPerSecond() != 0;
        const std::optional<TVop> vop =
            clock.Unit(static_cast<uint8_t>(code), std::span(d.data() + from, std::max(from, UnitEnd(d, at, k)) - from));
        if (!hadLayer && clock.FixedStep() != 0)
            return 1000.0 * clock.FixedStep() / clock.TicksPerSecond();
        if (vop && !vop->placeholder)
            times.push_back(vop->ticks);
    }
    int64_t step = 0;
    for (size_t i = 1; i < times.size(); ++i)
        step = std::gcd(step, std::llabs(times[i] - times[i - 1]));
    return step ? std::optional(1000.0 * static_cast<double>(step) / clock.TicksPerSecond()) : std::nullopt;
}

// The sequence header's frame rate, and its extension's factor.
std::optional<double> Mpeg2Timing(const Bytes& d)
{
    static const double kRates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    const auto at = StartCodes(d);
    double rate = 0;
    for (size_t k = 0; k < at.size(); ++k) {
        const unsigned code = CodeAt(d, at, k);
        TBits bits = UnitBits(d, at, k);
        if (code == 0xB3 && rate == 0) {
            bits.Skip(28);
            const uint32_t code = bits.Get(4);
            if (code == 0 || code > 8)
                return std::nullopt;
            rate = kRates[code];
        } else if (code == 0xB5 && rate != 0) {
            if (bits.Get(4) == 1) {   // the sequence extension
                bits.Skip(37);
                const uint32_t n = bits.Get(2), m = bits.Get(5);
                rate = rate * (n + 1) / (m + 1);
            }
            break;
        } else if (rate != 0) {
            break;   // MPEG-1: no extension
        }
    }
    return rate ? std::optional(1000.0 / rate) : std::nullopt;
}

// The rates a camera's stream is usually at, the commonest first.
constexpr double kUsualRates[] = {25, 30, 30000.0 / 1001, 24, 24000.0 / 1001, 50, 60, 60000.0 / 1001,
                                  15, 20, 12.5, 10, 5, 1};

// A picture's temporal reference counts the ticks of its picture clock: 30000/1001 a second, or
// (H.263+) a clock of its own, 1,800,000 / (1000 or 1001 x divisor) a second, whose references
// have two bits more. An encoder rounds a picture's time to a tick: references that step evenly
// give the step; others give the usual rate every picture's reference agrees with (to within a
// tick), or else their average over the stream, which keeps its last picture to within a tick.
std::optional<double> H263Timing(const Bytes& d)
{
    double tickMs = 1001.0 / 30;
    bool customClock = false;
    std::vector<int64_t> ticks;   // each picture's reference, counted on from the first
    uint32_t before = 0;
    for (size_t at = 0; at + 3 <= d.size(); ++at) {
        if (!(d[at] == 0 && d[at + 1] == 0 && (d[at + 2] & 0xFC) == 0x80))
            continue;
        TBits bits(d.data() + at, d.size() - at);
        bits.Skip(22);
        uint32_t reference = bits.Get(8);
        bits.Skip(5);
        if (bits.Get(3) == 7) {   // the extended picture type
            const uint32_t update = bits.Get(3);
            uint32_t format = 0;
            if (update == 1) {
                format = bits.Get(3);
                customClock = bits.Get(1);
                bits.Skip(14);
            }
            bits.Skip(9);
            if (bits.Get(1))   // continuous presence multipoint: the sub-bitstream indicator
                bits.Skip(2);
            if (update == 1) {
                if (format == 6 && bits.Get(4) == 15)   // a custom picture format, an extended ratio
                    bits.Skip(19 + 16);
                else if (format == 6)
                    bits.Skip(19);
                if (customClock) {
                    const uint32_t conversion = bits.Get(1), divisor = bits.Get(7);
                    if (divisor == 0)
                        return std::nullopt;
                    tickMs = (conversion ? 1001.0 : 1000.0) * divisor / 1800;
                }
            }
            if (customClock)
                reference |= bits.Get(2) << 8;
        }
        if (bits.Past())
            break;
        const uint32_t modulus = customClock ? 1024 : 256;
        ticks.push_back(ticks.empty() ? 0 : ticks.back() + (reference + modulus - before) % modulus);
        before = reference;
        at += 2;
    }
    if (ticks.size() < 2 || ticks.back() == 0)
        return std::nullopt;
    const int64_t step = ticks[1];
    bool even = step > 0;
    for (size_t k = 2; k < ticks.size() && even; ++k)
        even = ticks[k] - ticks[k - 1] == step;
    if (even)
        return tickMs * static_cast<double>(step);
    for (const double rate : kUsualRates) {
        const double stepTicks = 1000 / rate / tickMs;
        bool agrees = true;
        for (size_t k = 1; k < ticks.size() && agrees; ++k)
            agrees = std::abs(static_cast<double>(ticks[k]) - stepTicks * static_cast<double>(k)) < 1;
        if (agrees)
            return 1000 / rate;
    }
    return tickMs * static_cast<double>(ticks.back()) / static_cast<double>(ticks.size() - 1);
}

// Pictures a second at that step, to four digits.
std::string PicturesASecond(double stepMs)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.4g", 1000.0 / stepMs);
    return rate;
}

// Milliseconds for people, to three digits ("0.0111", "66.7").
std::string MsWords(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", ms);
    return text;
}

}  // namespace

std::string StepText(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", ms);
    return text;
}

std::string RateWords(double stepMs)
{
    const std::string rate = PicturesASecond(stepMs);
    return rate + (rate == "1" ? " picture" : " pictures") + " a second";
}

std::string TimedWords(std::vector<double> timesMs)
{
    // Where the clock starts again (a time more than a second and 16 intervals below the one
    // before; a B picture's stamp lies a few intervals below its anchor's), the rate is that of
    // each run of the clock.
    const auto intervalsOf = [](std::vector<double> run) {
        std::sort(run.begin(), run.end());
        std::vector<double> intervals;
        for (size_t k = 1; k < run.size(); ++k)
            if (run[k] > run[k - 1])
                intervals.push_back(run[k] - run[k - 1]);
        return intervals;
    };
    std::vector<double> all = intervalsOf(timesMs);
    if (all.empty())
        return {};
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
    const double restartBelow = std::max(1000.0, 16 * all[all.size() / 2]);
    std::vector<double> intervals;
    double span = 0;
    int restarts = 0;
    for (size_t from = 0, k = 1; k <= timesMs.size(); ++k) {
        if (k < timesMs.size() && timesMs[k] >= timesMs[k - 1] - restartBelow)
            continue;
        restarts += k < timesMs.size();
        const std::vector<double> run(timesMs.begin() + static_cast<std::ptrdiff_t>(from),
                                      timesMs.begin() + static_cast<std::ptrdiff_t>(k));
        const std::vector<double> some = intervalsOf(run);
        for (const double interval : some)
            span += interval;
        intervals.insert(intervals.end(), some.begin(), some.end());
        from = k;
    }
    if (intervals.empty())
        return {};
    const std::string restarted = restarts == 0 ? ""
                                  : restarts == 1 ? ", its clock starting again once"
                                                  : ", its clock starting again " + std::to_string(restarts) + " times";
    const auto [shortest, longest] = std::minmax_element(intervals.begin(), intervals.end());
    const double mean = span / static_cast<double>(intervals.size());
    const double tolerance = std::max(1.0, 0.02 * mean) + 1e-9;
    const bool even = (*longest - mean <= tolerance && mean - *shortest <= tolerance) ||
                      PicturesASecond(*longest) == PicturesASecond(*shortest);
    if (even)
        return std::abs(mean - 40) < 1e-6 && restarts == 0 ? std::string() : "at " + RateWords(mean) + restarted;
    // Pictures nearer than a camera's (4 ms: two of one packet, a stamp repeated with a
    // fraction): the times apart say it, where a rate would not read.
    if (*shortest < 4)
        return "with its pictures " + MsWords(*shortest) + " to " + MsWords(*longest) + " ms apart" + restarted;
    return "at " + PicturesASecond(*longest) + " to " + RateWords(*shortest) + restarted;
}

std::optional<double> PictureIntervalMs(TCodec codec, const Bytes& data)
{
    std::optional<double> ms;
    if (codec == TCodec::H264)
        ms = H264Timing(data);
    else if (codec == TCodec::Mpeg4)
        ms = Mpeg4Timing(data);
    else if (codec == TCodec::Mpeg2)
        ms = Mpeg2Timing(data);
    else if (codec == TCodec::H263)
        ms = H263Timing(data);
    if (ms && (*ms < 4 || *ms > 10000))
        return std::nullopt;
    return ms;
}

}  // namespace Lumo::Pack
