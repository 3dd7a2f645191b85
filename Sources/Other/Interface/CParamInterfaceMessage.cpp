/*
 * Writes a message into one of two stores, its own or a room lent by the sender, and hands it out
 * as one contiguous block. The constructor picks the store once and points out at it, so the put
 * methods need not know which is in use. Their results pass through noteFailure, which logs an
 * error and lets the message go on.
 */
#include "Other/Interface/CParamInterfaceMessage.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

CParamInterfaceMessage::CParamInterfaceMessage(const CString& command)
{
    noteFailure(ownStream.writeString(command));
}

CParamInterfaceMessage::CParamInterfaceMessage(const CString& command, CKeptRoom& kept)
{
    // exchange returns the old flag, so of two messages arriving together just one sees false and
    // takes the room.
    if (!kept.isTaken.exchange(true, std::memory_order_acquire)) {
        room = &kept;
        out = &kept.stream;
    }
    noteFailure(out->writeString(command));
}

CParamInterfaceMessage::~CParamInterfaceMessage()
{
    if (room == nullptr)
        return;
    // The rewind precedes the release store, which pairs with the acquire in the constructor, so
    // the next holder finds the stream already rewound.
    room->stream.rewind();
    room->isTaken.store(false, std::memory_order_release);
}

void CParamInterfaceMessage::putInt32(int32_t value)
{
    noteFailure(out->writeUInt32(static_cast<uint32_t>(value)));
}

void CParamInterfaceMessage::putUInt32(uint32_t value)
{
    noteFailure(out->writeUInt32(value));
}

void CParamInterfaceMessage::putDouble(double value)
{
    noteFailure(out->writeDouble(value));
}

void CParamInterfaceMessage::putString(const CString& text)
{
    noteFailure(out->writeString(text));
}

void CParamInterfaceMessage::noteFailure(CErrorChain* error)
{
    if (error != nullptr)
        CErrorChain::logAndFree(BRV_PASS(error, CString::emptyString));
}

CDataBuffer& CParamInterfaceMessage::block()
{
    if (room == nullptr) {
        // take calls block only when a room is held, so the two do not recurse.
        take(ownBlock);
        return ownBlock;
    }
    // The room's block keeps its heap block from message to message.
    CDataBuffer& joined = room->joined;
    const int32_t n = room->stream.size();
    if (n == 0) {
        joined.release();
    } else if (uint8_t* to = joined.reuse(n)) {
        room->stream.copyInto(to);
    } else {
        noteFailure(BRV_ERROR(CString::emptyString,
                              "@brvstr_CParamInterfaceMessage_block_NoMemory Out of memory joining a message "
                              "(size %1).",
                              CString::fromInt(n, 0, 10)));
    }
    return joined;
}

void CParamInterfaceMessage::take(CDataBuffer& target)
{
    if (room != nullptr) {
        CDataBuffer& joined = block();
        target.moveFrom(joined);
        return;
    }
    noteFailure(ownStream.takeData(target, false));
}

} // namespace brv
