#include "Core/Bridges/CBridge.h"

#include "Core/Bridges/CBridgeRegistry.h"

namespace brv {

// Lock order everywhere below: the bridge's lock, then the bucket lock of a base, then
// that base's lock (taken inside CBridgeBase::detach and CBridgeBase::file). A base is used
// only while its bucket lock is held and its address was found there: its destructor
// cannot begin meanwhile.

CBridge::~CBridge()
{
    CLockScope scope(lock);
    CBridgeBase* current = base.load();
    if (current == nullptr)
        return;
    CBridgeRegistry::CBucket& bucket = CBridgeRegistry::instance().bucketOf(current);
    CLockScope bucketScope(bucket.lock);
    if (bucket.containsLocked(current))
        current->detach(this, key);
}

bool CBridge::attach(CBridgeBase* newBase, int64_t newKey)
{
    CLockScope scope(lock);

    CBridgeBase* oldBase = base.load();
    if (oldBase != nullptr) {
        CBridgeRegistry::CBucket& bucket = CBridgeRegistry::instance().bucketOf(oldBase);
        CLockScope bucketScope(bucket.lock);
        if (bucket.containsLocked(oldBase))
            oldBase->detach(this, key);
    }

    base.store(newBase);
    if (newBase == nullptr)
        return true;

    CBridgeRegistry::CBucket& bucket = CBridgeRegistry::instance().bucketOf(newBase);
    CLockScope bucketScope(bucket.lock);
    if (!bucket.containsLocked(newBase))
        return true;    // stranded: the base is gone; the bridge keeps the pointer and its key
    key = newBase->getKey(newKey);
    if (!newBase->file(this, key)) {
        base.store(nullptr);
        return false;
    }
    return true;
}

int64_t CBridge::filedKey()
{
    CLockScope scope(lock);
    return key;
}

} // namespace brv
