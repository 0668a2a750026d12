/*
 * Converts between day-count values, calendar fields, Unix seconds and formatted text. Encoding
 * checks the fields and turns them into a day number or a fraction of a day. Decoding goes through
 * DateTimeToDayAndMs, which does the rounding once, so date, time and weekday agree even when a
 * value rounds up to midnight. FormatDateTime decodes its value first and then walks the format
 * string from left to right. Nothing here keeps state between calls.
 */
#include "platform/vcl/DateTime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/vcl/Exception.h"

namespace {

// Added or subtracted wherever a day number passes between the two epochs; day 0 is 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;   // 1970-01-01 as a day number

// Proleptic Gregorian calendar day count relative to 1970-01-01 (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and shifts no later month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. For 1970-01-01 the shifted year is 1969, era 4, year
    // of era 369 and this is 306, so the sum 584388 + 135080 - 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, again with years that start in March.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to get the floor; the
    // remainder then stays within 0..146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next
    // year: 135080 becomes 134991 and gives year 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March here, so 0..9 become March to December and 10..11 January and February,
    // which belong to the next calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March", "April", "May", "June",
                                   "July", "August", "September", "October", "November", "December"};
// Indexed by the weekday that FormatDateTime computes, so Sunday must stay first.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

void DateTimeToDayAndMs(TDateTime value, int64_t& day, int& msOfDay)
{
    // The integral part is the day, the fraction's magnitude the time (also for days before 1899-12-30).
    const double v = value.Val;
    // Values that are not finite or are too large are reported as day 0 at midnight, which keeps
    // the integer conversions below in range.
    if (!std::isfinite(v) || std::fabs(v) > 1e9) {
        day = 0;
        msOfDay = 0;
        return;
    }
    day = static_cast<int64_t>(std::trunc(v));
    // -1.25 gives day -1 and 0.25 of a day, 21600000 ms: 06:00 on 1899-12-29, not 18:00 on the day
    // before.
    int64_t ms = std::llround(std::fabs(v - static_cast<double>(day)) * MSecsPerDay);
    // Rounding up to 24:00 is the start of the next calendar day, which is day + 1 also for
    // negative day numbers (day -1 is 1899-12-29, its next day is day 0).
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    msOfDay = static_cast<int>(ms);
}

// 43200 seconds is half a day, so the result is 25569.5, noon on 1970-01-01.
TDateTime UnixToDateTime(double seconds) { return TDateTime(seconds / 86400.0 + kUnixEpochDay); }
double DateTimeToUnix(TDateTime value) { return (value.Val - kUnixEpochDay) * 86400.0; }

TDateTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local {};
    localtime_r(&secs, &local);
    // Adding the zone's offset to the Unix seconds makes the result local wall-clock time,
    // although UnixToDateTime itself applies no zone. The milliseconds are put back as a fraction.
    const double localSeconds = static_cast<double>(secs + local.tm_gmtoff) + static_cast<double>(ms % 1000) / 1000.0;
    return UnixToDateTime(localSeconds);
}

// Dropping the fraction leaves local midnight of the current day.
TDateTime Date() { return TDateTime(std::trunc(Now().Val)); }

TDateTime TDateTime::CurrentDateTime() { return Now(); }

bool TryEncodeDate(unsigned short year, unsigned short month, unsigned short day, TDateTime& result)
{
    static const unsigned short kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    // February gains a day in leap years: 29 is accepted for 2000 but not for 1900. When a check
    // fails, result keeps its old value.
    const unsigned maxDay = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > maxDay)
        return false;
    result = TDateTime(static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDay));
    return true;
}

bool TryEncodeTime(unsigned short hour, unsigned short min, unsigned short sec, unsigned short msec, TDateTime& result)
{
    if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000)
        return false;
    // The milliseconds since midnight as a fraction of a day, below 1: 06:00 is 21600000 /
    // 86400000 = 0.25. The date part is 0, so it can be added to a date from EncodeDate.
    result = TDateTime((((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay);
    return true;
}

TDateTime EncodeDate(unsigned short year, unsigned short month, unsigned short day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(unsigned short hour, unsigned short min, unsigned short sec, unsigned short msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        throw EConvertError("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime value, unsigned short& year, unsigned short& month, unsigned short& day)
{
    int64_t d;
    int ms;
    DateTimeToDayAndMs(value, d, ms);
    int64_t y;
    unsigned m, dd;
    // Uses the rounded day, so a time within half a millisecond of midnight already yields the
    // next date, matching the 00:00 that DecodeTime returns.
    CivilFromDays(d - kUnixEpochDay, y, m, dd);
    // Such a year does not fit the output type, so all three fields become 0; FormatDateTime
    // relies on month 0 to recognise this.
    if (y < 0 || y > 65535) {
        year = 0;
        month = 0;
        day = 0;
        return;
    }
    year = static_cast<unsigned short>(y);
    month = static_cast<unsigned short>(m);
    day = static_cast<unsigned short>(dd);
}

void DecodeTime(TDateTime value, unsigned short& hour, unsigned short& min, unsigned short& sec, unsigned short& msec)
{
    int64_t d;
    int ms;
    DateTimeToDayAndMs(value, d, ms);
    // Each field is divided out of the same count: 3723004 ms gives 1 h, 2 min, 3 s and 4 ms.
    hour = static_cast<unsigned short>(ms / 3600000);
    min = static_cast<unsigned short>(ms / 60000 % 60);
    sec = static_cast<unsigned short>(ms / 1000 % 60);
    msec = static_cast<unsigned short>(ms % 1000);
}

void TDateTime::DecodeDate(unsigned short* year, unsigned short* month, unsigned short* day) const
{
    ::DecodeDate(*this, *year, *month, *day);
}

void TDateTime::DecodeTime(unsigned short* hour, unsigned short* min, unsigned short* sec, unsigned short* msec) const
{
    ::DecodeTime(*this, *hour, *min, *sec, *msec);
}

AnsiString TDateTime::FormatString(const AnsiString& format) const { return FormatDateTime(format, *this); }

AnsiString FormatDateTime(const AnsiString& format, TDateTime value)
{
    unsigned short y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    int64_t dayNumber;
    int msOfDay;
    DateTimeToDayAndMs(value, dayNumber, msOfDay);
    // The second modulo keeps the index within 0..6 for days before the epoch, where % yields
    // negative remainders: day 0 gives 6, a Saturday.
    const int weekDay = static_cast<int>(((dayNumber - 1) % 7 + 7) % 7);   // day 1 (1899-12-31) was a Sunday

    const std::string& f = format;
    AnsiString out;
    // Looked up before the loop, because an hour usually stands before the marker that switches it
    // to the 12-hour clock.
    bool usesAmPm = f.find("am/pm") != std::string::npos || f.find("AM/PM") != std::string::npos;
    // Length of the run of one letter from i, in either case; c must be lower case.
    auto run = [&](size_t i, char c) {
        size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
            ++n;
        return n;
    };
    // Tells minutes from months for the letter m: in "hh:mm" it means minutes, in "yyyy-mm" the
    // month.
    bool lastWasHour = false;
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"' || c == '\'') {
            // A literal ends at the same kind of quote that opened it, so the other kind can stand
            // inside; without a closing quote it takes the rest of the format.
            const size_t end = f.find(c, i + 1);
            out += f.substr(i + 1, (end == std::string::npos ? f.size() : end) - i - 1);
            i = end == std::string::npos ? f.size() : end + 1;
            continue;
        }
        // Tested before the single letters, or the m in the marker would be taken for a month.
        if (f.compare(i, 5, "am/pm") == 0 || f.compare(i, 5, "AM/PM") == 0) {
            const bool upper = c == 'A';
            out += h < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
            i += 5;
            continue;
        }
        size_t n = 1;
        switch (lc) {
        case 'y':
            n = run(i, 'y');
            out += n <= 2 ? AnsiString::Format("%02d", y % 100) : AnsiString::Format("%04d", y);
            break;
        case 'm':
            n = run(i, 'm');
            if (lastWasHour && n <= 2) {
                out += n == 1 ? AnsiString::Format("%d", mi) : AnsiString::Format("%02d", mi);
            } else if (n >= 4) {
                // Month 0 stands for a date that could not be decoded; it prints nothing instead
                // of indexing before the table.
                out += mo >= 1 ? kLongMonths[mo - 1] : "";
            } else if (n == 3) {
                out += mo >= 1 ? kShortMonths[mo - 1] : "";
            } else {
                out += n == 1 ? AnsiString::Format("%d", mo) : AnsiString::Format("%02d", mo);
            }
            break;
        case 'd':
            n = run(i, 'd');
            if (n >= 4)
                out += kLongDays[weekDay];
            else if (n == 3)
                out += kShortDays[weekDay];
            else
                out += n == 1 ? AnsiString::Format("%d", d) : AnsiString::Format("%02d", d);
            break;
        case 'h': {
            n = run(i, 'h');
            int hh = h;
            if (usesAmPm)
                hh = h % 12 == 0 ? 12 : h % 12;
            out += n == 1 ? AnsiString::Format("%d", hh) : AnsiString::Format("%02d", hh);
            break;
        }
        case 'n':
            n = run(i, 'n');
            out += n == 1 ? AnsiString::Format("%d", mi) : AnsiString::Format("%02d", mi);
            break;
        case 's':
            n = run(i, 's');
            out += n == 1 ? AnsiString::Format("%d", s) : AnsiString::Format("%02d", s);
            break;
        case 'z':
            n = run(i, 'z');
            out += n >= 3 ? AnsiString::Format("%03d", ms) : AnsiString::Format("%d", ms);
            break;
        default:
            out += c;
            break;
        }
        // Colons and blanks keep the hour in mind, so "h: mm" still means minutes. Other
        // characters handled by the switch clear it, and so does an m that used it, so a second m
        // group is a month again.
        if (lc == 'h')
            lastWasHour = true;
        else if (lc != ':' && lc != ' ' && !(lc == 'm' && lastWasHour))
            lastWasHour = false;
        else if (lc == 'm')
            lastWasHour = false;
        // Skips the whole run of a specifier, or the one character just copied.
        i += n;
    }
    return out;
}
