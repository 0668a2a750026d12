/*
 * Turns typed reads and writes of settings into calls on storage methods that a derived class
 * overrides. The public Read and Write overloads convert, clamp or pack values, call a virtual
 * storage method, and take the outcome from the shared status field rather than from the returned
 * value. Apart from the root key pair, the base storage methods set psNotProvided, so an operation
 * a store leaves out reports failure. The navigation methods edit the current key path, which is
 * separate from the last key passed to Open.
 */
#include "lib/periphery/Parameters.h"

#include <algorithm>
#include <cstring>
#include <vector>

TParameters::TParameters(const AnsiString& masterKey) : masterKey(masterKey) {}

TParameters::~TParameters() = default;

// --- storage operations: not provided by the base ---

void* TParameters::GetRootKey() { return nullptr; }
void TParameters::SetRootKey(void*) {}
int TParameters::DoOpen(AnsiString) { return SetStatus(psNotProvided); }
int TParameters::DoClose() { return SetStatus(psNotProvided); }
bool TParameters::DoExists(AnsiString)
{
    SetStatus(psNotProvided);
    return false;
}
int TParameters::DoDelete(AnsiString) { return SetStatus(psNotProvided); }
int TParameters::DoOpenEx(AnsiString) { return SetStatus(psNotProvided); }
int TParameters::DoEnumKeys(TStringList*) { return SetStatus(psNotProvided); }
int TParameters::DoEnumValues(TStringList*) { return SetStatus(psNotProvided); }
int TParameters::DoDeleteKey(AnsiString) { return SetStatus(psNotProvided); }
Currency TParameters::ReadCurrency(const AnsiString)
{
    SetStatus(psNotProvided);
    return {};
}
int TParameters::ReadBinaryData(const AnsiString, void*, int)
{
    SetStatus(psNotProvided);
    return 0;
}
bool TParameters::ReadBool(const AnsiString)
{
    SetStatus(psNotProvided);
    return false;
}
TDateTime TParameters::ReadDate(const AnsiString)
{
    SetStatus(psNotProvided);
    return {};
}
TDateTime TParameters::ReadDateTime(const AnsiString)
{
    SetStatus(psNotProvided);
    return {};
}
double TParameters::ReadFloat(const AnsiString)
{
    SetStatus(psNotProvided);
    return 0;
}
int TParameters::ReadInteger(const AnsiString)
{
    SetStatus(psNotProvided);
    return 0;
}
AnsiString TParameters::ReadString(const AnsiString)
{
    SetStatus(psNotProvided);
    return "0";
}
TDateTime TParameters::ReadTime(const AnsiString)
{
    SetStatus(psNotProvided);
    return {};
}
int TParameters::WriteCurrency(const AnsiString, Currency) { return SetStatus(psNotProvided); }
int TParameters::WriteBinaryData(const AnsiString, void*, int) { return SetStatus(psNotProvided); }
int TParameters::WriteBool(const AnsiString, bool) { return SetStatus(psNotProvided); }
int TParameters::WriteDate(const AnsiString, TDateTime) { return SetStatus(psNotProvided); }
int TParameters::WriteDateTime(const AnsiString, TDateTime) { return SetStatus(psNotProvided); }
int TParameters::WriteFloat(const AnsiString, double) { return SetStatus(psNotProvided); }
int TParameters::WriteInteger(const AnsiString, int) { return SetStatus(psNotProvided); }
int TParameters::WriteString(const AnsiString, const AnsiString) { return SetStatus(psNotProvided); }
int TParameters::WriteTime(const AnsiString, TDateTime) { return SetStatus(psNotProvided); }

// --- opening and closing ---

int TParameters::Open(AnsiString key)
{
    openedKey = key;
    return DoOpen(key);
}

int TParameters::Open()
{
    // Without a current key nothing is opened and 0 is returned, with status left as it was.
    if (currentKey.IsEmpty())
        return 0;
    return DoOpenEx(currentKey);
}

int TParameters::Close() { return DoClose(); }
int TParameters::Delete(AnsiString key) { return DoDelete(key); }
bool TParameters::Exists(AnsiString key) { return DoExists(key); }

// --- reading ---

int TParameters::Read(AnsiString key, AnsiString& value)
{
    // The caller's value changes only on psOk, which lets the overload with a default store it
    // first and then call this one.
    AnsiString text = ReadString(key);
    if (status == psOk)
        value = text;
    return status;
}

int TParameters::Read(AnsiString key, AnsiString& value, AnsiString def)
{
    value = def;
    return Read(key, value);
}

int TParameters::Read(AnsiString key, int& value, int def, int min, int max)
{
    value = def;
    const int v = ReadInteger(key);
    // Only a stored value is clamped; def is used as given, even outside the range. With min 1 and
    // max 10, a stored 50 gives 10. If min exceeds max, the result is max.
    if (status == psOk)
        value = std::min(std::max(v, min), max);
    return status;
}

int TParameters::Read(AnsiString key, bool& value, bool def)
{
    value = def;
    const bool v = ReadBool(key);
    if (status == psOk)
        value = v;
    return status;
}

int TParameters::Read(AnsiString key, TColor& value, TColor def)
{
    value = def;
    const int v = ReadInteger(key);
    if (status == psOk)
        value = v;
    return status;
}

int TParameters::Read(AnsiString key, char* buffer, int size)
{
    if (size < 0)
        return SetStatus(psException);
    // Reading into a zeroed temporary leaves the caller's buffer untouched when the read fails. If
    // a shorter read still reports psOk, the bytes it did not fill reach the caller as zeros.
    std::vector<char> temporary(static_cast<size_t>(size), 0);
    ReadBinaryData(key, temporary.data(), size);
    if (status == psOk && size > 0)
        std::memcpy(buffer, temporary.data(), static_cast<size_t>(size));
    return status;
}

int TParameters::Read(AnsiString key, TDateTime& value, TDateTime def)
{
    value = def;
    const TDateTime v = ReadDateTime(key);
    if (status == psOk)
        value = v;
    return status;
}

int TParameters::Read(AnsiString key, bool* values, bool def, int count)
{
    if (count < 0)
        return SetStatus(psException);
    // Through bytes: a stored byte other than 0 or 1 must still give a valid bool.
    std::vector<char> bytes(static_cast<size_t>(count), def ? 1 : 0);
    // This overload copies into bytes only on psOk, so after a failed read the loop below hands
    // out def for each element.
    Read(key, bytes.data(), count);
    for (int i = 0; i < count; ++i)
        values[i] = bytes[static_cast<size_t>(i)] != 0;
    return status;
}

int TParameters::Read(AnsiString key, int* values, int def, int min, int max, int count)
{
    // 0x1FFFFFFF is the largest count whose byte size still fits an int: times 4 it gives
    // 0x7FFFFFFC. A refused count leaves values without their defaults.
    if (count < 0 || count > 0x1FFFFFFF)
        return SetStatus(psException);
    std::vector<char> bytes(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i)
        values[i] = def;
    Read(key, bytes.data(), count * 4);
    // If a short read reports psOk, the elements beyond its data are clamped from 0 rather than
    // left at def.
    if (status == psOk) {
        for (int i = 0; i < count; ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
            // Assembles four bytes, lowest first, whatever the machine's byte order: 2C 01 00 00
            // gives 300. Reading them as unsigned keeps sign extension out of the higher bits.
            const int v = static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
            values[i] = v < min ? min : (v > max ? max : v);
        }
    }
    return status;
}

int TParameters::Read(AnsiString key, AnsiString* values, AnsiString def, int count)
{
    // Each element keeps its numbered default when it cannot be read; the array as a whole
    // always succeeds (the status of the last element read stays in Status()).
    for (int i = 0; i < count; ++i) {
        // The default counts from 1 while the key counts from 0: with key "Name" and def "Cam",
        // element 0 is read from "Name.0" and defaults to "Cam1".
        values[i] = def + AnsiString(i + 1);
        Read(key + "." + AnsiString(i), values[i]);
    }
    return psOk;
}

int TParameters::Read(AnsiString key, TStringList* list)
{
    AnsiString text;
    Read(key, text, AnsiString());
    // On failure the list keeps its old items; the empty default does not reach it.
    if (status == psOk)
        list->SetCommaText(text);
    return status;
}

// --- writing ---

int TParameters::Write(AnsiString key, AnsiString value)
{
    // The result is taken from status, not from what WriteString returns, so an override has to
    // set status on success as well as on failure.
    WriteString(key, value);
    return status;
}

int TParameters::Write(AnsiString key, int value)
{
    WriteInteger(key, value);
    return status;
}

int TParameters::Write(AnsiString key, bool value)
{
    WriteBool(key, value);
    return status;
}

int TParameters::Write(AnsiString key, char* buffer, int size)
{
    WriteBinaryData(key, buffer, size);
    return status;
}

int TParameters::Write(AnsiString key, TDateTime& value)
{
    WriteDateTime(key, value);
    return status;
}

int TParameters::Write(AnsiString key, bool* values, int count)
{
    if (count < 0)
        return SetStatus(psException);
    std::vector<char> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = values[i] ? 1 : 0;
    return Write(key, bytes.data(), count);
}

int TParameters::Write(AnsiString key, int* values, int count)
{
    if (count < 0 || count > 0x1FFFFFFF)
        return SetStatus(psException);
    std::vector<char> bytes(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        // The low byte goes first, as the int array Read expects: 300 becomes 2C 01 00 00.
        // Converting to uint32_t makes the shifts plain bit moves for negative values too.
        const auto v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(4 * i + b)] = static_cast<char>(v >> (8 * b));
    }
    return Write(key, bytes.data(), count * 4);
}

int TParameters::Write(AnsiString key, AnsiString* values, int count)
{
    // Every element is tried; the result is the status after the last write.
    for (int i = 0; i < count; ++i)
        Write(key + "." + AnsiString(i), values[i]);
    return status;
}

int TParameters::Write(AnsiString key, TStringList* list) { return Write(key, list->CommaText()); }

// --- key navigation ---

AnsiString TParameters::GetVersie() { return "1.1.1"; }

void TParameters::SetCurrentKey(AnsiString key) { currentKey = key; }

void TParameters::ChangeKey(AnsiString key)
{
    // Goes one level down: from "A", key "B" gives "A\B", while an empty path becomes key itself
    // with no leading separator.
    currentKey = currentKey.IsEmpty() ? key : currentKey + "\\" + key;
}

void TParameters::ChangeKeyUp(bool)
{
    const size_t at = currentKey.rfind('\\');
    // "A\B\C" becomes "A\B". A path without a backslash becomes empty, and going up from an empty
    // path leaves it empty.
    currentKey = at == std::string::npos ? AnsiString() : AnsiString(currentKey.substr(0, at));
}

int TParameters::DeleteCurrentKey() { return DoDeleteKey(currentKey); }

// Collapses each nonzero code from DoEnumKeys to 1, whereas EnumValues passes its code through
// unchanged.
int TParameters::EnumKeys(TStringList* list) { return DoEnumKeys(list) == 0 ? 0 : 1; }

int TParameters::EnumValues(TStringList* list) { return DoEnumValues(list); }
