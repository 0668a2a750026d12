#include "tests/sweep/LayoutGen.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tests/references/Corpus.h"

namespace sweep {

namespace {

constexpr int64_t kHourUs = 3600LL * 1000000;

// The pictures of each kept stream, known without decoding it.
int PicturesOf(const refs::SweepSource& s)
{
    if (s.codec == "h264")
        return 150;
    return s.codec == "mjpeg" ? 60 : 120;
}

// The longest run of B pictures of a kept stream, from its name (b16, bf8, ...): 0 where none.
int BRunOf(const std::string& name)
{
    for (size_t at = name.find("_b"); at != std::string::npos; at = name.find("_b", at + 1)) {
        size_t digits = at + 2;
        if (digits < name.size() && name[digits] == 'f')
            ++digits;
        if (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
            return std::stoi(name.substr(digits));
    }
    return 0;
}

// A magnitude from `low` to `high`, evenly on a log scale: one interval up to hours.
int64_t LogBetween(int64_t low, int64_t high, int fraction /* 0 .. 1000000 */)
{
    const double f = fraction / 1e6;
    return static_cast<int64_t>(std::llround(static_cast<double>(low) * std::pow(static_cast<double>(high) / low, f)));
}

} // namespace

rc::Gen<Layout> Layouts()
{
    return rc::gen::exec([] {
        Layout l;
        const std::vector<refs::SweepSource>& sources = refs::SweepSources();
        const refs::SweepSource& source = sources[static_cast<size_t>(*rc::gen::inRange<int>(0, static_cast<int>(sources.size())))];
        l.source = source.name;
        const int whole = PicturesOf(source);
        l.pictures = whole - *rc::gen::weightedOneOf<int>({{3, rc::gen::just(0)}, {1, rc::gen::inRange(0, whole - 20)}});
        l.stamps = *rc::gen::weightedOneOf<Stamps>({{2, rc::gen::just(Stamps::Stored)}, {1, rc::gen::just(Stamps::Display)}});
        // 25 a second, or anything from 1 to 60 (in thousandths of a picture a second, shrinking
        // towards 25).
        const auto rate = rc::gen::weightedOneOf<int64_t>(
            {{2, rc::gen::just<int64_t>(40000)}, {3, rc::gen::map(rc::gen::inRange<int64_t>(0, 59001), [](int64_t k) {
                 const int64_t mfps = 25000 + (k % 2 ? (k + 1) / 2 : -k / 2);
                 return 1000000000 / std::clamp<int64_t>(mfps, 1000, 60000);
             })}});
        l.intervalUs = *rate;
        const int changes = *rc::gen::weightedOneOf<int>({{4, rc::gen::just(0)}, {1, rc::gen::inRange(1, 3)}});
        for (int k = 0; k < changes; ++k)
            l.rates.push_back({*rc::gen::inRange(1, l.pictures), *rate});
        std::sort(l.rates.begin(), l.rates.end(), [](const RateChange& a, const RateChange& b) { return a.at < b.at; });
        int64_t shortest = l.intervalUs;
        for (const RateChange& r : l.rates)
            shortest = std::min(shortest, r.intervalUs);
        if (l.stamps == Stamps::Stored && *rc::gen::weightedOneOf<bool>({{3, rc::gen::just(false)}, {1, rc::gen::just(true)}})) {
            l.jitterUs = *rc::gen::inRange<int64_t>(1, shortest * 45 / 100 + 1);
            l.jitterSeed = *rc::gen::inRange<uint64_t>(0, 1000);
        }

        // Files: one, cut at pictures anywhere, or of a fixed length; one of them left out.
        switch (*rc::gen::weightedOneOf<int>({{2, rc::gen::just(0)}, {3, rc::gen::just(1)}, {2, rc::gen::just(2)}})) {
        case 1:
            for (int k = *rc::gen::inRange(1, 5); k > 0; --k)
                l.cuts.push_back(*rc::gen::inRange(1, l.pictures));
            std::sort(l.cuts.begin(), l.cuts.end());
            l.cuts.erase(std::unique(l.cuts.begin(), l.cuts.end()), l.cuts.end());
            break;
        case 2: {
            const int length = *rc::gen::inRange(5, std::max(6, l.pictures / 2));
            for (int at = length; at < l.pictures; at += length)
                l.cuts.push_back(at);
            break;
        }
        default: break;
        }
        // Display times: files of at least two runs of B pictures each. Shorter ones hold no
        // anchor of their own, and the files that follow by the clock are not told apart then.
        if (l.stamps == Stamps::Display) {
            const int least = 2 * (BRunOf(l.source) + 1) + 1;
            std::vector<int> kept;
            int from = 0;
            for (const int cut : l.cuts)
                if (cut - from >= least && l.pictures - cut >= least) {
                    kept.push_back(cut);
                    from = cut;
                }
            l.cuts = kept;
        }
        const std::vector<File> files = Files(l);
        // A file of one or two pictures left out leaves no gap the clock shows, and where none of
        // them is a reference picture the stream's numbers do not show it either: the files join.
        // Stamped in display order, a file shorter than a run of B pictures and the next anchor
        // falls inside the places the files around it interleave: the clock cannot show it gone.
        const int leastLeft = l.stamps == Stamps::Stored ? 3 : BRunOf(l.source) + 2;
        std::vector<int> leavable;
        for (size_t f = 0; f < files.size(); ++f)
            if (files[f].count >= std::max(3, leastLeft))
                leavable.push_back(static_cast<int>(f));
        if (files.size() > 1 && !leavable.empty() && *rc::gen::weightedOneOf<bool>({{3, rc::gen::just(false)}, {1, rc::gen::just(true)}}))
            l.leftOut = leavable[static_cast<size_t>(*rc::gen::inRange(0, static_cast<int>(leavable.size())))];

        // The clock: at a cut, or inside a file far enough from its ends.
        const int events = *rc::gen::weightedOneOf<int>({{2, rc::gen::just(0)}, {3, rc::gen::just(1)}, {1, rc::gen::just(2)}});
        for (int k = 0; k < events; ++k) {
            std::vector<int> inside;
            for (const File& f : files)
                for (int at = f.first + 17; at <= f.first + f.count - 9; ++at)
                    inside.push_back(at);
            // Display times set at a cut inside a run of B pictures interleave with the file before
            // in ways the rule does not work out: the clock at cuts is drawn for arrival times.
            const bool atCut = l.stamps == Stamps::Stored && !l.cuts.empty() && (inside.empty() || *rc::gen::arbitrary<bool>());
            if (!atCut && inside.empty())
                break;
            ClockEvent e;
            e.at = atCut ? l.cuts[static_cast<size_t>(*rc::gen::inRange(0, static_cast<int>(l.cuts.size())))]
                         : inside[static_cast<size_t>(*rc::gen::inRange(0, static_cast<int>(inside.size())))];
            if (std::any_of(l.events.begin(), l.events.end(), [&](const ClockEvent& o) { return std::abs(o.at - e.at) < 17; }))
                continue;
            const bool stored = l.stamps == Stamps::Stored;
            const int kind = *rc::gen::weightedOneOf<int>({{4, rc::gen::just(0)},
                                                          {3, rc::gen::just(1)},
                                                          {stored && !atCut ? 1u : 0u, rc::gen::just(2)},
                                                          {stored && !atCut ? 1u : 0u, rc::gen::just(3)}});
            if (kind <= 1) {
                e.kind = kind == 0 ? EventKind::Back : EventKind::Forward;
                // One interval up to 30 hours, the hour of daylight saving among them.
                // Display times step from as far as four runs of B pictures: a shorter step cannot
                // be told from the stream's own reordering.
                const int64_t interval = l.intervalUs;
                const int64_t least = stored ? interval : 4 * (BRunOf(l.source) + 1) * interval;
                e.us = *rc::gen::weightedOneOf<int64_t>(
                    {{6, rc::gen::map(rc::gen::inRange(0, 1000001), [least](int f) { return LogBetween(least, 30 * kHourUs, f); })},
                     {1, rc::gen::just(kHourUs)}});
            } else if (kind == 2) {
                e.kind = EventKind::Repeat;
            } else {
                e.kind = EventKind::NoDate;
                e.length = *rc::gen::inRange(1, 9);
            }
            l.events.push_back(e);
        }
        std::sort(l.events.begin(), l.events.end(), [](const ClockEvent& a, const ClockEvent& b) { return a.at < b.at; });
        return l;
    });
}

} // namespace sweep
