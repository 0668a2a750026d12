#pragma once
// The class library's INI files: TCustomIniFile with its typed readers and writers over
// string values, and TMemIniFile, which holds the whole file in memory and writes it back
// with UpdateFile. Section and value names compare without regard to case.
//
// A file is written whole, to a temporary file beside it that then replaces it, with CR LF
// line ends; numbers and dates use the C locale. Names and values that would change the
// file's structure when read back are refused with EIniFileException and never written.
#include <string>
#include <vector>

#include "platform/vcl/Classes.h"
#include "platform/vcl/DateTime.h"

LUMO_DECLARE_EXCEPTION(EIniFileException, Exception);

namespace IniText {
// Why a section name, value name or value cannot be stored; nullptr when it can.
const char* SectionProblem(const AnsiString& section);
const char* NameProblem(const AnsiString& name);
const char* ValueProblem(const AnsiString& value);
// One line of a file as the reader sees it.
struct Line {
    enum Kind { Section, Value, Other } kind;
    AnsiString name;    // section or value name, trimmed
    AnsiString value;   // the text after the first '=', as it stands
    AnsiString raw;     // the whole line without its line end
};
// Splits a file's bytes into lines (LF or CR LF ends) and classifies them.
std::vector<Line> Parse(const std::string& bytes);
// Writes the bytes to a temporary file in the same folder, then renames it over fileName;
// raises EIniFileException when the file cannot be written completely.
void ReplaceFile(const AnsiString& fileName, const std::string& bytes);
// Reads a whole file; false when it does not exist; raises EIniFileException when it exists
// but cannot be read.
bool ReadFile(const AnsiString& fileName, std::string& bytes);
// The C-locale text forms of the typed values.
AnsiString FloatToText(double value);
bool TextToFloat(const AnsiString& text, double& value);
AnsiString DateToText(TDateTime value);
AnsiString TimeToText(TDateTime value);
AnsiString DateTimeToText(TDateTime value);
// Accept "yyyy-mm-dd", "hh:nn[:ss[.zzz]]" and the two joined by a blank.
bool TextToDate(const AnsiString& text, TDateTime& value);
bool TextToTime(const AnsiString& text, TDateTime& value);
bool TextToDateTime(const AnsiString& text, TDateTime& value);
}  // namespace IniText

class TCustomIniFile : public TObject {
public:
    explicit TCustomIniFile(const AnsiString& fileName) : fileName_(fileName) {}
    const AnsiString& FileName() const { return fileName_; }

    virtual AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) = 0;
    virtual void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) = 0;
    virtual void ReadSections(TStringList* list) = 0;
    virtual void ReadSection(const AnsiString& section, TStringList* list) = 0;
    virtual void EraseSection(const AnsiString& section) = 0;
    virtual void DeleteKey(const AnsiString& section, const AnsiString& ident) = 0;
    virtual void UpdateFile() = 0;
    virtual bool SectionExists(const AnsiString& section);
    virtual bool ValueExists(const AnsiString& section, const AnsiString& ident);

    // A value that does not convert gives the default, as a missing value does.
    int ReadInteger(const AnsiString& section, const AnsiString& ident, int def);
    void WriteInteger(const AnsiString& section, const AnsiString& ident, int value);
    bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);   // integer != 0
    void WriteBool(const AnsiString& section, const AnsiString& ident, bool value); // "1" / "0"
    double ReadFloat(const AnsiString& section, const AnsiString& ident, double def);
    void WriteFloat(const AnsiString& section, const AnsiString& ident, double value);
    TDateTime ReadDate(const AnsiString& section, const AnsiString& ident, TDateTime def);
    void WriteDate(const AnsiString& section, const AnsiString& ident, TDateTime value);
    TDateTime ReadTime(const AnsiString& section, const AnsiString& ident, TDateTime def);
    void WriteTime(const AnsiString& section, const AnsiString& ident, TDateTime value);
    TDateTime ReadDateTime(const AnsiString& section, const AnsiString& ident, TDateTime def);
    void WriteDateTime(const AnsiString& section, const AnsiString& ident, TDateTime value);

protected:
    AnsiString fileName_;
};

class TMemIniFile : public TCustomIniFile {
public:
    // Reads the file when it exists; raises EIniFileException when it exists but cannot be read.
    explicit TMemIniFile(const AnsiString& fileName);

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) override;
    void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) override;
    void ReadSections(TStringList* list) override;
    void ReadSection(const AnsiString& section, TStringList* list) override;
    void EraseSection(const AnsiString& section) override;
    void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
    void UpdateFile() override;
    bool SectionExists(const AnsiString& section) override;
    bool ValueExists(const AnsiString& section, const AnsiString& ident) override;

    // The file's text as UpdateFile writes it.
    std::string Content() const;

private:
    struct Entry {
        bool isValue;        // false: a comment or other line kept as it stands
        AnsiString name;
        AnsiString value;
    };
    struct Section {
        AnsiString name;
        std::vector<Entry> entries;
    };
    Section* FindSection(const AnsiString& name);
    Entry* FindValue(Section& section, const AnsiString& ident);

    std::vector<Entry> leading_;      // lines before the first section, kept as they stand
    std::vector<Section> sections_;   // in file order
};
