#include "lib/containers/TypedList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/containers/Tracked.h"

namespace {

using List = TtsTypedList<Tracked>;

TEST(TypedListLocking, WriteLockHolderUsesListAndExcludesOthers)
{
    List list(true);
    list.WriteLock();
    // Every operation nests inside the caller's write lock.
    list.Add(new Tracked(0, nullptr));
    list.Add(new Tracked(1, nullptr));
    EXPECT_EQ(list.Get(0)->id, 0);
    list.Delete(0);
    EXPECT_EQ(list.Count, 1);

    std::atomic<bool> started{false}, added{false};
    std::thread other([&] {
        started = true;
        list.Add(new Tracked(2, nullptr));
        added = true;
    });
    while (!started)
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(added);   // the other thread cannot get in while we hold the lock
    list.Clear();
    EXPECT_EQ(list.Count, 0);
    list.WriteUnlock();
    other.join();
    EXPECT_TRUE(added);
    EXPECT_EQ(list.Count, 1);
}

TEST(TypedListLocking, ReadersNestAndShare)
{
    List list(true);
    list.Add(new Tracked(0, nullptr));
    list.ReadLock();
    list.ReadLock();
    // A second thread reads while this one holds the read lock twice.
    std::thread reader([&] {
        list.ReadLock();
        EXPECT_EQ(list.Get(0)->id, 0);
        list.ReadUnlock();
    });
    reader.join();
    list.ReadUnlock();
    list.ReadUnlock();
    std::thread writer([&] { list.Add(new Tracked(1, nullptr)); });
    writer.join();
    EXPECT_EQ(list.Count, 2);
}

TEST(TypedListLocking, LockIsReleasedWhenAnOperationThrows)
{
    List list(true);
    EXPECT_THROW(list.Delete(4), EListError);
    EXPECT_THROW(list.First(), EListError);
    EXPECT_THROW(list.Insert(2, nullptr), EListError);
    std::thread other([&] { list.Add(new Tracked(0, nullptr)); });
    other.join();
    EXPECT_EQ(list.Count, 1);
}

// Writers keep the item count even and every item's payload whole at each unlock; readers
// check that under their read lock. A missing exclusion shows as an odd count or a torn item.
TEST(TypedListLocking, ConcurrentReadersAndWritersStress)
{
    struct Payload : Tracked {
        Payload(int id) : Tracked(id, nullptr), check(~id) {}
        int check;
    };
    TtsTypedList<Payload> list(true);
    constexpr int kRounds = 3000;
    std::atomic<int> readerFailures{0};
    std::atomic<bool> stop{false};

    auto writer = [&](int base) {
        for (int i = 0; i < kRounds; ++i) {
            list.WriteLock();
            list.Add(new Payload(base + 2 * i));
            list.Add(new Payload(base + 2 * i + 1));
            if (list.Count > 20) {
                // Drain a queue as the library does: Get(0) then Delete(0) under one write lock.
                while (list.Count > 4) {
                    Payload* head = list.Get(0);
                    if (head->check != ~head->id)
                        ++readerFailures;
                    list.Delete(0);
                }
            }
            list.WriteUnlock();
            if (i % 97 == 0) {
                list.WriteLock();
                Payload* extra = new Payload(-1);
                list.Add(extra);
                list.Remove(extra);
                list.Add(new Payload(-2));
                list.Remove(list.Last());
                list.WriteUnlock();
            }
        }
    };
    auto reader = [&] {
        while (!stop) {
            list.ReadLock();
            const int n = list.Count;
            if (n % 2 != 0)
                ++readerFailures;
            for (int i = 0; i < n; ++i) {
                Payload* p = list.Get(i);
                if (p == nullptr || p->check != ~p->id)
                    ++readerFailures;
            }
            if (n > 0 && list.IndexOf(list.Last()) != n - 1)
                ++readerFailures;
            list.ReadUnlock();
        }
    };

    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back(reader);
    std::thread w1(writer, 0), w2(writer, 1000000);
    w1.join();
    w2.join();
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(readerFailures, 0);
    EXPECT_EQ(list.Count % 2, 0);
}

}  // namespace
