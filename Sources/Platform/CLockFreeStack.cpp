#ifndef __GCC_HAVE_SYNC_COMPARE_AND_SWAP_16
#error "CLockFreeStack.cpp must be built with -mcx16"
#endif

#include "Platform/CLockFreeStack.h"

#include <cstring>

namespace brv {

namespace {

using Pair = unsigned __int128;

Pair makePair(CStackEntry* head, uint64_t tag)
{
    return static_cast<Pair>(reinterpret_cast<uintptr_t>(head)) | (static_cast<Pair>(tag) << 64);
}

CStackEntry* headOf(Pair p)
{
    return reinterpret_cast<CStackEntry*>(static_cast<uintptr_t>(p));
}

uint64_t tagOf(Pair p)
{
    return static_cast<uint64_t>(p >> 64);
}

// The two halves may be read torn; the compare-and-swap that follows catches it. Each half
// is an atomic load all the same (a plain move on x86-64): a plain read racing with another
// thread's swap is undefined, and the head's load must acquire what the pushing thread wrote
// into the entry (its link) before its swap published it.
Pair readPair(const void* at)
{
    const uint64_t* halves = static_cast<const uint64_t*>(at);
    uint64_t lo = __atomic_load_n(&halves[0], __ATOMIC_ACQUIRE);
    uint64_t hi = __atomic_load_n(&halves[1], __ATOMIC_RELAXED);
    return static_cast<Pair>(lo) | (static_cast<Pair>(hi) << 64);
}

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

// The link of an entry pop saw at the head, which a new owner may be writing over (see pop).
// The read is atomic and the owner's writes are plain (a block is free to hold anything),
// which ThreadSanitizer cannot tell from a race; under it the read is left out of its record,
// here alone. A suppression cannot serve: it must find this function on the stack of the
// read, which the sanitizer often no longer holds by the time the owner writes.
CStackEntry* linkOf(CStackEntry* entry)
{
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    CStackEntry* next = __atomic_load_n(&entry->next, __ATOMIC_RELAXED);
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    return next;
}

} // namespace

void CLockFreeStack::push(CStackEntry* entry)
{
    Pair* self = reinterpret_cast<Pair*>(this);
    Pair seen = readPair(this);
    for (;;) {
        // Atomic: a pop that still holds this entry from an earlier round reads the link.
        __atomic_store_n(&entry->next, headOf(seen), __ATOMIC_RELAXED);
        Pair wanted = makePair(entry, tagOf(seen) + 1);
        Pair found = __sync_val_compare_and_swap(self, seen, wanted);
        if (found == seen)
            return;
        seen = found;
    }
}

CStackEntry* CLockFreeStack::pop()
{
    Pair* self = reinterpret_cast<Pair*>(this);
    Pair seen = readPair(this);
    for (;;) {
        CStackEntry* top = headOf(seen);
        if (top == nullptr)
            return nullptr;
        // top may have been popped and reused meanwhile; its link is then stale, but the
        // tag has moved on and the swap below fails.
        CStackEntry* next = linkOf(top);
        Pair wanted = makePair(next, tagOf(seen) + 1);
        Pair found = __sync_val_compare_and_swap(self, seen, wanted);
        if (found == seen)
            return top;
        seen = found;
    }
}

bool CLockFreeStack::isEmpty() const
{
    return headOf(readPair(this)) == nullptr;
}

} // namespace brv
