#pragma once

#include <cstdint>

#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

class CDataBuffer;
class COutputStream;
class CString;

/// Builds one message block of the parameter interface: the command name as a stream string,
/// then the fields in the order the command defines, little-endian. A write that fails is
/// written to the diagnostic log and the message keeps what was written before it, so a
/// sender still sends it as far as it goes.
///
/// Usual use, on the stack of the sending thread: construct with the command, put the fields,
/// take() the bytes into a CDataBuffer and hand that to the connector. Not for the audio
/// thread (what passes its first 64 bytes goes on in blocks of the allocator).
class CParamInterfaceMessage
{
public:
    /// Starts the message with command.
    explicit CParamInterfaceMessage(const CString& command);

    void putInt32(int32_t value);
    void putUInt32(uint32_t value);
    /// An IEEE binary64, least significant byte first.
    void putDouble(double value);
    /// A stream string: 32-bit byte count, then the UTF-8 bytes.
    void putString(const CString& text);
    /// Logs error (null: nothing) as a failed write of this message and frees it: for fields
    /// that another class writes into stream().
    void noteFailure(CErrorChain* error);

    /// The stream behind the message, for writers that put whole records into it.
    COutputStream& stream() { return buffer; }
    /// Moves the bytes written into block (its old contents released). When no memory is
    /// left for that, the failure is logged and block is empty.
    void take(CDataBuffer& block);

private:
    // Most messages are a command and a few fields: they fit here and ask for no block.
    uint8_t room[64];
    CMemoryWriteBuffer buffer{room, sizeof room};

    CParamInterfaceMessage(const CParamInterfaceMessage&) = delete;
    CParamInterfaceMessage& operator=(const CParamInterfaceMessage&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
