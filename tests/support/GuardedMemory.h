#pragma once
// Memory between two pages that cannot be touched: a read just before or just past it faults.
#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace lumo_test {

// `size` bytes ending where the unreadable page after them begins.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (size + page_ - 1) / page_;
        length_ = (pages + 2) * page_;
        void* m = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t*>(m);
        if (mprotect(base_ + page_, pages * page_, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, length_);
            base_ = nullptr;
            return;
        }
        bytes_ = base_ + page_ + pages * page_ - size;
        size_ = size;
    }
    ~GuardedBytes()
    {
        if (base_)
            munmap(base_, length_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }
    static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

private:
    uint8_t* base_ = nullptr;
    uint8_t* bytes_ = nullptr;
    size_t page_ = 0, length_ = 0, size_ = 0;
};

} // namespace lumo_test
