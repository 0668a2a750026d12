/*
 * Writes a Layout as its one-line recipe, reads such a line back, and works out the files that the
 * cuts make. Recipe puts the source name first and key=value words after it; ParseRecipe splits at
 * the same marks, hands each event to ParseEvent and gives up at the first word it cannot read.
 * The two must change together, or a printed failure no longer replays. Only the form of the text
 * is checked here: the order and range of cuts, events and the file left out are not.
 */
#include "tests/sweep/Layout.h"

#include <sstream>

namespace sweep {

namespace {

// ParseEvent compares against these same words, so a new kind needs its name in both places.
const char* KindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Back: return "back";
    case EventKind::Forward: return "forward";
    case EventKind::Repeat: return "repeat";
    case EventKind::NoDate: return "nodate";
    }
    return "?";
}

std::vector<std::string> Split(const std::string& text, char by)
{
    // Empty parts are dropped, so doubled spaces and a trailing comma do no harm, and "cuts=" with
    // nothing after it reads as no cuts.
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

bool ToInt64(const std::string& text, int64_t& value)
{
    try {
        // stoll stops quietly at the first character that is no digit, so "12x" would pass as 12;
        // comparing the length used with the whole text refuses it. Empty text and numbers too
        // large throw, and end as false.
        size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool ToInt(const std::string& text, int& value)
{
    int64_t v = 0;
    // The range is tested before the cast, which would otherwise change a number too large for an
    // int; on failure `value` keeps what it had.
    if (!ToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

std::optional<ClockEvent> ParseEvent(const std::string& text)
{
    const size_t at = text.find('@');
    if (at == std::string::npos)
        return std::nullopt;
    const std::string kind = text.substr(0, at);
    const std::string rest = text.substr(at + 1);
    ClockEvent e;
    if (kind == "back" || kind == "forward") {
        e.kind = kind == "back" ? EventKind::Back : EventKind::Forward;
        // "back@60:210000" gives record 60 and 210000 us. The test for the colon comes first,
        // because the substr calls after it need a real position.
        const size_t colon = rest.find(':');
        if (colon == std::string::npos || !ToInt(rest.substr(0, colon), e.at) || !ToInt64(rest.substr(colon + 1), e.us))
            return std::nullopt;
    } else if (kind == "repeat") {
        e.kind = EventKind::Repeat;
        if (!ToInt(rest, e.at))
            return std::nullopt;
    } else if (kind == "nodate") {
        e.kind = EventKind::NoDate;
        // "nodate@40+5" gives records 40 to 44: first record 40, length 5.
        const size_t plus = rest.find('+');
        if (plus == std::string::npos || !ToInt(rest.substr(0, plus), e.at) || !ToInt(rest.substr(plus + 1), e.length))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return e;
}

} // namespace

std::string Recipe(const Layout& l)
{
    std::ostringstream out;
    out << l.source << " n=" << l.pictures << " stamps=" << (l.stamps == Stamps::Stored ? "stored" : "display")
        << " interval=" << l.intervalUs;
    if (!l.rates.empty()) {
        out << " rates=";
        for (size_t k = 0; k < l.rates.size(); ++k)
            out << (k ? "," : "") << l.rates[k].at << ":" << l.rates[k].intervalUs;
    }
    if (l.jitterUs > 0)
        out << " jitter=" << l.jitterUs << "/" << l.jitterSeed;
    if (!l.cuts.empty()) {
        out << " cuts=";
        for (size_t k = 0; k < l.cuts.size(); ++k)
            out << (k ? "," : "") << l.cuts[k];
    }
    if (l.leftOut >= 0)
        out << " left=" << l.leftOut;
    if (!l.events.empty()) {
        out << " events=";
        for (size_t k = 0; k < l.events.size(); ++k) {
            const ClockEvent& e = l.events[k];
            out << (k ? "," : "") << KindName(e.kind) << "@" << e.at;
            if (e.kind == EventKind::Back || e.kind == EventKind::Forward)
                out << ":" << e.us;
            else if (e.kind == EventKind::NoDate)
                out << "+" << e.length;
        }
    }
    return out.str();
}

std::optional<Layout> ParseRecipe(const std::string& text)
{
    const std::vector<std::string> words = Split(text, ' ');
    if (words.empty())
        return std::nullopt;
    // A key left out keeps the default of Layout, so "name n=20" is stored order at 40000 us in
    // one file. Keys may come in any order; a list key given twice adds to its list, a single
    // value given twice keeps the last.
    Layout l;
    l.source = words[0];
    for (size_t k = 1; k < words.size(); ++k) {
        const size_t eq = words[k].find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const std::string key = words[k].substr(0, eq);
        const std::string value = words[k].substr(eq + 1);
        if (key == "n") {
            if (!ToInt(value, l.pictures))
                return std::nullopt;
        } else if (key == "stamps") {
            if (value != "stored" && value != "display")
                return std::nullopt;
            l.stamps = value == "stored" ? Stamps::Stored : Stamps::Display;
        } else if (key == "interval") {
            if (!ToInt64(value, l.intervalUs))
                return std::nullopt;
        } else if (key == "rates") {
            for (const std::string& r : Split(value, ',')) {
                const size_t colon = r.find(':');
                RateChange c;
                if (colon == std::string::npos || !ToInt(r.substr(0, colon), c.at) || !ToInt64(r.substr(colon + 1), c.intervalUs))
                    return std::nullopt;
                l.rates.push_back(c);
            }
        } else if (key == "jitter") {
            const size_t slash = value.find('/');
            int64_t seed = 0;
            if (slash == std::string::npos || !ToInt64(value.substr(0, slash), l.jitterUs) || !ToInt64(value.substr(slash + 1), seed))
                return std::nullopt;
            l.jitterSeed = static_cast<uint64_t>(seed);
        } else if (key == "cuts") {
            for (const std::string& c : Split(value, ',')) {
                int cut = 0;
                if (!ToInt(c, cut))
                    return std::nullopt;
                l.cuts.push_back(cut);
            }
        } else if (key == "left") {
            if (!ToInt(value, l.leftOut))
                return std::nullopt;
        } else if (key == "events") {
            for (const std::string& e : Split(value, ',')) {
                const std::optional<ClockEvent> event = ParseEvent(e);
                if (!event)
                    return std::nullopt;
                l.events.push_back(*event);
            }
        } else {
            // An unknown key fails the whole recipe, so that a misspelt one does not replay some
            // other layout.
            return std::nullopt;
        }
    }
    return l;
}

std::vector<File> Files(const Layout& l)
{
    // There is one file more than there are cuts: 150 pictures cut at 60 and 90 give {0, 60}, {60,
    // 30} and {90, 60}. The counts are positive only while the cuts ascend inside (0, pictures).
    // The file left out is still listed, so that indexes here match leftOut.
    std::vector<File> files;
    int first = 0;
    for (const int cut : l.cuts) {
        files.push_back({first, cut - first});
        first = cut;
    }
    files.push_back({first, l.pictures - first});
    return files;
}

} // namespace sweep
