#pragma once
// Records the intake shares with the decoding threads. The intake takes and drops holds on such a
// record for every slice while the threads read it: the count of holders sits on a cache line of
// its own, apart from the record and from whatever the heap puts beside it (make_shared puts it
// beside the record), or every hold taken steals the line the threads are reading and waits for
// it to come back.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace UMC {

inline constexpr std::size_t kCacheLine = 64;

// Whole cache lines, each block starting one.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(Bytes(n), std::align_val_t{kCacheLine})); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{kCacheLine}); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static std::size_t Bytes(std::size_t n)
    {
        if (n > (static_cast<std::size_t>(-1) - kCacheLine) / sizeof(T))
            throw std::bad_array_new_length();
        return (n * sizeof(T) + kCacheLine - 1) / kCacheLine * kCacheLine;
    }
};

template <class T, class... Args>
std::shared_ptr<T> MakeSharedRecord(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), std::default_delete<T>(), CacheLineAllocator<T>());
}

} // namespace UMC
