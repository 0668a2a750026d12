#pragma once
// Typed lists of item pointers over TList: TtsTypedList guards every operation with a
// multi-read, exclusive-write lock; TTypedList has no lock. Both can own their items.
//
// The members of every TtsTypedList<T> the system uses are part of the executable's exported
// interface. The module that defines an element type instantiates its list in the .cpp that
// defines the type's members:
//     template class TtsTypedList<TDeviceDataInput>;
// A list that no one here constructs has only the members its users call instantiated, one by
// one (see lib/periphery/ClientHandlerLists.cpp). The basic element types are instantiated in
// TypedListExports.cpp (target lumo_containers_exports); it and the periphery's units are
// object libraries linked directly into the executable.
#include <memory>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SyncObjs.h"

namespace Lumo::detail {
// Destroying an owned item is deleting the T*: the most-derived destructor runs where T's is virtual.
template <typename T>
void DestroyItem(T* item)
{
    delete item;
}
}  // namespace Lumo::detail

template <typename T>
class TtsTypedList : public TList {
public:
    explicit TtsTypedList(bool ownsItems);
    ~TtsTypedList() override;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    T* Get(int index);
    T* First();
    T* Last();
    int IndexOf(T* item);
    int Add(T* item);
    void Insert(int index, T* item);
    void Put(int index, T* item);
    void Delete(int index);
    int Remove(T* item);
    void Clear() override;

    bool OwnsItems() const { return ownsItems_; }

private:
    std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> synchronizer_;
    const bool ownsItems_;
};

template <typename T>
class TTypedList : public TList {
public:
    explicit TTypedList(bool ownsItems) : ownsItems_(ownsItems) { Clear(); }
    ~TTypedList() override { Clear(); }

    // Never raises: an index outside the list gives NULL.
    T* Get(int index)
    {
        if (index < 0 || index >= Count)
            return nullptr;
        return static_cast<T*>(TList::Get(index));
    }
    int Add(T* item) { return TList::Add(item); }
    void Clear() override
    {
        if (ownsItems_) {
            for (int i = 0; i < Count; ++i)
                Lumo::detail::DestroyItem(static_cast<T*>(TList::Get(i)));
        }
        TList::Clear();
    }
    bool OwnsItems() const { return ownsItems_; }

private:
    const bool ownsItems_;
};

// --- TtsTypedList members ---

template <typename T>
TtsTypedList<T>::TtsTypedList(bool ownsItems)
    : synchronizer_(std::make_unique<TMultiReadExclusiveWriteSynchronizer>()), ownsItems_(ownsItems)
{
    Clear();
}

template <typename T>
TtsTypedList<T>::~TtsTypedList()
{
    // The lock goes first: lock calls from here on (ours, or an item destructor's) do nothing.
    synchronizer_.reset();
    Clear();
}

template <typename T>
void TtsTypedList<T>::ReadLock()
{
    if (synchronizer_)
        synchronizer_->BeginRead();
}

template <typename T>
void TtsTypedList<T>::ReadUnlock()
{
    if (synchronizer_)
        synchronizer_->EndRead();
}

template <typename T>
void TtsTypedList<T>::WriteLock()
{
    if (synchronizer_)
        synchronizer_->BeginWrite();
}

template <typename T>
void TtsTypedList<T>::WriteUnlock()
{
    if (synchronizer_)
        synchronizer_->EndWrite();
}

// Every operation releases its lock on the way out, also when TList raises.
template <typename T>
T* TtsTypedList<T>::Get(int index)
{
    TReadLockGuard guard(synchronizer_.get());
    return static_cast<T*>(TList::Get(index));
}

template <typename T>
T* TtsTypedList<T>::First()
{
    TReadLockGuard guard(synchronizer_.get());
    return static_cast<T*>(TList::Get(0));
}

template <typename T>
T* TtsTypedList<T>::Last()
{
    TReadLockGuard guard(synchronizer_.get());
    return static_cast<T*>(TList::Get(Count - 1));
}

template <typename T>
int TtsTypedList<T>::IndexOf(T* item)
{
    TReadLockGuard guard(synchronizer_.get());
    return TList::IndexOf(item);
}

template <typename T>
int TtsTypedList<T>::Add(T* item)
{
    TWriteLockGuard guard(synchronizer_.get());
    return TList::Add(item);
}

template <typename T>
void TtsTypedList<T>::Insert(int index, T* item)
{
    TWriteLockGuard guard(synchronizer_.get());
    TList::Insert(index, item);
}

template <typename T>
void TtsTypedList<T>::Put(int index, T* item)
{
    TWriteLockGuard guard(synchronizer_.get());
    TList::Put(index, item);
}

template <typename T>
void TtsTypedList<T>::Delete(int index)
{
    TWriteLockGuard guard(synchronizer_.get());
    if (ownsItems_) {
        // A bad index fails here, before anything is destroyed or removed.
        T* item = Get(index);
        Lumo::detail::DestroyItem(item);
    }
    TList::Delete(index);
}

template <typename T>
int TtsTypedList<T>::Remove(T* item)
{
    TWriteLockGuard guard(synchronizer_.get());
    const int index = TList::Remove(item);
    if (ownsItems_ && index != -1)
        Lumo::detail::DestroyItem(item);
    return index;
}

template <typename T>
void TtsTypedList<T>::Clear()
{
    TWriteLockGuard guard(synchronizer_.get());
    if (ownsItems_) {
        for (int i = 0; i < Count; ++i)
            Lumo::detail::DestroyItem(Get(i));
    }
    TList::Clear();
}
