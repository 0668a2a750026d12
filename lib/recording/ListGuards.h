#pragma once
// Scoped read and write locks on a locked typed list, so that no lock stays held when the
// guarded code throws.
template <typename List>
class TListReadGuard {
public:
    explicit TListReadGuard(List& list) : list_(list) { list_.ReadLock(); }
    ~TListReadGuard() { list_.ReadUnlock(); }
    TListReadGuard(const TListReadGuard&) = delete;
    TListReadGuard& operator=(const TListReadGuard&) = delete;

private:
    List& list_;
};

template <typename List>
class TListWriteGuard {
public:
    explicit TListWriteGuard(List& list) : list_(list) { list_.WriteLock(); }
    ~TListWriteGuard() { list_.WriteUnlock(); }
    TListWriteGuard(const TListWriteGuard&) = delete;
    TListWriteGuard& operator=(const TListWriteGuard&) = delete;

private:
    List& list_;
};
