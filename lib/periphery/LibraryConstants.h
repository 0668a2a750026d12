#pragma once
// Texts and time spans the library's units define.
#include "platform/vcl/AnsiString.h"

extern const AnsiString SoftwareVersionText;   // "The software version is <b>"
extern const AnsiString VersionOne;            // "1.0"
extern const AnsiString VersionTwo;            // "2.0"
extern const AnsiString LineBreak;             // CR LF
extern const AnsiString MissedText;            // "MISSED"
extern const AnsiString UnknownText;           // "UNKNOWN"

// Spans of TDateTime (days).
constexpr double OneDay = 1.0;
constexpr double OneHour = OneDay / 24;
constexpr double OneMinute = OneHour / 60;
constexpr double OneSecond = OneMinute / 60;
constexpr double OneMillisecond = OneSecond / 1000;
constexpr double TenSeconds = 10 * OneSecond;
constexpr double SixHours = 6 * OneHour;
constexpr double FiveSeconds = 5 * OneSecond;
