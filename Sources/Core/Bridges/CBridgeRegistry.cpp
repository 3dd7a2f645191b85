/*
 * Spreads bases over separately locked buckets by address, so work on bases in different buckets
 * does not contend.
 */
#include "Core/Bridges/CBridgeRegistry.h"

#include "Core/Base/StaticInit.h"

namespace brv {
namespace {

CBridgeRegistry g_bridgeRegistry BRV_STATIC_ORDER(kStaticBridgeRegistry);

} // namespace

CBridgeRegistry& CBridgeRegistry::instance()
{
    return g_bridgeRegistry;
}

int CBridgeRegistry::bucketIndex(const void* address)
{
    uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    // The lowest four bits are dropped: 0x1230 gives 0x123 ^ 0x1 = 0x122, masked to 34.
    return static_cast<int>(((a >> 4) ^ (a >> 12) ^ (a >> 20) ^ (a >> 28)) & (kBucketCount - 1));
}

bool CBridgeRegistry::isLive(const CBridgeBase* base)
{
    CBucket& bucket = instance().bucketOf(base);
    CLockScope scope(bucket.lock);
    return bucket.containsLocked(base);
}

} // namespace brv
