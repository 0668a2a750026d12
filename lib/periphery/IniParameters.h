#pragma once
// The settings store kept in an INI file: a key path is a section, a value a name=value line.
// The file is read when a key is opened and written whole when the store is closed dirty.
#include <memory>

#include "lib/periphery/Parameters.h"
#include "platform/vcl/IniFiles.h"

class TIniParameters : public TParameters {
public:
    explicit TIniParameters(const AnsiString& masterKey);
    // Closes (and so saves) an open store; a failing save is reported to the debugger
    // output, never thrown.
    ~TIniParameters() override;

    AnsiString Get_MasterKey();
    // Takes the text up to the first ',' (and the comma) off text and returns it as a
    // hexadecimal number. A field that is empty, not hexadecimal or wider than 32 bits
    // gives 0; a byte buffer keeps the low 8 bits of what it returns.
    int GetHex(AnsiString& text);

    void* GetRootKey() override;
    void SetRootKey(void* rootKey) override;
    int DoOpen(AnsiString key) override;
    int DoClose() override;
    bool DoExists(AnsiString key) override;
    int DoDelete(AnsiString key) override;
    int DoOpenEx(AnsiString key) override;
    int DoEnumKeys(TStringList* list) override;
    int DoDeleteKey(AnsiString key) override;
    Currency ReadCurrency(const AnsiString key) override;
    int ReadBinaryData(const AnsiString key, void* buffer, int size) override;
    bool ReadBool(const AnsiString key) override;
    TDateTime ReadDate(const AnsiString key) override;
    TDateTime ReadDateTime(const AnsiString key) override;
    double ReadFloat(const AnsiString key) override;
    int ReadInteger(const AnsiString key) override;
    AnsiString ReadString(const AnsiString key) override;
    TDateTime ReadTime(const AnsiString key) override;
    int WriteCurrency(const AnsiString key, Currency value) override;
    int WriteBinaryData(const AnsiString key, void* buffer, int size) override;
    int WriteBool(const AnsiString key, bool value) override;
    int WriteDate(const AnsiString key, TDateTime value) override;
    int WriteDateTime(const AnsiString key, TDateTime value) override;
    int WriteFloat(const AnsiString key, double value) override;
    int WriteInteger(const AnsiString key, int value) override;
    int WriteString(const AnsiString key, const AnsiString value) override;
    int WriteTime(const AnsiString key, TDateTime value) override;

    // The file the open store reads and writes; empty when closed.
    AnsiString FileName() const { return iniFile ? iniFile->FileName() : AnsiString(); }
    const AnsiString& Section() const { return section; }
    bool IsDirty() const { return isDirty; }

    // Parses one hexadecimal field; false for a field GetHex reads as 0 by the rule above.
    static bool ParseHexField(const char* begin, const char* end, int& value);
    // Ten-thousandths of an amount read as a float: rounded to the nearest (ties to even);
    // false when it is not finite or outside the 64-bit range.
    static bool AmountToCurrency(double amount, Currency& value);

private:
    AnsiString IniFileName();
    template <typename Fn>
    int WriteValue(const AnsiString& key, Fn write);
    template <typename T, typename Fn>
    T ReadValue(const AnsiString& key, T missing, Fn read);

    bool isDirty = false;
    AnsiString section;
    std::unique_ptr<TMemIniFile> iniFile;
};
