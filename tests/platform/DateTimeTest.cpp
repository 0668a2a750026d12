/*
 * Tests TDateTime as a day count from 1899-12-30 with the time of day in the fraction. Tables run
 * values through decoding and formatting, and stamps through encoding and back. Many rows sit
 * where errors hide: days before the epoch, where the fraction still counts forward, and times
 * within a millisecond of midnight.
 */
#include "platform/vcl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/vcl/Exception.h"

namespace {

// The fields are unsigned short like the outputs of the decode calls, and their order is the one
// the brace lists below rely on.
struct Stamp {
    unsigned short y, mo, d, h, mi, s, ms;
};

struct Case {
    const char* name;
    double value;
    Stamp decoded;
    const char* formatted;   // "yyyy-mm-dd hh:nn:ss.zzz"
};

// A day number and a time of day given in (possibly fractional) milliseconds; the time runs
// forward from the day's start also for days before 1899-12-30, where the value is negative.
double At(double day, double msOfDay)
{
    // For day -1 and 06:00 the fraction is 0.25 and the result is -1.25: the whole part picks the
    // day, and the size of the fraction gives the time. Adding the fraction instead would give
    // -0.75, which is a different day.
    const double fraction = msOfDay / MSecsPerDay;
    return day < 0 ? day - fraction : day + fraction;
}

TEST(DateTime, DecodeAndFormatTable)
{
    // Times round to the nearest millisecond, and a half rounds up. 86399999.6 becomes 86400000, a
    // full day, so the date moves on and the time is zero. Before the epoch the carry still goes
    // forward in time: day -3 becomes -2, which is 1899-12-28, not -4. The leap day's 45296789 ms
    // is 12 h, 34 min, 56 s and 789 ms.
    const Case cases[] = {
        {"epoch", 0.0, {1899, 12, 30, 0, 0, 0, 0}, "1899-12-30 00:00:00.000"},
        {"first of 1900", 2.0, {1900, 1, 1, 0, 0, 0, 0}, "1900-01-01 00:00:00.000"},
        {"millennium noon", 36526.5, {2000, 1, 1, 12, 0, 0, 0}, "2000-01-01 12:00:00.000"},
        {"leap day", 36585.0 + 45296789.0 / MSecsPerDay, {2000, 2, 29, 12, 34, 56, 789}, "2000-02-29 12:34:56.789"},
        {"day before epoch, 06:00", -1.25, {1899, 12, 29, 6, 0, 0, 0}, "1899-12-29 06:00:00.000"},
        {"two days before epoch", -2.0, {1899, 12, 28, 0, 0, 0, 0}, "1899-12-28 00:00:00.000"},
        {"1800 new year", -36522.0, {1800, 1, 1, 0, 0, 0, 0}, "1800-01-01 00:00:00.000"},
        {"last ms of a day", At(36526, 86399999.0), {2000, 1, 1, 23, 59, 59, 999}, "2000-01-01 23:59:59.999"},
        {"half a ms before midnight rounds up", At(36526, 86399999.6), {2000, 1, 2, 0, 0, 0, 0}, "2000-01-02 00:00:00.000"},
        {"at the epoch's end", At(0, 86399999.5), {1899, 12, 31, 0, 0, 0, 0}, "1899-12-31 00:00:00.000"},
        {"just below the half stays", At(36526, 86399999.4), {2000, 1, 1, 23, 59, 59, 999}, "2000-01-01 23:59:59.999"},
        {"before epoch rounds to the next day", At(-1, 86399999.6), {1899, 12, 30, 0, 0, 0, 0}, "1899-12-30 00:00:00.000"},
        {"before epoch rounds forward", At(-3, 86399999.6), {1899, 12, 28, 0, 0, 0, 0}, "1899-12-28 00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned short y, mo, d, h, mi, s, ms;
        // Date and time are decoded by separate calls, so both must apply the same rounding. If
        // only the time carried, a value just before midnight would come out a whole day early.
        DecodeDate(TDateTime(c.value), y, mo, d);
        DecodeTime(TDateTime(c.value), h, mi, s, ms);
        EXPECT_EQ(y, c.decoded.y);
        EXPECT_EQ(mo, c.decoded.mo);
        EXPECT_EQ(d, c.decoded.d);
        EXPECT_EQ(h, c.decoded.h);
        EXPECT_EQ(mi, c.decoded.mi);
        EXPECT_EQ(s, c.decoded.s);
        EXPECT_EQ(ms, c.decoded.ms);
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.value), c.formatted);
    }
}

TEST(DateTime, EncodeRoundTrip)
{
    const Stamp stamps[] = {{1899, 12, 30, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0},     {1899, 12, 29, 23, 59, 59, 999},
                            {2000, 2, 29, 0, 0, 0, 1},   {2026, 12, 12, 13, 5, 7, 42}, {9999, 12, 31, 23, 59, 59, 999}};
    for (const Stamp& st : stamps) {
        SCOPED_TRACE(testing::Message() << st.y << "-" << st.mo << "-" << st.d);
        const double date = EncodeDate(st.y, st.mo, st.d);
        const double time = EncodeTime(st.h, st.mi, st.s, st.ms);
        // Joins the parts by the sign rule of At. For 1899-12-29 23:59:59.999 the date is -1, so
        // the time is subtracted and the value lies just above -2.
        const TDateTime value(date < 0 ? date - time : date + time);
        unsigned short y, mo, d, h, mi, s, ms;
        value.DecodeDate(&y, &mo, &d);
        value.DecodeTime(&h, &mi, &s, &ms);
        EXPECT_EQ(y, st.y);
        EXPECT_EQ(mo, st.mo);
        EXPECT_EQ(d, st.d);
        EXPECT_EQ(h, st.h);
        EXPECT_EQ(mi, st.mi);
        EXPECT_EQ(s, st.s);
        EXPECT_EQ(ms, st.ms);
    }
    // Day 0 is 1899-12-30, so two days later is 1900-01-01.
    EXPECT_EQ(static_cast<double>(EncodeDate(1900, 1, 1)), 2.0);
    EXPECT_EQ(static_cast<double>(EncodeTime(12, 0, 0, 0)), 0.5);
}

TEST(DateTime, EncodeRefusesInvalidValues)
{
    TDateTime r;
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29, r));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, r));
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 does.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, r));
    EXPECT_FALSE(TryEncodeDate(2000, 13, 1, r));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
    EXPECT_FALSE(TryEncodeDate(2000, 4, 31, r));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, r));
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, r));
    // The Try forms report a bad value by returning false; these raise for the same kind of input.
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
}

TEST(DateTime, FormatSpecifiers)
{
    // The month, day, minute, second and millisecond are single digits, so each row shows whether
    // its specifier pads with zeros.
    const TDateTime v = EncodeDate(2007, 3, 4) + EncodeTime(15, 6, 7, 8);   // a Sunday
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"hh:nn:ss.zzz", "15:06:07.008"},
        {"yyyy-mm-dd", "2007-03-04"},
        {"d.m.yy", "4.3.07"},
        {"h:n:s.z", "15:6:7.8"},
        {"hh:mm", "15:06"},          // m after h is the minute
        {"mmm mmmm", "Mar March"},
        {"ddd dddd", "Sun Sunday"},
        {"'at' hh\"h\"", "at 15h"},
        {"h am/pm", "3 pm"},
        {"yyyymmdd_hhnnss", "20070304_150607"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, v), c.expected) << c.format;
    // Day 0 checks the weekday calculation at its origin.
    EXPECT_EQ(FormatDateTime("dddd", EncodeDate(1899, 12, 30)), "Saturday");
}

TEST(DateTime, UnixConversion)
{
    // 25569 days lie between 1899-12-30 and 1970-01-01; the next day is 86400 seconds on.
    EXPECT_EQ(static_cast<double>(UnixToDateTime(0)), 25569.0);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400.0);
}

}  // namespace
