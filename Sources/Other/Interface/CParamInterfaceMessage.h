#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

class COutputStream;
class CString;

/// Builds one message block of the parameter interface: the command name as a stream string,
/// then the fields in the order the command defines, little-endian. A write that fails is
/// written to the diagnostic log and the message keeps what was written before it, so a
/// sender still sends it as far as it goes.
///
/// Usual use, on the stack of the sending thread: construct with the command, put the fields,
/// hand block() to the connector. Not for the audio thread (what passes its first 64 bytes
/// goes on in blocks of the allocator).
///
/// A sender that sends every frame (a value written at each step of a drag, its echo) keeps
/// a CKeptRoom and builds its messages in it: once the first messages have grown it, a
/// message takes nothing from the allocator. A message made while the room serves another
/// (a send nested in a send, or one of another thread) builds in its own storage instead.
class CParamInterfaceMessage
{
public:
    /// The storage one sender keeps for its messages. Any thread; owned by the sender, which
    /// outlives every message built in it.
    class CKeptRoom
    {
    public:
        CKeptRoom() = default;

    private:
        friend class CParamInterfaceMessage;
        CMemoryWriteBuffer stream;
        CDataBuffer joined;
        std::atomic<bool> isTaken{false};

        CKeptRoom(const CKeptRoom&) = delete;
        CKeptRoom& operator=(const CKeptRoom&) = delete;
    };

    /// Starts the message with command.
    explicit CParamInterfaceMessage(const CString& command);
    /// Starts the message with command, in room unless another message uses it now.
    CParamInterfaceMessage(const CString& command, CKeptRoom& room);
    /// Gives the room back.
    ~CParamInterfaceMessage();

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
    COutputStream& stream() { return *out; }
    /// The bytes written as one block, which stays the message's (a receiver may take its
    /// contents over); written no further after this. When no memory is left for it, the
    /// failure is logged and the block is empty.
    CDataBuffer& block();
    /// Moves the bytes written into target (its old contents released). When no memory is
    /// left for that, the failure is logged and target is empty.
    void take(CDataBuffer& target);

private:
    // Most messages are a command and a few fields: they fit here and ask for no block.
    uint8_t inlineRoom[64];
    CMemoryWriteBuffer ownStream{inlineRoom, sizeof inlineRoom};
    CDataBuffer ownBlock;
    CKeptRoom* room = nullptr;   // the room this message holds, if any
    CMemoryWriteBuffer* out = &ownStream;

    CParamInterfaceMessage(const CParamInterfaceMessage&) = delete;
    CParamInterfaceMessage& operator=(const CParamInterfaceMessage&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
