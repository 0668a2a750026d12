/*
 * Recycles power-of-two byte blocks between threads under one mutex. Take rounds a request up to
 * its size class and pops the block given back last, or allocates when that class is empty. Give
 * files the block under its capacity, or lets it be freed when the kept total would pass the
 * limit.
 */
#include "umc/h264/H264CoeffsStore.h"

#include <algorithm>
#include <bit>
#include <new>

namespace UMC {

namespace {
// Blocks come in powers of two from 2 KiB: rings of neighbouring sizes share them.
constexpr int kSmallestClass = 11;

int ClassOf(size_t bytes)
{
    // 5000 bytes round to 8192, class 13; 2048 or fewer give class 11.
    const size_t rounded = std::bit_ceil(std::max(bytes, size_t(1) << kSmallestClass));
    return std::countr_zero(rounded);
}
} // namespace

std::unique_ptr<uint8_t[]> H264CoeffsStore::Take(size_t bytes, size_t& capacity)
{
    capacity = 0;
    // Capped at 2^46, so c stays inside the 48 entries of kept.
    if (bytes == 0 || bytes > (size_t(1) << (kClasses - 2)))
        return nullptr;
    const int c = ClassOf(bytes);
    {
        std::lock_guard guard(lock);
        auto& list = kept[c];
        if (!list.empty()) {
            std::unique_ptr<uint8_t[]> block = std::move(list.back());
            list.pop_back();
            capacity = size_t(1) << c;
            keptBytes -= capacity;
            return block;
        }
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(1) << c]);
    if (block)
        capacity = size_t(1) << c;
    return block;
}

void H264CoeffsStore::Give(std::unique_ptr<uint8_t[]> block, size_t capacity)
{
    if (!block || capacity == 0 || !std::has_single_bit(capacity))
        return;
    const int c = std::countr_zero(capacity);
    if (c < kSmallestClass || c >= kClasses)
        return;
    std::lock_guard guard(lock);
    if (keptBytes + capacity > kKeptBytes)
        return; // freed here
    keptBytes += capacity;
    kept[c].push_back(std::move(block));
}

size_t H264CoeffsStore::KeptBytes()
{
    std::lock_guard guard(lock);
    return keptBytes;
}

} // namespace UMC
