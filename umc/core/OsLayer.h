#pragma once
// The media framework's only way to the operating system: events, mutexes and threads
// as plain functions over three records, with thin classes around them.
#include <cstddef>
#include <cstdint>

#include "umc/core/Status.h"

namespace UMC {
namespace os {
struct EventObject;
struct MutexObject;
struct ThreadObject;
} // namespace os
} // namespace UMC

struct OsEvent {
    UMC::os::EventObject* handle = nullptr;
};

struct OsMutex {
    UMC::os::MutexObject* handle = nullptr; // the lock itself (recursive)
    int32_t initialised = 0;
};

struct OsThread {
    UMC::os::ThreadObject* handle = nullptr;
    OsMutex lock;
    int32_t waiters = 0;
};

// A thread function: one pointer argument, a 32-bit result.
using OsThreadFunction = uint32_t (*)(void*);

void OsEventSetInvalid(OsEvent* e);
bool OsEventIsValid(const OsEvent* e);
UMC::Status OsEventInit(OsEvent* e, bool manualReset, bool initiallySignalled);
UMC::Status OsEventSignal(OsEvent* e);
UMC::Status OsEventReset(OsEvent* e);
UMC::Status OsEventWait(OsEvent* e);
UMC::Status OsEventTimedWait(OsEvent* e, uint32_t milliseconds);
void OsEventDestroy(OsEvent* e);

void OsMutexSetInvalid(OsMutex* m);
int32_t OsMutexIsValid(const OsMutex* m);
UMC::Status OsMutexInit(OsMutex* m);
UMC::Status OsMutexEnter(OsMutex* m);
// Takes the lock only if it is free (or held by the caller): true when taken.
bool OsMutexTryEnter(OsMutex* m);
UMC::Status OsMutexLeave(OsMutex* m);
void OsMutexDestroy(OsMutex* m);

int OsGetCpuCount();


void OsThreadSetInvalid(OsThread* t);
bool OsThreadIsValid(OsThread* t);
bool OsThreadCreate(OsThread* t, OsThreadFunction function, void* argument);
void OsThreadWait(OsThread* t);
void OsThreadClose(OsThread* t);

namespace UMC {

class Event {
public:
    Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    virtual ~Event();
    Status Init(bool manualReset, bool initiallySignalled);
    Status Set() { return OsEventSignal(&handle); }
    Status Reset() { return OsEventReset(&handle); }
    Status Wait() { return OsEventWait(&handle); }
    Status Wait(uint32_t milliseconds) { return OsEventTimedWait(&handle, milliseconds); }
    OsEvent handle;
};

class Mutex {
public:
    Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    virtual ~Mutex();
    Status Init();
    Status Lock();
    // The lock if it is free now (or held by this thread already): true when taken.
    bool TryLock();
    Status Unlock();
    OsMutex handle;
};

class Thread {
public:
    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();
    Status Create(OsThreadFunction function, void* argument);
    bool IsValid() { return OsThreadIsValid(&handle); }
    void Wait() { OsThreadWait(&handle); }
    void Close() { OsThreadClose(&handle); }
    OsThread handle;
};

} // namespace UMC
