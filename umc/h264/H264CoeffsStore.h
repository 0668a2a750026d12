#pragma once
// Storage for the coefficient rings of a decoder's slices. A slice holds its ring only from its
// first decode piece until its last piece is reconstructed, so that pictures cut into thousands
// of slices reuse a few warm blocks instead of mapping fresh memory for every slice.
// Rings are taken and given back by any decoding thread: the store has a lock of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace UMC {

class H264CoeffsStore {
public:
    // A block of at least bytes (its size, a power of two, in capacity); nullptr when none can be had.
    std::unique_ptr<uint8_t[]> Take(size_t bytes, size_t& capacity);
    // A block as taken, with the capacity Take gave.
    void Give(std::unique_ptr<uint8_t[]> block, size_t capacity);
    // What the blocks kept for reuse add up to.
    size_t KeptBytes();

    // Blocks kept beyond this total are freed.
    static constexpr size_t kKeptBytes = size_t(64) << 20;

private:
    static constexpr int kClasses = 48;
    std::mutex lock;
    std::array<std::vector<std::unique_ptr<uint8_t[]>>, kClasses> kept;
    size_t keptBytes = 0;
};

} // namespace UMC
