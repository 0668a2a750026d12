#pragma once
// TDateTime: days since 1899-12-30 as a double; the fraction is the time of day.
#include <cstdint>

#include "platform/vcl/AnsiString.h"

class TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr TDateTime(double value) : Val(value) {}
    constexpr operator double() const { return Val; }
    TDateTime& operator+=(double days) { Val += days; return *this; }
    TDateTime& operator-=(double days) { Val -= days; return *this; }

    static TDateTime CurrentDateTime();
    AnsiString FormatString(const AnsiString& format) const;
    void DecodeDate(unsigned short* year, unsigned short* month, unsigned short* day) const;
    void DecodeTime(unsigned short* hour, unsigned short* min, unsigned short* sec, unsigned short* msec) const;

    double Val = 0.0;
};

constexpr double MSecsPerDay = 86400000.0;

TDateTime Now();
TDateTime Date();
// Raise EConvertError for values outside the calendar or the day.
TDateTime EncodeDate(unsigned short year, unsigned short month, unsigned short day);
TDateTime EncodeTime(unsigned short hour, unsigned short min, unsigned short sec, unsigned short msec);
bool TryEncodeDate(unsigned short year, unsigned short month, unsigned short day, TDateTime& result);
bool TryEncodeTime(unsigned short hour, unsigned short min, unsigned short sec, unsigned short msec, TDateTime& result);
void DecodeDate(TDateTime value, unsigned short& year, unsigned short& month, unsigned short& day);
void DecodeTime(TDateTime value, unsigned short& hour, unsigned short& min, unsigned short& sec, unsigned short& msec);
// Day number and millisecond of the day, rounded to the nearest millisecond as the class library does.
void DateTimeToDayAndMs(TDateTime value, int64_t& day, int& msOfDay);
// Format specifiers: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz am/pm,
// "..." or '...' literals; every other character is copied.
AnsiString FormatDateTime(const AnsiString& format, TDateTime value);
// Unix time in seconds to TDateTime (UTC) and back.
TDateTime UnixToDateTime(double seconds);
double DateTimeToUnix(TDateTime value);
