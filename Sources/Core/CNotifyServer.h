#pragma once

#include <cstdint>

#include "Core/CAllocator.h"
#include "Platform/CCriticalSection.h"

namespace brv {

/// The event registry of one instance or editor tree, which also numbers the tree's objects.
/// Created with the tree's root and owned by it: the root's destructor deletes it. The
/// shared tree has none. Each server has an identifier unique in the process (1 for the
/// first server, then 2, 3 ...) and is entered in the process-wide server registry from its
/// construction to its destruction. Any thread may construct, destroy or number.
class CNotifyServer : public CPooled
{
public:
    /// Takes the next process-wide identifier and enters the server in the registry.
    CNotifyServer();
    /// Leaves the registry.
    ~CNotifyServer();

    /// The identifier, unique in the process while the server lives; never 0.
    int32_t getIdentifier() const { return identifier; }

    /// The next object number of this server (0, 1, 2 ... in attach order, never reused),
    /// read and incremented under the server's id lock. Any thread.
    int32_t takeObjectId();

    /// Number of servers now in the process-wide registry, read under its lock.
    static int32_t registeredServerCount();

private:
    int32_t identifier;
    CCriticalSection idLock;        // guards objectIdCounter only
    int32_t objectIdCounter = 0;

    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;
};

} // namespace brv
