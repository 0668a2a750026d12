/*
 * Keeps settings in an ini file that is held in memory: the master key chooses the file and the
 * opened key the section. DoOpenEx loads the store and selects the section, the typed readers and
 * writers go through ReadValue and WriteValue, and DoClose writes the file back if anything
 * changed. Errors from the store are caught and turned into a status, which readers leave behind
 * for the caller to check beside the returned value. Writes only mark the store dirty, so changes
 * reach the disk at closing.
 */
#include "lib/periphery/IniParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unistd.h>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/Win32.h"

namespace {

// Gives the text before the last separator: conf/app.ini gives conf. Both a bare name and a file
// directly under the root give an empty text.
AnsiString FolderOf(const AnsiString& path)
{
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? AnsiString() : AnsiString(path.substr(0, at));
}

// The master key as a path of this system: '\' separates folders as '/' does.
AnsiString AsPath(AnsiString key)
{
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

AnsiString CurrentDirectory()
{
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size()))
        return ".";
    // Cuts the buffer at the first zero byte, so that its padding does not become part of the
    // path.
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return AnsiString(buf);
}

}  // namespace

TIniParameters::TIniParameters(const AnsiString& masterKey) : TParameters(masterKey) {}

TIniParameters::~TIniParameters()
{
    if (!iniFile)
        return;
    // A destructor has no caller to hand a status to, so a failed save is only traced.
    if (Close() != psOk)
        OutputDebugString(Format("TIniParameters: settings not saved to \"%s\"", FileName().c_str()).c_str());
}

// Flattens the master key to a single file name: conf\app.ini becomes conf_app.ini. The stored key
// keeps its separators.
AnsiString TIniParameters::Get_MasterKey()
{
    AnsiString r = masterKey;
    for (char& c : r)
        if (c == '\\' || c == '/')
            c = '_';
    return r;
}

// Reads one hexadecimal field, ignoring blanks and control characters around it. The value is 0
// whenever the result is false, because it is assigned only after the last digit has passed;
// GetHex and ReadBinaryData rely on this and ignore the result.
bool TIniParameters::ParseHexField(const char* begin, const char* end, int& value)
{
    value = 0;
    while (begin < end && static_cast<unsigned char>(*begin) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= ' ')
        --end;
    // Leading zeros add no digits: only what follows them counts towards the 32-bit limit.
    while (end - begin > 1 && *begin == '0')
        ++begin;
    // The loop above leaves at least one digit, so "000" is a valid 0 and only a blank field is
    // empty here.
    if (begin == end || end - begin > 8)
        return false;
    uint32_t v = 0;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        // Each digit moves the earlier ones up four bits: 1F gives 1, then 16 + 15 = 31.
        v = v << 4 | digit;
    }
    value = static_cast<int>(v);   // eight digits wrap as the 32-bit pattern they spell
    return true;
}

// Takes the first field off the front of text and returns its value: "1F,2A" returns 31 and leaves
// "2A". A field that is not hexadecimal counts as 0 and is removed all the same; the last field
// leaves the text empty.
int TIniParameters::GetHex(AnsiString& text)
{
    const size_t comma = text.find(',');
    const size_t fieldEnd = comma == std::string::npos ? text.size() : comma;
    int value;
    ParseHexField(text.data(), text.data() + fieldEnd, value);
    text.erase(0, comma == std::string::npos ? text.size() : comma + 1);
    return value;
}

// Converts an amount to the currency's whole number of ten-thousandths: 12.5 becomes 125000. The
// range is tested before the cast, since converting a double that does not fit int64_t is
// undefined; value is left alone on failure.
bool TIniParameters::AmountToCurrency(double amount, Currency& value)
{
    const double scaled = std::nearbyint(amount * 10000.0);   // default rounding: ties to even
    // 2^63 is the first double outside the range; every smaller magnitude converts exactly.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        return false;
    value = Currency::FromRaw(static_cast<int64_t>(scaled));
    return true;
}

// --- opening and closing ---

void* TIniParameters::GetRootKey() { return nullptr; }
// The argument is ignored; GetRootKey returns null whatever was set.
void TIniParameters::SetRootKey(void*) {}

// Uses the master key as a path when its folder exists, and otherwise a flattened name in the
// current directory. So conf\app.ini gives conf/app.ini if there is a folder conf, else
// conf_app.ini in the current directory.
AnsiString TIniParameters::IniFileName()
{
    const AnsiString path = AsPath(masterKey);
    const AnsiString folder = FolderOf(path);
    if (!folder.IsEmpty() && DirectoryExists(folder))
        return path;
    return CurrentDirectory() + "/" + Get_MasterKey();
}

int TIniParameters::DoOpen(AnsiString key) { return DoOpenEx(key); }

int TIniParameters::DoOpenEx(AnsiString key)
{
    try {
        // The name is checked before anything changes, so a refused key leaves the open store and
        // its section as they were.
        if (const char* problem = IniText::SectionProblem(key))
            throw EIniFileException(problem);
        // File names compare with case on this system.
        if (iniFile && iniFile->FileName() != AsPath(masterKey)) {
            if (Close() != psOk)
                return SetStatus(psException);   // the unsaved content stays open
        }
        if (!iniFile) {
            const AnsiString name = IniFileName();
            iniFile = std::make_unique<TMemIniFile>(name);
            // An empty master key takes on the chosen file name, so that the comparison above
            // finds the same file at the next open.
            if (masterKey.IsEmpty())
                masterKey = name;
        }
        // Set only once a store is there: a failed open does not move later reads and writes to
        // another section.
        section = key;
        opened = true;
        return SetStatus(psOk);
    } catch (const std::exception&) {
        return SetStatus(psException);
    }
}

int TIniParameters::DoClose()
{
    if (!iniFile)
        return SetStatus(psNotOpen);
    // An unchanged store is dropped without touching the file.
    if (isDirty) {
        try {
            iniFile->UpdateFile();
        } catch (const std::exception&) {
            // Kept open and dirty: the caller may retry; the content is not lost.
            return SetStatus(psException);
        }
    }
    iniFile.reset();
    opened = false;
    return SetStatus(psOk);
}

// --- values ---

bool TIniParameters::DoExists(AnsiString key)
{
    if (!iniFile)
        return SetStatus(psNotOpen) == psOk;
    // Records why the value was not found and gives true only for psOk.
    return SetStatus(iniFile->ValueExists(section, key) ? psOk : psMissing) == psOk;
}

template <typename T, typename Fn>
T TIniParameters::ReadValue(const AnsiString& key, T missing, Fn read)
{
    if (!Exists(key))
        return missing;
    try {
        // The callback uses iniFile without a test of its own, so it may run only after Exists has
        // found the value. A text that fails to convert with an exception yields the missing value
        // and psException.
        T value = read();
        SetStatus(psOk);
        return value;
    } catch (const std::exception&) {
        SetStatus(psException);
        return missing;
    }
}

template <typename Fn>
int TIniParameters::WriteValue(const AnsiString& key, Fn write)
{
    if (!iniFile)
        return SetStatus(psNotOpen);
    try {
        write();
    } catch (const std::exception&) {
        // A refused name or value lands here too: nothing was written.
        return SetStatus(psException);
    }
    // Marked only after the write went through, so a refused one does not cause the file to be
    // saved.
    isDirty = true;
    return SetStatus(psOk);
}

AnsiString TIniParameters::ReadString(const AnsiString key)
{
    // A missing value reads as the text "0", not as an empty one; only the status tells it from a
    // stored 0.
    return ReadValue<AnsiString>(key, "0", [&] { return iniFile->ReadString(section, key, ""); });
}

int TIniParameters::ReadInteger(const AnsiString key)
{
    return ReadValue(key, 0, [&] { return iniFile->ReadInteger(section, key, 0); });
}

bool TIniParameters::ReadBool(const AnsiString key)
{
    return ReadValue(key, false, [&] { return iniFile->ReadBool(section, key, false); });
}

double TIniParameters::ReadFloat(const AnsiString key)
{
    return ReadValue(key, 0.0, [&] { return iniFile->ReadFloat(section, key, 0.0); });
}

TDateTime TIniParameters::ReadDate(const AnsiString key)
{
    return ReadValue(key, TDateTime(), [&] { return iniFile->ReadDate(section, key, 0.0); });
}

TDateTime TIniParameters::ReadTime(const AnsiString key)
{
    return ReadValue(key, TDateTime(), [&] { return iniFile->ReadTime(section, key, 0.0); });
}

TDateTime TIniParameters::ReadDateTime(const AnsiString key)
{
    return ReadValue(key, TDateTime(), [&] { return iniFile->ReadDateTime(section, key, 0.0); });
}

Currency TIniParameters::ReadCurrency(const AnsiString key)
{
    if (!Exists(key))
        return {};
    // Through double, so that amounts keep their digits; an amount outside the range is an
    // error, not a wrapped value.
    const double amount = ReadFloat(key);
    Currency value;
    // The status is tested first, so a failed read keeps its own status and is not converted.
    if (status == psOk && !AmountToCurrency(amount, value)) {
        SetStatus(psException);
        return {};
    }
    return status == psOk ? value : Currency();
}

// Fills exactly size bytes once the text has been read: missing or unreadable fields give 0, and
// surplus fields are ignored. With size 4, "1f,zz,1a2" gives 1F, 00, A2, 00. A missing value
// returns 0 and leaves the buffer untouched.
int TIniParameters::ReadBinaryData(const AnsiString key, void* buffer, int size)
{
    if (!Exists(key))
        return 0;
    const AnsiString text = ReadString(key);
    if (status != psOk)
        return status;
    // One pass over the text (GetHex on the front of a string would copy the rest each time).
    auto* out = static_cast<unsigned char*>(buffer);
    size_t pos = 0;
    bool more = true;
    for (int i = 0; i < size; ++i) {
        int value = 0;
        if (more) {
            const size_t comma = text.find(',', pos);
            const size_t fieldEnd = comma == std::string::npos ? text.size() : comma;
            ParseHexField(text.data() + pos, text.data() + fieldEnd, value);
            more = comma != std::string::npos;
            // After the last field this can lie beyond the end of the text, but more is false by
            // then and pos is not used again.
            pos = fieldEnd + 1;
        }
        out[i] = static_cast<unsigned char>(value);   // a field above FF keeps its low byte
    }
    return status;
}

int TIniParameters::WriteString(const AnsiString key, const AnsiString value)
{
    return WriteValue(key, [&] { iniFile->WriteString(section, key, value); });
}

int TIniParameters::WriteInteger(const AnsiString key, int value)
{
    return WriteValue(key, [&] { iniFile->WriteInteger(section, key, value); });
}

int TIniParameters::WriteBool(const AnsiString key, bool value)
{
    return WriteValue(key, [&] { iniFile->WriteBool(section, key, value); });
}

int TIniParameters::WriteFloat(const AnsiString key, double value)
{
    return WriteValue(key, [&] { iniFile->WriteFloat(section, key, value); });
}

int TIniParameters::WriteDate(const AnsiString key, TDateTime value)
{
    return WriteValue(key, [&] { iniFile->WriteDate(section, key, value); });
}

int TIniParameters::WriteTime(const AnsiString key, TDateTime value)
{
    return WriteValue(key, [&] { iniFile->WriteTime(section, key, value); });
}

int TIniParameters::WriteDateTime(const AnsiString key, TDateTime value)
{
    return WriteValue(key, [&] { iniFile->WriteDateTime(section, key, value); });
}

int TIniParameters::WriteCurrency(const AnsiString key, Currency value)
{
    if (!iniFile)
        return SetStatus(psNotOpen);
    // Val counts ten-thousandths, so 125000 is written as 12.5, which ReadCurrency scales up
    // again.
    return WriteFloat(key, static_cast<double>(value.Val) / 10000.0);
}

int TIniParameters::WriteBinaryData(const AnsiString key, void* buffer, int size)
{
    if (!iniFile)
        return SetStatus(psNotOpen);
    // A size of 0 is accepted even with a null buffer and stores an empty text.
    if (size < 0 || (size > 0 && buffer == nullptr))
        return SetStatus(psException);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // Two digits and a comma for each byte, one comma more than needed.
    text.reserve(static_cast<size_t>(size) * 3);
    for (int i = 0; i < size; ++i) {
        if (i > 0)
            text += ',';
        // The high half comes first: the bytes 01 and 2F become "01,2f", the form ReadBinaryData
        // takes apart.
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return WriteString(key, AnsiString(std::move(text)));
}

int TIniParameters::DoDelete(AnsiString key)
{
    // Whatever made Exists false, the caller gets psMissing.
    if (!Exists(key))
        return SetStatus(psMissing);
    try {
        iniFile->DeleteKey(section, key);
    } catch (const std::exception&) {
        return SetStatus(psException);
    }
    isDirty = true;
    return SetStatus(psOk);
}

// --- keys ---

int TIniParameters::DoDeleteKey(AnsiString key)
{
    if (!iniFile)
        return SetStatus(psNotOpen);
    try {
        // An empty key is refused as missing, so it cannot erase anything.
        if (key.IsEmpty() || !iniFile->SectionExists(key))
            return SetStatus(psMissing);
        iniFile->EraseSection(key);
    } catch (const std::exception&) {
        // Failures here have a status of their own, unlike the psException of the other methods.
        return SetStatus(psDeleteFailed);
    }
    isDirty = true;
    return SetStatus(psOk);
}

// Lists the names one level below the current key. With the key A, the sections A, A\B, A\B\C and
// AB give only B. A level without a section of its own is not listed: A\B\C alone does not yield
// B. An empty current key gives an empty list and psOk.
int TIniParameters::DoEnumKeys(TStringList* list)
{
    try {
        if (!iniFile)
            Open();
        if (!iniFile)
            throw EIniFileException("settings store not open");
        TStringList sections;
        iniFile->ReadSections(&sections);
        // Cleared only after the sections were read, so a failure up to there leaves the caller's
        // list as it was.
        list->Clear();
        if (!currentKey.IsEmpty()) {
            // A section that begins with the current key (case-sensitive) names what follows it,
            // less one leading '\', when that is one level. Only at a '\': under A, the section
            // AB is a key of its own beside A, not a key B below it.
            const bool endsAtLevel = currentKey[currentKey.size() - 1] == '\\';
            for (int i = 0; i < sections.Count(); ++i) {
                const AnsiString& name = sections[i];
                if (name.compare(0, currentKey.size(), currentKey) != 0)
                    continue;
                size_t rest = currentKey.size();
                if (rest < name.size() && name[rest] == '\\')
                    ++rest;
                else if (!endsAtLevel)
                    continue;
                // Skips the current key's own section, which has nothing left after the prefix,
                // and names that go more than one level deeper.
                if (rest < name.size() && name.find('\\', rest) == std::string::npos)
                    list->Add(name.substr(rest));
            }
        }
        return SetStatus(psOk);
    } catch (const std::exception&) {
        return SetStatus(psException);
    }
}
