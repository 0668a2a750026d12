#pragma once
// The display-processing thread and its items.
#include <memory>

#include "lib/containers/TypedList.h"
#include "lib/periphery/DVThread.h"
#include "lib/video/QelBitmap.h"
#include "platform/vcl/SyncObjs.h"

// One display-processing item: owned class-library objects around its picture buffer.
class TProcessItem : public TObject {
public:
    // Four objects, then the picture, then two more, each only when set.
    ~TProcessItem() override;

    std::unique_ptr<TObject> first[4];
    std::unique_ptr<TQelBitmap> picture;
    std::unique_ptr<TObject> last[2];
};

using TtsProcessItemList = TtsTypedList<TProcessItem>;

class TProcessThread : public TDVThread {
public:
    explicit TProcessThread(bool createSuspended);
    // Stops its own thread first (a base destructor cannot reach this class's members in
    // time), then the item list and the lock.
    ~TProcessThread() override;

    TtsProcessItemList* Items() { return items.get(); }
    TCriticalSection* Lock() { return lock.get(); }
    AnsiString name;

protected:
    // The processing loop is not part of this library.
    void Work() override {}

private:
    std::unique_ptr<TtsProcessItemList> items;
    std::unique_ptr<TCriticalSection> lock;
};
