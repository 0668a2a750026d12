#pragma once
// Signals as the library's macros see them: XML parameter sets, signals, actions and macros.
#include <map>
#include <memory>
#include <string>

#include "lib/containers/TypedList.h"
#include "lib/periphery/DVSettings.h"
#include "lib/recording/QelMemoryStream.h"

namespace Lumo {

struct Parameter {
    std::string name, value;
};

class XmlParameters {
public:
    virtual ~XmlParameters() = default;
    std::string source, root;
    std::map<std::string, Parameter> parameters;   // owns every entry; goes before the strings
};

class SignalXml : public XmlParameters {};

}  // namespace Lumo

class TLumoSignal : public Lumo::SignalXml {
public:
    ~TLumoSignal() override;
    AnsiString name;
    std::unique_ptr<TDVParam> param;
    AnsiString device, source;
    std::unique_ptr<TStringList> values;
    AnsiString text, description;
    std::unique_ptr<TStringList> names;
    AnsiString time;
    std::string xml, raw;
};
using TLumoSignalList = TtsTypedList<TLumoSignal>;

class TLumoAction : public TObject {
public:
    ~TLumoAction() override;
    AnsiString name, kind;
    std::unique_ptr<TStringList> arguments;
    AnsiString target, text, description;
    std::string xml;
};
using TLumoActionList = TtsTypedList<TLumoAction>;

class TLumoMacro : public TObject {
public:
    // The string list, the action list, the signal list, then the single actions.
    ~TLumoMacro() override;
    AnsiString name, description;
    std::unique_ptr<TLumoSignalList> signals;
    std::unique_ptr<TLumoActionList> actions;
    std::unique_ptr<TLumoAction> onStart;
    std::unique_ptr<TLumoAction> onStop;
    std::unique_ptr<TLumoAction> onError;
    std::unique_ptr<TStringList> devices;
};

class TLumoMatch : public TObject {
public:
    ~TLumoMatch() override;
    std::unique_ptr<TQelMemoryStream> data;
    AnsiString name, score;
};

struct TLumoServerInfo {
    AnsiString name, address;
};
