#pragma once
// lumo-pack's option values, read as a user writes them: a value that is no such value is a
// usage error, never taken as another.
#include <optional>
#include <string>

namespace Lumo::Pack {

// A whole number text (strtod's forms); false where anything follows it.
bool ParseNumber(const std::string& text, double& value);

// --start: days since 1899-12-30 (45292.5), or a date and time as ISO 8601 writes them,
// "YYYY-MM-DD", then a space or "T" and "hh:mm", ":ss" and a fraction of a second after it as
// given; nullopt where it is neither, or no record's date (RecordDate).
std::optional<double> ParseStartTime(const std::string& text);

// Whether a time (days since 1899-12-30) is a date a record holds: of the years 1 to 9999.
bool RecordDate(double days);

}  // namespace Lumo::Pack
