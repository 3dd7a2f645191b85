#pragma once

#include <cstdint>

#include "Core/Streams/CMemoryReader.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CErrorChain;
class CObject;
class CString;

/// The part of an interface object (the audio side's base object, an editor's client object)
/// that its connector drives: the lock under which one message is handled at a time and the
/// reader through which its handlers read the message's fields.
///
/// A message block is a command name (stream string) followed by the command's fields,
/// little-endian; runMessage points messageReader at a block, reads the name past and runs
/// the receiving object's event handler of that name. Handlers read their fields from
/// messageReader in order; bytes after the last field are ignored.
///
/// Owned as a base of the interface object. Threads: whichever thread its connector runs a
/// message on (the editor's thread in this product); objectLock is re-entrant.
class CParamInterfaceReceiver
{
public:
    virtual ~CParamInterfaceReceiver() = default;

    /// The object whose event-handler map serves the commands (the interface object itself).
    virtual CObject* receiverObject() = 0;
    /// The client of clientId left its connector for good: what the receiver keeps for that
    /// client goes. Called by the base connector, under its connector lock; nothing here.
    virtual void clientDetached(int32_t /*clientId*/) {}

    /// Under objectLock: points messageReader at size bytes of data (borrowed for the call)
    /// from position, reads the command name and runs the receiving object's handler of that
    /// name. A failure (unreadable name, no handler, a failing handler) gets a location line
    /// naming connectorName and is returned. Null on success.
    [[nodiscard]] CErrorChain* runMessage(const uint8_t* data, int32_t size, int32_t position,
                                          const CString& connectorName);

    /// Runs the receiving object's handler of command, as CObject::runEvent does, but only a
    /// handler that takes the object alone (a protocol command): any other name fails with
    /// "Unknown event '%1'." and the object's location line.
    [[nodiscard]] CErrorChain* runCommand(const CString& command);

    /// Serialises whole handler runs; guards messageReader.
    CCriticalSection objectLock{CCriticalSection::kDefaultSpinCount};
    /// The block being handled, past its command name while a handler runs.
    CMemoryReader messageReader{nullptr, 0};
};

} // namespace brv
