#pragma once
// The library's settings-store interface: values under '\'-separated key paths of a store
// named by its master key. The storage operations are virtual and report status 1 (not
// provided) here; a concrete store (TIniParameters) implements them. A key path is kept exactly
// as the caller wrote it: only '\' separates its levels.
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Currency.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Graphics.h"

// Status of the last storage operation, shared by every store.
enum TParameterStatus {
    psOk = 0,
    psNotProvided = 1,
    psNotOpen = 2,
    psMissing = 4,       // the value, or the key, does not exist
    psDeleteFailed = 5,
    psException = 6,     // the storage raised (also: a refused name or value)
};

class TParameters {
public:
    explicit TParameters(const AnsiString& masterKey);
    virtual ~TParameters();
    TParameters(const TParameters&) = delete;
    TParameters& operator=(const TParameters&) = delete;

    virtual void* GetRootKey();
    virtual void SetRootKey(void* rootKey);
    virtual int DoOpen(AnsiString key);
    virtual int DoClose();
    virtual bool DoExists(AnsiString key);
    virtual int DoDelete(AnsiString key);
    virtual int DoOpenEx(AnsiString key);
    virtual int DoEnumKeys(TStringList* list);
    virtual int DoEnumValues(TStringList* list);
    virtual int DoDeleteKey(AnsiString key);
    virtual Currency ReadCurrency(const AnsiString key);
    virtual int ReadBinaryData(const AnsiString key, void* buffer, int size);
    virtual bool ReadBool(const AnsiString key);
    virtual TDateTime ReadDate(const AnsiString key);
    virtual TDateTime ReadDateTime(const AnsiString key);
    virtual double ReadFloat(const AnsiString key);
    virtual int ReadInteger(const AnsiString key);
    virtual AnsiString ReadString(const AnsiString key);
    virtual TDateTime ReadTime(const AnsiString key);
    virtual int WriteCurrency(const AnsiString key, Currency value);
    virtual int WriteBinaryData(const AnsiString key, void* buffer, int size);
    virtual int WriteBool(const AnsiString key, bool value);
    virtual int WriteDate(const AnsiString key, TDateTime value);
    virtual int WriteDateTime(const AnsiString key, TDateTime value);
    virtual int WriteFloat(const AnsiString key, double value);
    virtual int WriteInteger(const AnsiString key, int value);
    virtual int WriteString(const AnsiString key, const AnsiString value);
    virtual int WriteTime(const AnsiString key, TDateTime value);

    int Open(AnsiString key);
    int Open();
    int Close();
    int Delete(AnsiString key);
    bool Exists(AnsiString key);

    int Read(AnsiString key, AnsiString& value);
    int Read(AnsiString key, AnsiString& value, AnsiString def);
    int Read(AnsiString key, int& value, int def, int min, int max);
    int Read(AnsiString key, bool& value, bool def);
    int Read(AnsiString key, TColor& value, TColor def);
    int Read(AnsiString key, char* buffer, int size);
    int Read(AnsiString key, TDateTime& value, TDateTime def);
    int Read(AnsiString key, bool* values, bool def, int count);
    int Read(AnsiString key, int* values, int def, int min, int max, int count);
    int Read(AnsiString key, AnsiString* values, AnsiString def, int count);
    int Read(AnsiString key, TStringList* list);

    int Write(AnsiString key, AnsiString value);
    int Write(AnsiString key, const char* value) { return Write(key, AnsiString(value)); }
    int Write(AnsiString key, int value);   // also a TColor, which is an int here
    int Write(AnsiString key, bool value);
    int Write(AnsiString key, char* buffer, int size);
    int Write(AnsiString key, TDateTime& value);
    int Write(AnsiString key, bool* values, int count);
    int Write(AnsiString key, int* values, int count);
    int Write(AnsiString key, AnsiString* values, int count);
    int Write(AnsiString key, TStringList* list);

    AnsiString GetVersie();
    void SetCurrentKey(AnsiString key);
    void ChangeKey(AnsiString key);
    void ChangeKeyUp(bool unused);
    int DeleteCurrentKey();
    int EnumKeys(TStringList* list);
    int EnumValues(TStringList* list);

    int Status() const { return status; }
    bool Opened() const { return opened; }
    const AnsiString& MasterKey() const { return masterKey; }
    const AnsiString& CurrentKey() const { return currentKey; }
    const AnsiString& OpenedKey() const { return openedKey; }

protected:
    int SetStatus(int value) { return status = value; }

    AnsiString masterKey;
    AnsiString openedKey;
    AnsiString currentKey;
    int status = 0;
    bool opened = false;
};
