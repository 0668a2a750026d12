#pragma once
// Devices and what hangs off them: routing, dome control, descriptions and I/O settings.
#include <memory>
#include <vector>

#include "lib/containers/TypedList.h"
#include "lib/periphery/DVSettings.h"
#include "lib/periphery/LumoTimer.h"
#include "lib/video/QelBitmapObject.h"
#include "platform/vcl/SyncObjs.h"

class TRoutingItem : public TObject {};
using TRoutingList = TtsTypedList<TRoutingItem>;

class TDomeOption : public TObject {};

class TDomeOptions : public TObject {
public:
    // The five options, first to last.
    ~TDomeOptions() override;
    std::unique_ptr<TDomeOption> options[5];
};

class TDomeBase : public TObject {
public:
    // The timer before the options.
    ~TDomeBase() override;
    std::unique_ptr<TLumoTimer> timer;
    AnsiString name;
    std::unique_ptr<TDomeOptions> options;
};

class TDevice : public TObject {
public:
    // Routing list, settings, process settings, dome: in that order.
    ~TDevice() override;
    std::unique_ptr<TRoutingList> routing;
    std::unique_ptr<TDeviceSettings> settings;
    std::unique_ptr<TProcessSettings> processSettings;
    std::unique_ptr<TDomeBase> dome;
};

class TDeviceDescription;
using TDeviceDescriptionList = TtsTypedList<TDeviceDescription>;

class TDeviceDescription : public TObject {
public:
    ~TDeviceDescription() override;
    AnsiString texts[8];
    std::unique_ptr<TDeviceDescriptionList> children;   // nested descriptions
};

struct TDeviceNameLookup {
    AnsiString id, name, server;
};

class TAdamIOSettings : public TObject {
public:
    ~TAdamIOSettings() override;
    AnsiString texts[5];
    std::unique_ptr<TCriticalSection> lock;
};

// An export target of recordings; what it holds is its subclasses' business.
class TDeviceDataExport {
public:
    virtual ~TDeviceDataExport() = default;
};

using TQelBitmapObjectList = TtsTypedList<TQelBitmapObject>;

class TDisplayContextItem : public TObject {
public:
    // The drawing objects before the lock.
    ~TDisplayContextItem() override;
    std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> sync;
    std::unique_ptr<TQelBitmapObjectList> objects;
    std::vector<int32_t> layout;
};
