#pragma once
// The library's own INI file: sections and values in maps ordered without regard to case,
// written back whole (CR LF line ends, through a temporary file) when the object ends.
#include <map>

#include "platform/vcl/IniFiles.h"

namespace Lumo {

// Case-insensitive less-than: bytes compared after upper-casing ASCII letters.
struct ci_less {
    bool operator()(const AnsiString& a, const AnsiString& b) const;
};

using KeyValueMap = std::map<AnsiString, AnsiString, ci_less>;

class TIniFile : public TCustomIniFile {
public:
    // Reads the file when it exists; the content is saved back to the same name.
    explicit TIniFile(const AnsiString& fileName);
    // Saves (unless disabled or nameless). A failing save is reported to the debugger output,
    // never thrown: call UpdateFile or Save first to learn whether the file was written.
    ~TIniFile() override;

    // Writes the content to saveFileName; raises EIniFileException when it cannot.
    void UpdateFile() override;
    // The same, reporting instead of raising: true when the file was written.
    bool Save();
    // Appends the content as lines: "[section]", "name=value" ..., then an empty line.
    void WriteLines(TStringList* list) const;

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) override;
    // Refuses names and values that would corrupt the file (EIniFileException).
    void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) override;
    void ReadSections(TStringList* list) override;
    void ReadSection(const AnsiString& section, TStringList* list) override;
    void EraseSection(const AnsiString& section) override;
    void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
    bool SectionExists(const AnsiString& section) override;
    bool ValueExists(const AnsiString& section, const AnsiString& ident) override;

    AnsiString saveFileName;   // empty: nothing is written
    bool saveDisabled = false;

private:
    std::map<AnsiString, KeyValueMap, ci_less> sections;
};

}  // namespace Lumo
