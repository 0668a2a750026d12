#include "platform/vcl/IniFiles.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/vcl/SysUtils.h"

namespace {

// Over the whole length: a name read from a file may hold a zero byte.
bool SameName(const AnsiString& a, const AnsiString& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool HasLineBreak(const AnsiString& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool HasOuterBlank(const AnsiString& s) { return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back())); }

AnsiString TrimBlanks(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return AnsiString(s.substr(b, e - b));
}

// Reads an unsigned decimal field of 1 to maxDigits digits at text[at]; moves at past it.
bool Digits(const AnsiString& text, size_t& at, int maxDigits, int& value)
{
    value = 0;
    int n = 0;
    while (at < text.size() && n < maxDigits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        ++n;
    }
    return n > 0;
}

}  // namespace

namespace IniText {

const char* SectionProblem(const AnsiString& section)
{
    if (HasLineBreak(section))
        return "line break in a section name";
    if (section.find(']') != std::string::npos)
        return "']' in a section name";
    if (HasOuterBlank(section))
        return "blank at the start or end of a section name";
    return nullptr;
}

const char* NameProblem(const AnsiString& name)
{
    if (name.empty())
        return "empty value name";
    if (HasLineBreak(name))
        return "line break in a value name";
    if (name.find('=') != std::string::npos)
        return "'=' in a value name";
    if (name[0] == '[')
        return "value name starting with '['";
    if (name[0] == ';' || name[0] == '#')
        return "value name starting with a comment mark";
    if (HasOuterBlank(name))
        return "blank at the start or end of a value name";
    return nullptr;
}

const char* ValueProblem(const AnsiString& value)
{
    return HasLineBreak(value) ? "line break in a value" : nullptr;
}

std::vector<Line> Parse(const std::string& bytes)
{
    std::vector<Line> lines;
    // A file saved as UTF-8 by an editor may begin with a byte order mark: it is not part of
    // the first line (which would then no longer be a section header).
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start && bytes[end - 1] == '\r')
            --end;
        Line line {Line::Other, {}, {}, AnsiString(bytes.substr(start, end - start))};
        const AnsiString trimmed = TrimBlanks(line.raw);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            line.kind = Line::Section;
            line.name = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
        } else if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
            const size_t eq = line.raw.find('=');
            if (eq != std::string::npos && !TrimBlanks(line.raw.substr(0, eq)).empty()) {
                line.kind = Line::Value;
                line.name = TrimBlanks(line.raw.substr(0, eq));
                line.value = AnsiString(line.raw.substr(eq + 1));
            }
        }
        lines.push_back(std::move(line));
        start = next;
    }
    return lines;
}

void ReplaceFile(const AnsiString& fileName, const std::string& bytes)
{
    std::string temp = fileName + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw EIniFileException(Format("Cannot create file \"%s\"", fileName.c_str()));
    struct stat st {};
    ::fchmod(fd, ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), fileName.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw EIniFileException(Format("Cannot write file \"%s\"", fileName.c_str()));
    }
}

bool ReadFile(const AnsiString& fileName, std::string& bytes)
{
    bytes.clear();
    // A device or pipe would never end (or be replaced by a plain file when saved).
    const int fd = FileOpenRegular(fileName, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        if (errno == EINVAL)
            throw EIniFileException(Format("\"%s\" is not a settings file", fileName.c_str()));
        throw EIniFileException(Format("Cannot open file \"%s\"", fileName.c_str()));
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw EIniFileException(Format("Cannot read file \"%s\"", fileName.c_str()));
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

AnsiString FloatToText(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // The shortest text that reads back as the same double, independent of the locale.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return AnsiString(std::string(buf, r.ptr));
}

bool TextToFloat(const AnsiString& text, double& value)
{
    AnsiString t = TrimBlanks(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty() || t[0] == '+' || t[0] == ' ')
        return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

AnsiString DateToText(TDateTime value) { return FormatDateTime("yyyy-mm-dd", value); }
AnsiString TimeToText(TDateTime value) { return FormatDateTime("hh:nn:ss.zzz", value); }
AnsiString DateTimeToText(TDateTime value) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value); }

bool TextToDate(const AnsiString& text, TDateTime& value)
{
    const AnsiString t = TrimBlanks(text);
    size_t at = 0;
    int y, m, d;
    if (!Digits(t, at, 4, y) || at >= t.size() || t[at++] != '-' || !Digits(t, at, 2, m) || at >= t.size() ||
        t[at++] != '-' || !Digits(t, at, 2, d) || at != t.size())
        return false;
    return TryEncodeDate(static_cast<unsigned short>(y), static_cast<unsigned short>(m), static_cast<unsigned short>(d), value);
}

bool TextToTime(const AnsiString& text, TDateTime& value)
{
    const AnsiString t = TrimBlanks(text);
    size_t at = 0;
    int h, n, s = 0, z = 0;
    if (!Digits(t, at, 2, h) || at >= t.size() || t[at++] != ':' || !Digits(t, at, 2, n))
        return false;
    if (at < t.size() && t[at] == ':') {
        ++at;
        if (!Digits(t, at, 2, s))
            return false;
        if (at < t.size() && t[at] == '.') {
            ++at;
            const size_t from = at;
            if (!Digits(t, at, 3, z))
                return false;
            for (size_t i = at - from; i < 3; ++i)
                z *= 10;   // ".5" is 500 ms
        }
    }
    if (at != t.size())
        return false;
    return TryEncodeTime(static_cast<unsigned short>(h), static_cast<unsigned short>(n), static_cast<unsigned short>(s),
                         static_cast<unsigned short>(z), value);
}

bool TextToDateTime(const AnsiString& text, TDateTime& value)
{
    const AnsiString t = TrimBlanks(text);
    const size_t blank = t.find(' ');
    TDateTime date, time;
    if (blank == std::string::npos) {
        if (TextToDate(t, date)) {
            value = date;
            return true;
        }
        return TextToTime(t, value);
    }
    if (!TextToDate(t.substr(0, blank), date) || !TextToTime(t.substr(blank + 1), time))
        return false;
    // Before 1899-12-30 the day number is negative and the time counts away from zero.
    value = date.Val < 0 ? TDateTime(date.Val - time.Val) : TDateTime(date.Val + time.Val);
    return true;
}

}  // namespace IniText

// --- TCustomIniFile ---

bool TCustomIniFile::SectionExists(const AnsiString& section)
{
    TStringList names;
    ReadSections(&names);
    return names.IndexOf(section) >= 0;
}

bool TCustomIniFile::ValueExists(const AnsiString& section, const AnsiString& ident)
{
    TStringList names;
    ReadSection(section, &names);
    return names.IndexOf(ident) >= 0;
}

int TCustomIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, int def)
{
    return ReadString(section, ident, "").ToIntDef(def);
}

void TCustomIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, int value)
{
    WriteString(section, ident, AnsiString(value));
}

bool TCustomIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool def)
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const AnsiString& section, const AnsiString& ident, double def)
{
    double v;
    return IniText::TextToFloat(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteFloat(const AnsiString& section, const AnsiString& ident, double value)
{
    WriteString(section, ident, IniText::FloatToText(value));
}

TDateTime TCustomIniFile::ReadDate(const AnsiString& section, const AnsiString& ident, TDateTime def)
{
    TDateTime v;
    return IniText::TextToDate(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteDate(const AnsiString& section, const AnsiString& ident, TDateTime value)
{
    WriteString(section, ident, IniText::DateToText(value));
}

TDateTime TCustomIniFile::ReadTime(const AnsiString& section, const AnsiString& ident, TDateTime def)
{
    TDateTime v;
    return IniText::TextToTime(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteTime(const AnsiString& section, const AnsiString& ident, TDateTime value)
{
    WriteString(section, ident, IniText::TimeToText(value));
}

TDateTime TCustomIniFile::ReadDateTime(const AnsiString& section, const AnsiString& ident, TDateTime def)
{
    TDateTime v;
    return IniText::TextToDateTime(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteDateTime(const AnsiString& section, const AnsiString& ident, TDateTime value)
{
    WriteString(section, ident, IniText::DateTimeToText(value));
}

// --- TMemIniFile ---

TMemIniFile::TMemIniFile(const AnsiString& fileName) : TCustomIniFile(fileName)
{
    std::string bytes;
    if (!IniText::ReadFile(fileName, bytes))
        return;
    // Sections by their upper-cased name while loading: a file with many section headers
    // must not cost a scan of all earlier sections per header.
    std::unordered_map<std::string, size_t> index;
    Section* current = nullptr;
    for (IniText::Line& line : IniText::Parse(bytes)) {
        switch (line.kind) {
        case IniText::Line::Section: {
            std::string key = line.name;
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const auto [at, added] = index.emplace(std::move(key), sections_.size());
            if (added)
                sections_.push_back({line.name, {}});
            current = &sections_[at->second];
            break;
        }
        case IniText::Line::Value:
            (current ? current->entries : leading_).push_back({true, line.name, line.value});
            break;
        case IniText::Line::Other:
            // Blank lines are not kept: the writer puts one after every section.
            if (!TrimBlanks(line.raw).empty())
                (current ? current->entries : leading_).push_back({false, line.raw, {}});
            break;
        }
    }
}

TMemIniFile::Section* TMemIniFile::FindSection(const AnsiString& name)
{
    for (Section& s : sections_)
        if (SameName(s.name, name))
            return &s;
    return nullptr;
}

TMemIniFile::Entry* TMemIniFile::FindValue(Section& section, const AnsiString& ident)
{
    for (Entry& e : section.entries)
        if (e.isValue && SameName(e.name, ident))
            return &e;
    return nullptr;
}

AnsiString TMemIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def)
{
    Section* s = FindSection(section);
    Entry* e = s ? FindValue(*s, ident) : nullptr;
    return e ? e->value : def;
}

void TMemIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value)
{
    const char* problem = IniText::SectionProblem(section);
    if (!problem)
        problem = IniText::NameProblem(ident);
    if (!problem)
        problem = IniText::ValueProblem(value);
    if (problem)
        throw EIniFileException(problem);
    Section* s = FindSection(section);
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    if (Entry* e = FindValue(*s, ident))
        e->value = value;
    else
        s->entries.push_back({true, ident, value});
}

void TMemIniFile::ReadSections(TStringList* list)
{
    list->Clear();
    for (const Section& s : sections_)
        list->Add(s.name);
}

void TMemIniFile::ReadSection(const AnsiString& section, TStringList* list)
{
    list->Clear();
    if (Section* s = FindSection(section))
        for (const Entry& e : s->entries)
            if (e.isValue)
                list->Add(e.name);
}

void TMemIniFile::EraseSection(const AnsiString& section)
{
    std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

void TMemIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident)
{
    Section* s = FindSection(section);
    if (!s)
        return;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (it->isValue && SameName(it->name, ident)) {
            s->entries.erase(it);
            return;
        }
}

bool TMemIniFile::SectionExists(const AnsiString& section) { return FindSection(section) != nullptr; }

bool TMemIniFile::ValueExists(const AnsiString& section, const AnsiString& ident)
{
    Section* s = FindSection(section);
    return s && FindValue(*s, ident);
}

std::string TMemIniFile::Content() const
{
    std::string out;
    auto put = [&out](const Entry& e) {
        out += e.name;
        if (e.isValue) {
            out += '=';
            out += e.value;
        }
        out += "\r\n";
    };
    for (const Entry& e : leading_)
        put(e);
    for (const Section& s : sections_) {
        out += "[" + s.name + "]\r\n";
        for (const Entry& e : s.entries)
            put(e);
        out += "\r\n";
    }
    return out;
}

void TMemIniFile::UpdateFile() { IniText::ReplaceFile(fileName_, Content()); }
