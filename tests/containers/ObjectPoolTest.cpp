#include "lib/containers/ObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

std::vector<int>* gDestroyed = nullptr;
int gNextId = 0;

struct Pooled {
    Pooled() : id(gNextId++) {}
    virtual ~Pooled()
    {
        if (gDestroyed)
            gDestroyed->push_back(id);
    }
    int id;
};

class ObjectPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gNextId = 0;
        gDestroyed = &destroyed;
    }
    void TearDown() override { gDestroyed = nullptr; }
    std::vector<int> destroyed;
};

TEST_F(ObjectPoolTest, ReturnedObjectIsHandedOutAgain)
{
    TObjectPool<Pooled> pool;
    Pooled* a = pool.TakeObject();
    Pooled* b = pool.TakeObject();
    EXPECT_NE(a, b);
    EXPECT_TRUE(pool.ReturnObject(a));
    EXPECT_TRUE(pool.ReturnObject(b));
    EXPECT_EQ(pool.FreeCount(), 2);
    EXPECT_TRUE(destroyed.empty());
    // The last object returned stands at the end of the free list and goes out first.
    EXPECT_EQ(pool.TakeObject(), b);
    EXPECT_EQ(pool.TakeObject(), a);
    EXPECT_EQ(pool.ObjectCount(), 2);
}

TEST_F(ObjectPoolTest, ClearDestroysFreeAndHandedOutObjectsOnce)
{
    TObjectPool<Pooled> pool;
    Pooled* a = pool.TakeObject();
    pool.TakeObject();   // kept by its user, never returned
    pool.ReturnObject(a);
    pool.Clear();
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1}));
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(pool.ObjectCount(), 0);
    // Still usable after Clear.
    Pooled* c = pool.TakeObject();
    EXPECT_EQ(c->id, 2);
    EXPECT_EQ(pool.ObjectCount(), 1);
}

TEST_F(ObjectPoolTest, DestructorDestroysEveryObject)
{
    {
        TObjectPool<Pooled> pool;
        Pooled* a = pool.TakeObject();
        pool.TakeObject();
        pool.TakeObject();
        pool.ReturnObject(a);
    }
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2}));
}

TEST_F(ObjectPoolTest, ReturnRefusesForeignNullAndDuplicate)
{
    TObjectPool<Pooled> pool;
    Pooled* a = pool.TakeObject();
    Pooled foreign;
    EXPECT_FALSE(pool.ReturnObject(&foreign));
    EXPECT_FALSE(pool.ReturnObject(nullptr));
    EXPECT_TRUE(pool.ReturnObject(a));
    EXPECT_FALSE(pool.ReturnObject(a));
    EXPECT_EQ(pool.FreeCount(), 1);
    // A duplicate in the free list would hand one object to two users.
    Pooled* x = pool.TakeObject();
    Pooled* y = pool.TakeObject();
    EXPECT_NE(x, y);
}

// The base alone frees its lists and lock, never the pooled objects.
struct BarePool : TObjectPoolBase {
    void Adopt(Pooled* p) { allObjects->Add(p); freeList->Add(p); }
};

TEST_F(ObjectPoolTest, BaseDestructorLeavesObjectsAlone)
{
    auto* p = new Pooled;
    {
        BarePool bare;
        bare.Adopt(p);
    }
    EXPECT_TRUE(destroyed.empty());
    delete p;
}

TEST_F(ObjectPoolTest, ThreadsShareOnePool)
{
    gDestroyed = nullptr;   // the log is not thread-safe
    TObjectPool<Pooled> pool;
    auto user = [&] {
        for (int i = 0; i < 2000; ++i) {
            Pooled* p = pool.TakeObject();
            p->id = -p->id;   // a write that races if two users got the same object
            p->id = -p->id;
            EXPECT_TRUE(pool.ReturnObject(p));
        }
    };
    std::thread t1(user), t2(user), t3(user);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_LE(pool.ObjectCount(), 3);
    EXPECT_EQ(pool.FreeCount(), pool.ObjectCount());
}

}  // namespace
