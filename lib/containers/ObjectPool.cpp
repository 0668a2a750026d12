#include "lib/containers/ObjectPool.h"

TObjectPoolBase::TObjectPoolBase()
    : lock(std::make_unique<TCriticalSection>()),
      freeList(std::make_unique<TList>()),
      allObjects(std::make_unique<TList>())
{
}

// The lists and the lock go in this order; pooled objects are the derived pool's to destroy.
TObjectPoolBase::~TObjectPoolBase()
{
    freeList.reset();
    allObjects.reset();
    lock.reset();
}
