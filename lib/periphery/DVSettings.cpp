/*
 * Builds and releases the settings objects and cuts delimited parameter texts into lists.
 * GetValueList empties the value list and refills it through SplitText at each call, so earlier
 * pieces are gone afterwards. None of the code here takes the locks it creates.
 */
#include "lib/periphery/DVSettings.h"

#include "lib/periphery/DatabaseImage.h"

template class TtsTypedList<TProcessSettings>;
template class TtsTypedList<TDeviceSettings>;

namespace {
AnsiString TrimControls(const std::string& s)
{
    size_t b = 0, e = s.size();
    // The cast keeps bytes above 7F, which are negative where char is signed, from counting as
    // blanks.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return AnsiString(s.substr(b, e - b));
}
}  // namespace

void TDVParam::SplitText(const AnsiString& text, TStringList* list, char delimiter)
{
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        list->Add(TrimControls(text.substr(start, at - start)));
        start = at + 1;
    }
    // The rest after the last delimiter is added even when empty: "a," gives a and an empty piece.
    list->Add(TrimControls(text.substr(start)));
}

TDVSettings::TDVSettings() : nullParam(std::make_unique<TDVParamNull>()), params(std::make_unique<TDVParamList>(true)) {}

TDVSettings::~TDVSettings()
{
    nullParam.reset();
    params.reset();
}

TDeviceSettings::TDeviceSettings()
    : sync(std::make_unique<TMultiReadExclusiveWriteSynchronizer>()),
      strings(std::make_unique<TStringList>()),
      valueList(std::make_unique<TStringList>()),
      images(std::make_unique<TDatabaseImageList>(true))
{
}

TStringList* TDeviceSettings::GetValueList()
{
    if (!valueList)
        return nullptr;
    valueList->Clear();
    TDVParam::SplitText(valueParam ? valueParam->value : AnsiString(), valueList.get(), ',');
    return valueList.get();
}

TDeviceSettings::~TDeviceSettings()
{
    data.reset();
    strings.reset();
    // The base destructor, which releases the parameters, runs only after this body, so valueParam
    // still points to a live parameter here.
    GetValueList();
    valueList.reset();
    sync.reset();
    images.reset();
}

TProcessSettings::TProcessSettings() : sync(std::make_unique<TMultiReadExclusiveWriteSynchronizer>()) {}

TProcessSettings::~TProcessSettings() { sync.reset(); }
