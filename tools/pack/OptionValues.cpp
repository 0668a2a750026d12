/*
 * Turns the text of option values into numbers and start times, refusing text with anything left
 * over. ParseStartTime first tries the whole text as a number of days and, where that fails, as a
 * date with an optional time of day. The date reader walks one position through the text, which
 * Digits and Expect move on as they match, and leaves the ranges of month, day and clock to the
 * encoding calls. Either result must then pass RecordDate.
 */
#include "tools/pack/OptionValues.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/vcl/DateTime.h"

namespace Lumo::Pack {
namespace {

// Reads one to `most` decimal digits at `at`; advances `at`.
bool Digits(const std::string& text, size_t& at, size_t most, unsigned& value)
{
    value = 0;
    const size_t from = at;
    for (; at < text.size() && at - from < most && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
    return at > from;
}

bool Expect(const std::string& text, size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

std::optional<double> ParseDateAndTime(const std::string& text)
{
    size_t at = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 4, year) || !Expect(text, at, '-') || !Digits(text, at, 2, month) || !Expect(text, at, '-') ||
        !Digits(text, at, 2, day))
        return std::nullopt;
    double fraction = 0;
    if (at < text.size()) {
        if (text[at] != ' ' && text[at] != 'T')
            return std::nullopt;
        ++at;
        if (!Digits(text, at, 2, hour) || !Expect(text, at, ':') || !Digits(text, at, 2, minute))
            return std::nullopt;
        // Seconds may be absent, but what follows the minutes must be a colon and digits: "12:30"
        // passes, "12:30x" does not.
        if (at < text.size() && (!Expect(text, at, ':') || !Digits(text, at, 2, second)))
            return std::nullopt;
        if (at < text.size()) {
            if (!Expect(text, at, '.') || at >= text.size())
                return std::nullopt;
            // ".25" adds 2 * 0.1 and 5 * 0.01, so 0.25 s, which counts below as 250 ms of a day.
            for (double unit = 0.1; at < text.size(); unit /= 10, ++at) {
                if (!std::isdigit(static_cast<unsigned char>(text[at])))
                    return std::nullopt;
                fraction += unit * (text[at] - '0');
            }
        }
    }
    TDateTime date, clock;
    if (!TryEncodeDate(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                       static_cast<unsigned short>(day), date) ||
        !TryEncodeTime(static_cast<unsigned short>(hour), static_cast<unsigned short>(minute),
                       static_cast<unsigned short>(second), 0, clock))
        return std::nullopt;
    return date.Val + clock.Val + fraction * 1000 / MSecsPerDay;
}

}  // namespace

bool ParseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0;
}

std::optional<double> ParseStartTime(const std::string& text)
{
    double days = 0;
    // "2024-01-01" is no number, as strtod stops at the first hyphen; a bare "2024" is a count of
    // days.
    const std::optional<double> time = ParseNumber(text, days) ? std::optional(days) : ParseDateAndTime(text);
    return time && RecordDate(*time) ? time : std::nullopt;
}

bool RecordDate(double days)
{
    TDateTime first, last;
    TryEncodeDate(1, 1, 1, first);
    TryEncodeDate(9999, 12, 31, last);
    // The bound is the day after the last, left out, so a time late on 31 December 9999 still
    // passes.
    return std::isfinite(days) && days >= first.Val && days < last.Val + 1;
}

}  // namespace Lumo::Pack
