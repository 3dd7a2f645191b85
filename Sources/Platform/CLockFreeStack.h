#pragma once

#include <cstdint>

namespace brv {

/// The link a CLockFreeStack threads through its entries: the first bytes of each entry.
struct CStackEntry
{
    CStackEntry* next;
};

/// An intrusive last-in-first-out list whose push and pop are single compare-and-swap
/// operations, safe for any number of threads. The head carries a sequence tag that changes
/// with every operation, so a pop that raced with a pop and push of the same entry (the ABA
/// case) fails its swap and retries instead of corrupting the list.
/// The stack does not own its entries. Memory of a popped entry must stay readable while
/// other threads may still pop (the allocator never returns its blocks before exit).
class alignas(16) CLockFreeStack
{
public:
    CLockFreeStack() = default;

    /// Pushes entry (not null, not in any stack).
    void push(CStackEntry* entry);
    /// Pops the most recently pushed entry; null when the stack is empty.
    CStackEntry* pop();
    /// True when the stack held no entry at the moment of the read.
    bool isEmpty() const;

private:
    CStackEntry* head = nullptr;
    uint64_t tag = 0;   // advanced by every successful push and pop

    CLockFreeStack(const CLockFreeStack&) = delete;
    CLockFreeStack& operator=(const CLockFreeStack&) = delete;
};

} // namespace brv
