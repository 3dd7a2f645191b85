#pragma once

#include <cstdint>

#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CDataBuffer;
class CMemoryReader;
class CParamInterfaceReceiver;

/// The audio side's end of the parameter interface's transport: it runs the handlers of the
/// messages that editors send to the instance's base object, and (in a derived class) carries
/// the base object's answers and notices to the editors' client connectors.
///
/// The base object registers itself (setBaseObject) only once the host wrapper has wired
/// the instance to its host, and clears the registration in its uninit; without a base object
/// every client message is refused with "No base object defined.".
///
/// Owned by its parent in the instance's tree ("plugin.interface-base-connector"); the base
/// object is borrowed. Threads: processClientData on the thread of the sending editor (the
/// host's user-interface thread); sendToClient on any thread but the audio thread.
/// Locks: connectorLock, then the base object's objectLock (both held through a handler).
class CParamInterfaceBaseConnector : public CObject
{
public:
    CParamInterfaceBaseConnector() = default;
    ~CParamInterfaceBaseConnector() override = default;

    /// Queues a copy of the count bytes at bytes with the client connector attached under
    /// clientId, or with every client for -1; the bytes stay the caller's (a sender may build
    /// its next message in them). An id that is not attached gets nothing and nothing is
    /// reported.
    virtual void sendToClient(int32_t clientId, const uint8_t* bytes, int32_t count) = 0;
    /// As above, the bytes of block.
    void sendToClient(int32_t clientId, const CDataBuffer& block) { sendToClient(clientId, block.data(), block.size()); }

    /// Runs the base object's handler of the message that reader holds, positioned at its
    /// command name; the block is read in place. Fails with "No base object defined." when
    /// no base object is registered; a failure gets this connector's location line.
    [[nodiscard]] virtual CErrorChain* processClientData(CMemoryReader& reader);

    /// Registers base (borrowed; null clears), under connectorLock, so it waits for a
    /// handler that runs.
    void setBaseObject(CParamInterfaceReceiver* base);
    /// Tells the base object (when there is one) that the client of clientId left.
    void clientDetached(int32_t clientId);
    /// The registered base object, read under connectorLock.
    CParamInterfaceReceiver* getBaseObject();

    CCriticalSection connectorLock{CCriticalSection::kDefaultSpinCount};
    CParamInterfaceReceiver* baseObject = nullptr;   // not owned

private:
    CParamInterfaceBaseConnector(const CParamInterfaceBaseConnector&) = delete;
    CParamInterfaceBaseConnector& operator=(const CParamInterfaceBaseConnector&) = delete;
};

} // namespace brv
