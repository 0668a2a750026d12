#pragma once
// The class library's string: a std::string with the handful of VCL members the system uses.
// Positions in SubString and Pos are 1-based, as in the class library.
#include <cstdarg>
#include <string>
#include <string_view>

class AnsiString : public std::string {
public:
    using std::string::string;
    AnsiString() = default;
    AnsiString(const std::string& s) : std::string(s) {}
    AnsiString(std::string&& s) : std::string(std::move(s)) {}
    AnsiString(std::string_view s) : std::string(s) {}
    AnsiString(const char* s) : std::string(s ? s : "") {}
    explicit AnsiString(int value);

    int Length() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    // Count characters from 1-based index (below 1 counts from 1); parts beyond the end are
    // cut, never an error.
    AnsiString SubString(int index, int count) const;
    // 1-based position of the first occurrence, 0 when absent or when sub is empty.
    int Pos(const AnsiString& sub) const;
    AnsiString UpperCase() const;
    AnsiString LowerCase() const;
    AnsiString Trim() const;
    int ToInt() const;                       // decimal, $hex or 0xhex; EConvertError on a bad number
    int ToIntDef(int defaultValue) const;
    AnsiString& sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    AnsiString& vprintf(const char* format, va_list args);
    static AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

AnsiString operator+(const AnsiString& a, const AnsiString& b);
AnsiString operator+(const AnsiString& a, const char* b);
AnsiString operator+(const char* a, const AnsiString& b);
