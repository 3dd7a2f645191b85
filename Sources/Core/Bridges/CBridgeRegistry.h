#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CBridgeBase;

/// The process-wide registry of live bridge bases, which tells a bridge whether the base it
/// points to still exists. Addresses are spread over 64 buckets, each with its own lock and
/// its own set of the addresses of the live bases that fall into it.
///
/// A base enters its bucket at the end of its construction and leaves it at the start of
/// its destruction. A bridge uses a base (detaches from it, asks its key, files itself)
/// only while it holds the base's bucket lock and has found the base's address there, so
/// the base cannot start dying meanwhile.
///
/// One instance, made during static initialisation before any base and destroyed at
/// unload, its buckets 63 down to 0. Any thread.
class CBridgeRegistry
{
public:
    static constexpr int kBucketCount = 64;

    /// One bucket: its lock guards its set of live bases (the values are unused).
    struct CBucket
    {
        CCriticalSection lock;
        COrderedMap<const CBridgeBase*, uint8_t> bases;

        /// Whether base is live; the caller holds lock.
        bool containsLocked(const CBridgeBase* base) const { return bases.find(base) != bases.end(); }
    };

    CBridgeRegistry() = default;

    /// The process's registry.
    static CBridgeRegistry& instance();

    /// The bucket of an address a: ((a >> 4) xor (a >> 12) xor (a >> 20) xor (a >> 28))
    /// and 63, on the 64-bit address, so that neighbouring objects spread over the buckets.
    static int bucketIndex(const void* address);
    CBucket& bucketOf(const void* address) { return buckets[bucketIndex(address)]; }

    /// Whether base is live now, read under its bucket's lock. For inspection; never called
    /// while holding a base's lock, which would take the locks against their order.
    static bool isLive(const CBridgeBase* base);

private:
    // An array is destroyed from its last element to its first: locks 63 down to 0.
    CBucket buckets[kBucketCount];

    CBridgeRegistry(const CBridgeRegistry&) = delete;
    CBridgeRegistry& operator=(const CBridgeRegistry&) = delete;
};

} // namespace brv
