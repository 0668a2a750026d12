/*
 * Checks the cache-line allocator and the reference-counted records made through MakeSharedRecord.
 * The first test takes small and large blocks in turn, compares the lines they cover pair by pair,
 * and frees them only afterwards, so all blocks are live during the comparison. The second counts
 * destructor runs through a pointer while holders come and go.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "umc/core/SharedRecord.h"

using namespace UMC;

// Blocks of the counts' allocator are whole lines: no two share one, whatever their size.
TEST(SharedRecord, CountsGetCacheLinesOfTheirOwn)
{
    struct Small {
        int32_t x;
    };
    CacheLineAllocator<Small> small;
    CacheLineAllocator<char[100]> large;
    std::vector<std::pair<uintptr_t, uintptr_t>> blocks; // [first line, past the last byte)
    // The int names the allocator that must take the block back: 0 for small, 1 for large.
    std::vector<std::pair<void*, int>> owned;
    for (int i = 0; i < 16; ++i) {
        Small* s = small.allocate(1);
        auto* l = large.allocate(1);
        blocks.emplace_back(reinterpret_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(s) + sizeof(Small));
        blocks.emplace_back(reinterpret_cast<uintptr_t>(l), reinterpret_cast<uintptr_t>(l) + 100);
        owned.emplace_back(s, 0);
        owned.emplace_back(l, 1);
    }
    for (const auto& [first, end] : blocks)
        EXPECT_EQ(first % kCacheLine, 0u);
    const auto firstLine = [](const auto& b) { return b.first / kCacheLine; };
    // The end is exclusive, hence the minus one: an end on a line boundary would otherwise claim
    // the next line too.
    const auto lastLine = [](const auto& b) { return (b.second - 1) / kCacheLine; };
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = i + 1; j < blocks.size(); ++j)
            EXPECT_TRUE(lastLine(blocks[i]) < firstLine(blocks[j]) || lastLine(blocks[j]) < firstLine(blocks[i]));
    for (auto [p, kind] : owned)
        kind ? large.deallocate(static_cast<char(*)[100]>(p), 1) : small.deallocate(static_cast<Small*>(p), 1);
}

TEST(SharedRecord, RecordLivesUntilItsLastHolderLetsGo)
{
    int destroyed = 0;
    struct Record {
        Record(std::string t, int* d) : text(std::move(t)), destroyed(d) {}
        ~Record() { ++*destroyed; }
        std::string text;
        int* destroyed;
    };
    std::shared_ptr<const Record> kept;
    {
        auto record = MakeSharedRecord<Record>("picture parameters", &destroyed);
        EXPECT_EQ(record->text, "picture parameters");
        kept = record;
        EXPECT_EQ(record.use_count(), 2);
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(kept->text, "picture parameters");
    kept.reset();
    EXPECT_EQ(destroyed, 1);
    // Const records, as the slices hold them.
    auto weights = MakeSharedRecord<const std::vector<int16_t>>(size_t(64), int16_t(32));
    // The arguments reach the count-and-value constructor, giving 64 elements of 32 and not a list
    // of the two numbers.
    EXPECT_EQ(weights->size(), 64u);
    EXPECT_EQ((*weights)[63], 32);
}
