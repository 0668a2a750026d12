/*
 * Keeps an INI file's contents in nested sorted maps for the lifetime of the object. The
 * constructor parses the file into the maps, the read and write methods work on the maps alone,
 * and the destructor writes everything back through Save and UpdateFile. Saving rebuilds the text
 * from the maps, so sections and names come out sorted, and lines that were never stored, such as
 * values before the first section, are lost.
 */
#include "lib/periphery/LumoIniFile.h"

#include <cctype>

#include "platform/win32/Win32.h"

namespace Lumo {

// Orders by the first differing upper-cased byte, then by length: "Ab" and "aB" count as the same
// key, and "ab" comes before "ABC". The unsigned char casts are needed because toupper is
// undefined for negative values other than EOF.
bool ci_less::operator()(const AnsiString& a, const AnsiString& b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::toupper(static_cast<unsigned char>(a[i]));
        const int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

TIniFile::TIniFile(const AnsiString& fileName) : TCustomIniFile(fileName), saveFileName(fileName)
{
    std::string bytes;
    if (fileName.IsEmpty() || !IniText::ReadFile(fileName, bytes))
        return;
    KeyValueMap* current = nullptr;
    for (const IniText::Line& line : IniText::Parse(bytes)) {
        // A repeated section header finds the existing map, so its values are merged. The pointer
        // stays valid while sections are added because map nodes do not move.
        if (line.kind == IniText::Line::Section)
            current = &sections[line.name];
        else if (line.kind == IniText::Line::Value && current && !IniText::NameProblem(line.name))
            current->emplace(line.name, line.value);   // the first of duplicate names wins
    }
}

TIniFile::~TIniFile()
{
    if (!saveDisabled && !saveFileName.IsEmpty() && !Save())
        OutputDebugString(("Lumo::TIniFile: cannot save \"" + saveFileName + "\"").c_str());
}

void TIniFile::WriteLines(TStringList* list) const
{
    for (const auto& [name, values] : sections) {
        list->Add("[" + name + "]");
        for (const auto& [key, value] : values)
            list->Add(key + "=" + value);
        list->Add("");
    }
}

void TIniFile::UpdateFile()
{
    TStringList lines;
    WriteLines(&lines);
    std::string bytes;
    for (int i = 0; i < lines.Count(); ++i) {
        bytes += lines[i];
        bytes += "\r\n";
    }
    IniText::ReplaceFile(saveFileName, bytes);
}

bool TIniFile::Save()
{
    try {
        UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def)
{
    const auto s = sections.find(section);
    if (s == sections.end())
        return def;
    const auto v = s->second.find(ident);
    return v == s->second.end() ? def : v->second;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value)
{
    // The three checks come before the map is touched, so a refused write leaves no empty section
    // behind.
    const char* problem = IniText::SectionProblem(section);
    if (!problem)
        problem = IniText::NameProblem(ident);
    if (!problem)
        problem = IniText::ValueProblem(value);
    if (problem)
        throw EIniFileException(problem);
    // Replaces the value of an existing ident, which keeps the spelling it was first stored with.
    sections[section][ident] = value;
}

void TIniFile::ReadSections(TStringList* list)
{
    list->Clear();
    for (const auto& entry : sections)
        list->Add(entry.first);
}

void TIniFile::ReadSection(const AnsiString& section, TStringList* list)
{
    list->Clear();
    const auto s = sections.find(section);
    if (s != sections.end())
        for (const auto& entry : s->second)
            list->Add(entry.first);
}

void TIniFile::EraseSection(const AnsiString& section) { sections.erase(section); }

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident)
{
    const auto s = sections.find(section);
    if (s != sections.end())
        s->second.erase(ident);
}

bool TIniFile::SectionExists(const AnsiString& section) { return sections.count(section) != 0; }

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& ident)
{
    const auto s = sections.find(section);
    return s != sections.end() && s->second.count(ident) != 0;
}

}  // namespace Lumo
