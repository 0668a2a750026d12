#pragma once
// Device and processing settings: named parameters with a value text, grouped in settings.
#include <memory>

#include "lib/containers/TypedList.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SyncObjs.h"

class TDatabaseImageList;

class TDVParam : public TObject {
public:
    TDVParam() = default;
    TDVParam(const AnsiString& name, const AnsiString& value) : name(name), value(value) {}

    // Appends the pieces of text between delimiters to list, each without leading and
    // trailing blanks and control characters: "a, b,,c" gives a, b, an empty piece and c;
    // an empty text gives one empty piece.
    static void SplitText(const AnsiString& text, TStringList* list, char delimiter);

    AnsiString name, value, defaultValue, description;
};

// The parameter that stands for "no such parameter".
class TDVParamNull : public TDVParam {};

using TDVParamList = TTypedList<TDVParam>;

class TDVSettings : public TDVParam {
public:
    TDVSettings();
    ~TDVSettings() override;

    TDVParamNull* NullParam() { return nullParam.get(); }
    TDVParamList* Params() { return params.get(); }

private:
    std::unique_ptr<TDVParamNull> nullParam;
    std::unique_ptr<TDVParamList> params;   // owns its parameters
};

class TDeviceSettings : public TDVSettings {
public:
    TDeviceSettings();
    // Releases the array, the string list, the value list (refilled through GetValueList
    // first), the lock and the image list, in that order.
    ~TDeviceSettings() override;

    // Refills the value list from the comma-separated text of valueParam.
    TStringList* GetValueList();

    std::unique_ptr<uint8_t[]> data;
    AnsiString address;
    std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> sync;
    std::unique_ptr<TStringList> strings;
    std::unique_ptr<TStringList> valueList;
    std::unique_ptr<TDatabaseImageList> images;
    AnsiString user, password;
    TDVParam* valueParam = nullptr;   // one of this settings' parameters; not owned here
};

class TProcessSettings : public TDVSettings {
public:
    TProcessSettings();
    ~TProcessSettings() override;

    std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> sync;
    AnsiString profile;
};

using TProcessSettingsList = TtsTypedList<TProcessSettings>;
