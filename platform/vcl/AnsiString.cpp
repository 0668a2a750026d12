/*
 * Implements the string's conversions between 1-based positions and std::string's 0-based ones,
 * its number parsing and its printf-style formatting. Substring, case and trim calls build new
 * strings, while sprintf and vprintf replace the contents of the string they are called on. All
 * formatting ends in vprintf, including the error text ToInt throws, and ToIntDef is ToInt with
 * that exception turned into a default.
 */
#include "platform/vcl/AnsiString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/vcl/Exception.h"

AnsiString::AnsiString(int value) : std::string(std::to_string(value)) {}

AnsiString AnsiString::SubString(int index, int count) const
{
    // An index below 1 counts from the first character, as the class library's Copy does.
    if (index < 1)
        index = 1;
    if (count <= 0 || index > Length())
        return {};
    // substr cuts a count that runs past the end, so "abcd" with index 3 and count 10 gives "cd".
    return AnsiString(substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

int AnsiString::Pos(const AnsiString& sub) const
{
    if (sub.empty())
        return 0;
    const size_t at = find(sub);
    return at == npos ? 0 : static_cast<int>(at) + 1;
}

AnsiString AnsiString::UpperCase() const
{
    AnsiString r(*this);
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // above 127 would be as plain char.
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return r;
}

AnsiString AnsiString::LowerCase() const
{
    AnsiString r(*this);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// Strips control characters such as tabs and line breaks as well as blanks; a string of nothing
// else becomes empty.
AnsiString AnsiString::Trim() const
{
    size_t b = 0, e = size();
    while (b < e && static_cast<unsigned char>((*this)[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>((*this)[e - 1]) <= ' ') --e;
    return AnsiString(substr(b, e - b));
}

int AnsiString::ToInt() const
{
    const AnsiString t = Trim();
    // Decimal, or hexadecimal with a '$' or "0x" prefix after an optional sign.
    size_t at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == '-' || t[at] == '+'))
        negative = t[at++] == '-';
    int base = 10;
    if (at < t.size() && t[at] == '$') {
        // The prefix is skipped here, and strtoll gets the base explicitly and starts at the first
        // digit.
        base = 16;
        ++at;
    } else if (t.size() - at > 2 && t[at] == '0' && (t[at + 1] == 'x' || t[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    const auto fail = [this] { return EConvertError(Format("'%s' is not a valid integer value", c_str())); };
    // strtoll would accept a second sign or blanks after the prefix; only digits may follow.
    if (at >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[at])))
        throw fail();
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str() + at, &end, base);
    // Any leftover character fails the whole number: "12a" stops at 'a', and a bare "0x" is read
    // as decimal 0 and stops at 'x'.
    if (*end != '\0' || errno == ERANGE)
        throw fail();
    // Hexadecimal spans the 32 bits, as "$FFFFFFFF" is -1 in the class library.
    if (base == 16 && !negative && v > INT_MAX && v <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<uint32_t>(v));
    // v is never negative here, so negating it cannot overflow; "-2147483648" passes the range
    // check, "2147483648" does not.
    const long long signedValue = negative ? -v : v;
    if (signedValue < INT_MIN || signedValue > INT_MAX)
        throw fail();
    return static_cast<int>(signedValue);
}

int AnsiString::ToIntDef(int defaultValue) const
{
    try {
        return ToInt();
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

AnsiString& AnsiString::vprintf(const char* format, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and args stays fresh for
    // the real pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        clear();
        return *this;
    }
    // One extra byte for the terminator, cut off again below. Formatting into a separate buffer
    // lets an argument point into this very string.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), format, args);
    buf.resize(static_cast<size_t>(n));
    assign(buf);
    return *this;
}

AnsiString& AnsiString::sprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    return *this;
}

AnsiString AnsiString::Format(const char* format, ...)
{
    AnsiString r;
    va_list args;
    va_start(args, format);
    r.vprintf(format, args);
    va_end(args);
    return r;
}

AnsiString operator+(const AnsiString& a, const AnsiString& b)
{
    AnsiString r(a);
    r.append(b);
    return r;
}

AnsiString operator+(const AnsiString& a, const char* b)
{
    AnsiString r(a);
    // A null b counts as an empty string.
    r.append(b ? b : "");
    return r;
}

AnsiString operator+(const char* a, const AnsiString& b)
{
    AnsiString r(a);
    r.append(b);
    return r;
}
