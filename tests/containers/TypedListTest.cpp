/*
 * Checks which items two kinds of pointer list delete, in what order, and how they answer an index
 * outside the list. Tracked items write their id to a log when destroyed, so the log shows each
 * deletion and its place in the sequence; it has to outlive the items that write to it.
 * TtsTypedList, which has read and write locks, is mostly checked from a table, with a new fixture
 * for each row. Separate tests cover the end of a list's life and item destructors that call back
 * into the list's locks. TTypedList is checked last, and differs in giving null where the other
 * throws EListError.
 */
#include "lib/containers/TypedList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tests/containers/Tracked.h"

namespace {

using List = TtsTypedList<Tracked>;

// Items 0, 1, 2 in the list; item 9 is outside it.
struct Fixture {
    // Besides being compared with the expected order, this log tells ~Fixture which items are
    // already gone and must not be deleted again.
    std::vector<int> destroyed;
    std::vector<Tracked*> items;
    Tracked* outside;
    std::unique_ptr<List> list;

    // Items are added in id order, so at the start the index, the id and the position in items are
    // all the same number.
    explicit Fixture(bool owning)
    {
        for (int i = 0; i < 3; ++i)
            items.push_back(new Tracked(i, &destroyed));
        outside = new Tracked(9, &destroyed);
        list = std::make_unique<List>(owning);
        for (Tracked* t : items)
            list->Add(t);
    }

    std::vector<int> Ids()
    {
        std::vector<int> ids;
        for (int i = 0; i < list->Count; ++i) {
            Tracked* t = list->Get(i);
            // -100 stands for a null entry, which has no id to read; no item uses that number.
            ids.push_back(t ? t->id : -100);
        }
        return ids;
    }

    // Frees what neither the test nor the list destroyed (item i has id i, the outside one 9).
    ~Fixture()
    {
        // The list has to go first: an owning one deletes what it still holds, and those ids must
        // be in the log before it is read. After an owning Delete(1) the log holds 1, then 0 and 2
        // from here, which leaves only item 9 to free below.
        list.reset();
        // A copy is needed because the deletions below add to the log themselves.
        std::set<int> gone(destroyed.begin(), destroyed.end());
        for (int id = 0; id < static_cast<int>(items.size()); ++id)
            if (!gone.count(id))
                delete items[static_cast<size_t>(id)];
        if (!gone.count(9))
            delete outside;
    }
};

struct Case {
    std::string name;
    bool owning;
    // Operations without a return value give nullopt, which matches an empty result in the row.
    std::function<std::optional<int>(Fixture&)> op;
    std::vector<int> ids;          // list contents afterwards
    // Covers the operation alone. What ~Fixture destroys comes after the comparison and is not
    // counted.
    std::vector<int> destroyed;    // in order
    std::optional<int> result;     // return value, where the operation has one
    std::string error;             // EListError message, empty when none
};

TEST(TypedList, OwnershipAndIndexTable)
{
    // Put does not delete the item it replaces, even in an owning list, so that item is left to
    // the caller. Remove takes the first match only: from 0, 1, 2, 1 it removes index 1 and leaves
    // 0, 2, 1. Last on an empty list reports index -1, one below the count of 0.
    const std::vector<Case> cases = {
        {"owning Delete destroys", true, [](Fixture& f) { f.list->Delete(1); return std::nullopt; }, {0, 2}, {1}, {}, ""},
        {"non-owning Delete keeps", false, [](Fixture& f) { f.list->Delete(1); return std::nullopt; }, {0, 2}, {}, {}, ""},
        {"owning Delete past end", true, [](Fixture& f) { f.list->Delete(3); return std::nullopt; }, {0, 1, 2}, {}, {}, "List index out of bounds (3)"},
        {"owning Delete below 0", true, [](Fixture& f) { f.list->Delete(-1); return std::nullopt; }, {0, 1, 2}, {}, {}, "List index out of bounds (-1)"},
        {"non-owning Delete past end", false, [](Fixture& f) { f.list->Delete(5); return std::nullopt; }, {0, 1, 2}, {}, {}, "List index out of bounds (5)"},
        {"owning Remove destroys", true, [](Fixture& f) { return std::optional<int>(f.list->Remove(f.items[1])); }, {0, 2}, {1}, 1, ""},
        {"owning Remove absent", true, [](Fixture& f) { return std::optional<int>(f.list->Remove(f.outside)); }, {0, 1, 2}, {}, -1, ""},
        {"owning Remove NULL absent", true, [](Fixture& f) { return std::optional<int>(f.list->Remove(nullptr)); }, {0, 1, 2}, {}, -1, ""},
        {"non-owning Remove first of two", false,
         [](Fixture& f) { f.list->Add(f.items[1]); return std::optional<int>(f.list->Remove(f.items[1])); }, {0, 2, 1}, {}, 1, ""},
        {"owning Put keeps replaced", true, [](Fixture& f) { f.list->Put(1, f.outside); return std::nullopt; }, {0, 9, 2}, {}, {}, ""},
        {"non-owning Put", false, [](Fixture& f) { f.list->Put(1, f.outside); return std::nullopt; }, {0, 9, 2}, {}, {}, ""},
        {"Put past end", true, [](Fixture& f) { f.list->Put(3, f.outside); return std::nullopt; }, {0, 1, 2}, {}, {}, "List index out of bounds (3)"},
        {"owning Clear in order", true, [](Fixture& f) { f.list->Clear(); return std::nullopt; }, {}, {0, 1, 2}, {}, ""},
        {"owning Clear skips NULL", true,
         [](Fixture& f) { f.list->Insert(1, nullptr); f.list->Clear(); return std::nullopt; }, {}, {0, 1, 2}, {}, ""},
        {"non-owning Clear", false, [](Fixture& f) { f.list->Clear(); return std::nullopt; }, {}, {}, {}, ""},
        {"Insert at Count appends", true, [](Fixture& f) { f.list->Insert(3, f.outside); return std::nullopt; }, {0, 1, 2, 9}, {}, {}, ""},
        {"Insert past Count", true, [](Fixture& f) { f.list->Insert(4, f.outside); return std::nullopt; }, {0, 1, 2}, {}, {}, "List index out of bounds (4)"},
        {"Get past end", true, [](Fixture& f) { f.list->Get(3); return std::nullopt; }, {0, 1, 2}, {}, {}, "List index out of bounds (3)"},
        {"First on empty", false, [](Fixture& f) { f.list->Clear(); f.list->First(); return std::nullopt; }, {}, {}, {}, "List index out of bounds (0)"},
        {"Last on empty", false, [](Fixture& f) { f.list->Clear(); f.list->Last(); return std::nullopt; }, {}, {}, {}, "List index out of bounds (-1)"},
        {"IndexOf NULL", false,
         [](Fixture& f) { f.list->Add(nullptr); return std::optional<int>(f.list->IndexOf(nullptr)); }, {0, 1, 2, -100}, {}, 3, ""},
        {"IndexOf NULL absent", false, [](Fixture& f) { return std::optional<int>(f.list->IndexOf(nullptr)); }, {0, 1, 2}, {}, -1, ""},
        {"Add returns index", false, [](Fixture& f) { return std::optional<int>(f.list->Add(f.outside)); }, {0, 1, 2, 9}, {}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.owning);
        // Stays empty when the operation throws, so the rows that expect an error expect no result
        // either.
        std::optional<int> result;
        std::string error;
        try {
            result = c.op(f);
        } catch (const EListError& e) {
            error = e.Message;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(result, c.result);
        // Checked after errors too: an operation refused for its index must leave the list as it
        // was.
        EXPECT_EQ(f.Ids(), c.ids);
        EXPECT_EQ(f.destroyed, c.destroyed);
    }
}

TEST(TypedList, AddOnEmptyReturnsZero)
{
    // Must not own its items, since v lives on the stack and may not be deleted.
    TtsTypedList<int> list(false);
    int v = 0;
    EXPECT_EQ(list.Add(&v), 0);
    EXPECT_EQ(list.First(), &v);
    EXPECT_EQ(list.Last(), &v);
}

TEST(TypedList, DestructionDestroysItemsInIndexOrder)
{
    std::vector<int> destroyed;
    {
        List list(true);
        for (int i = 0; i < 5; ++i)
            list.Add(new Tracked(i, &destroyed));
        // An owning list may hold null; destroying it passes over the entry and adds nothing to
        // the log.
        list.Add(nullptr);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2, 3, 4}));

    // A non-owning list leaves every item alive.
    std::vector<Tracked> kept;
    destroyed.clear();
    // The list keeps pointers into the vector, so the vector must not move its elements while it
    // grows.
    kept.reserve(3);
    {
        List list(false);
        for (int i = 0; i < 3; ++i) {
            kept.emplace_back(i, nullptr);
            list.Add(&kept.back());
        }
    }
    EXPECT_TRUE(destroyed.empty());
}

// An item whose destructor takes the lock of the list that holds it.
struct LockingItem : Tracked {
    LockingItem(int id, std::vector<int>* log, List* owner) : Tracked(id, log), owner(owner) {}
    // Runs before ~Tracked writes the id, so an id in the log means that the lock calls returned.
    // If one of them blocked, the test would hang instead of failing.
    ~LockingItem() override
    {
        owner->ReadLock();
        owner->ReadUnlock();
        owner->WriteLock();
        owner->WriteUnlock();
    }
    // A plain pointer, because unique_ptr::reset clears the smart pointer before it deletes the
    // list, and the items still need the list's address at that time.
    List* owner;
};

TEST(TypedList, ItemDestructorMayLockTheList)
{
    std::vector<int> destroyed;
    // During destruction the lock is gone and every lock call returns at once.
    auto list = std::make_unique<List>(true);
    for (int i = 0; i < 3; ++i)
        list->Add(new LockingItem(i, &destroyed, list.get()));
    list.reset();
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2}));

    // During Delete and Clear the item's locks nest inside the list's write lock.
    List live(true);
    for (int i = 0; i < 3; ++i)
        live.Add(new LockingItem(i, &destroyed, &live));
    destroyed.clear();
    live.Delete(1);
    live.Clear();
    // Delete(1) logs 1 first, then Clear goes through the remaining items in index order, 0 and 2.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0, 2}));
}

TEST(UnlockedTypedList, GetOutsideGivesNull)
{
    std::vector<int> destroyed;
    TTypedList<Tracked> list(true);
    EXPECT_EQ(list.Add(new Tracked(0, &destroyed)), 0);
    list.Add(new Tracked(1, &destroyed));
    // Both ends are tried: -1 lies before the first item and 2 is the count, one past the last
    // index.
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(1)->id, 1);
    list.Clear();
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1}));
}

TEST(UnlockedTypedList, DestructionDestroysOwnedItemsOnce)
{
    std::vector<int> destroyed;
    {
        TTypedList<Tracked> list(true);
        for (int i = 0; i < 4; ++i)
            list.Add(new Tracked(i, &destroyed));
        list.Add(nullptr);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2, 3}));

    // Writes to the same log, so a deletion by the non-owning list below would show. Its own end
    // comes after the last check.
    Tracked kept(7, &destroyed);
    destroyed.clear();
    {
        TTypedList<Tracked> list(false);
        list.Add(&kept);
        list.Clear();
        EXPECT_EQ(list.Count, 0);
        // Added again after Clear so that the destructor, too, meets a list that still holds an
        // item it does not own.
        list.Add(&kept);
    }
    EXPECT_TRUE(destroyed.empty());
}

}  // namespace
