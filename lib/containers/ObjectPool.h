#pragma once
// A locked pool of reusable objects: a free list of objects waiting to be handed out again
// and a list of every object the pool made, which clearing or destroying the pool destroys.
#include <memory>
#include <mutex>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SyncObjs.h"

class TObjectPoolBase {
public:
    TObjectPoolBase();
    ~TObjectPoolBase();
    TObjectPoolBase(const TObjectPoolBase&) = delete;
    TObjectPoolBase& operator=(const TObjectPoolBase&) = delete;

protected:
    std::unique_ptr<TCriticalSection> lock;
    std::unique_ptr<TList> freeList;     // never owns its objects
    std::unique_ptr<TList> allObjects;   // the pool destroys these
    int created = 0;                     // objects made so far
    int handedOut = 0;                   // objects currently held by users
};

template <typename T>
class TObjectPool : public TObjectPoolBase {
public:
    TObjectPool() = default;
    ~TObjectPool() { Clear(); }

    // Hands out the most recently returned object, or a new one.
    T* TakeObject()
    {
        std::lock_guard<TCriticalSection> guard(*lock);
        if (freeList->Count > 0) {
            T* object = static_cast<T*>(freeList->Get(freeList->Count - 1));
            freeList->Delete(freeList->Count - 1);
            ++handedOut;
            return object;
        }
        auto object = std::make_unique<T>();
        allObjects->Add(object.get());
        ++created;
        ++handedOut;
        return object.release();
    }

    // Appends the object to the free list. An object this pool did not make, NULL, or one
    // already waiting in the free list is refused (false): handing it out later would give
    // one object to two users, or an object the pool cannot destroy.
    bool ReturnObject(T* object)
    {
        std::lock_guard<TCriticalSection> guard(*lock);
        if (object == nullptr || allObjects->IndexOf(object) < 0 || freeList->IndexOf(object) >= 0)
            return false;
        freeList->Add(object);
        if (handedOut > 0)
            --handedOut;
        return true;
    }

    // Destroys every object the pool made, also those still handed out; the pool stays usable.
    void Clear()
    {
        std::lock_guard<TCriticalSection> guard(*lock);
        freeList->Clear();
        for (int i = 0; i < allObjects->Count; ++i)
            delete static_cast<T*>(allObjects->Get(i));
        allObjects->Clear();
        handedOut = 0;
    }

    int FreeCount() const
    {
        std::lock_guard<TCriticalSection> guard(*lock);
        return freeList->Count;
    }
    int ObjectCount() const
    {
        std::lock_guard<TCriticalSection> guard(*lock);
        return allObjects->Count;
    }
};
