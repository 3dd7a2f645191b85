/*
 * Stores, loads, copies and frees display packets. Writing goes through the virtual save, where
 * each class puts the shared base fields before its own; readPacket does the reverse, choosing a
 * class from the kind in the entry header and letting its load read the rest. clone switches on
 * the same kind and copies field by field. Packets may come from the heap or from a room, so every
 * path that drops one goes through release, which knows where it belongs.
 */
#include "Audio/Viz/CAudioVizData.h"

#include <cstring>

#include "Audio/Viz/CAudioVizDataInfo.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizDataRGB.h"
#include "Audio/Viz/CAudioVizDataSpectrum.h"
#include "Audio/Viz/CAudioVizPacketRoom.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

namespace {

// Stored forms of kinds without a class of their own are passed over through this much room
// on the stack; a longer one is consumed in place.
constexpr int32_t kSkipBufferBytes = 32;

} // namespace

CAudioVizData* CAudioVizData::create()
{
    return new CAudioVizData(kKindBase);
}

// Signed fields travel as their 32-bit patterns, so a channel of -1 is written as 0xFFFFFFFF and
// becomes -1 again in loadBase. The order here must match loadBase exactly, as the stream carries
// no field marks.
CErrorChain* CAudioVizData::saveBase(COutputStream& output) const
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(channel)))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(group)))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(band)))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeDouble(time))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(slot)))
        return BRV_PASS(e, none);
    return nullptr;
}

// Each word is stored as soon as it is read, so a failure at the band leaves a new channel and
// group beside the old band, time and slot.
CErrorChain* CAudioVizData::loadBase(CInputStream& input)
{
    const CString& none = CString::emptyString;
    uint32_t word = 0;
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    channel = static_cast<int32_t>(word);
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    group = static_cast<int32_t>(word);
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    band = static_cast<int32_t>(word);
    if (CErrorChain* e = input.readDouble(&time))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    slot = static_cast<int32_t>(word);
    return nullptr;
}

CErrorChain* CAudioVizData::save(COutputStream& output) const
{
    if (CErrorChain* e = saveBase(output))
        return BRV_PASS(e, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioVizData::load(CInputStream& input)
{
    if (CErrorChain* e = loadBase(input))
        return BRV_PASS(e, CString::emptyString);
    return nullptr;
}

// Time and slot are left out on purpose: the copy keeps the 0 and -1 it was created with, and
// makeExportCopy sets its own slot.
void CAudioVizData::copyBaseTo(CAudioVizData& copy) const
{
    copy.channel = channel;
    copy.group = group;
    copy.band = band;
}

// The copy is made by the class's create, so it comes from the heap even when the original lives
// in a room. A new kind needs a case here, or its copy is reduced to the base fields.
CAudioVizData* CAudioVizData::clone() const
{
    switch (kind) {
    case kKindMeter: {
        const auto& from = static_cast<const CAudioVizDataMeter&>(*this);
        CAudioVizDataMeter* copy = CAudioVizDataMeter::create();
        if (copy == nullptr)
            return nullptr;
        copyBaseTo(*copy);
        copy->value1 = from.value1;
        copy->value2 = from.value2;
        return copy;
    }
    case kKindInfo: {
        const auto& from = static_cast<const CAudioVizDataInfo&>(*this);
        CAudioVizDataInfo* copy = CAudioVizDataInfo::create();
        if (copy == nullptr)
            return nullptr;
        copyBaseTo(*copy);
        copy->text.assignDeep(from.text);
        copy->number = from.number;
        return copy;
    }
    case kKindSpectrum: {
        const auto& from = static_cast<const CAudioVizDataSpectrum&>(*this);
        CAudioVizDataSpectrum* copy = CAudioVizDataSpectrum::create();
        if (copy == nullptr)
            return nullptr;
        // The copy must have room for all values before they are copied; if it cannot, the
        // half-made packet is released and the caller sees null.
        if (!copy->setCount(from.count())) {
            copy->release();
            return nullptr;
        }
        copyBaseTo(*copy);
        // An empty spectrum skips the copy, as memcpy requires valid pointers even for zero bytes.
        if (from.count() > 0)
            std::memcpy(copy->values(), from.values(), sizeof(double) * static_cast<size_t>(from.count()));
        copy->scalar1 = from.scalar1;
        copy->integer1 = from.integer1;
        copy->integer2 = from.integer2;
        copy->scalar2 = from.scalar2;
        return copy;
    }
    case kKindRGB: {
        const auto& from = static_cast<const CAudioVizDataRGB&>(*this);
        CAudioVizDataRGB* copy = CAudioVizDataRGB::create();
        if (copy == nullptr)
            return nullptr;
        copyBaseTo(*copy);
        copy->red = from.red;
        copy->green = from.green;
        copy->blue = from.blue;
        return copy;
    }
    default: {
        // The copy is of kKindBase whatever number the original's kind held.
        CAudioVizData* copy = create();
        if (copy != nullptr)
            copyBaseTo(*copy);
        return copy;
    }
    }
}

CErrorChain* CAudioVizData::readPacket(CInputStream& input, CAudioVizData** holder)
{
    return readPacket(input, holder, nullptr);
}

// *holder must be null or a packet the caller owns, because it is released on success. The length
// is used only for kinds that are passed over; the others take from the stream what their load
// reads.
CErrorChain* CAudioVizData::readPacket(CInputStream& input, CAudioVizData** holder, CAudioVizPacketRoom* meters)
{
    const CString& none = CString::emptyString;
    uint32_t kind = 0;
    uint32_t length = 0;
    if (CErrorChain* e = input.readUInt32(&kind))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readUInt32(&length))
        return BRV_PASS(e, none);
    CAudioVizData* packet = nullptr;
    switch (kind) {
    case kKindMeter:
        // An empty room is no error: take then gives null and the packet comes from the heap.
        packet = meters != nullptr ? meters->take() : nullptr;
        if (packet == nullptr)
            packet = CAudioVizDataMeter::create();
        break;
    case kKindInfo:
        packet = CAudioVizDataInfo::create();
        break;
    case kKindSpectrum:
        packet = CAudioVizDataSpectrum::create();
        break;
    case kKindRGB:
        packet = CAudioVizDataRGB::create();
        break;
    default: {
        // Passed over in place: a length from the stream never sizes an allocation.
        if (length > 0x7FFFFFFFu)
            return BRV_ERROR(none, CString("@brvstr_CAudioVizData_readPacket_BadLength Invalid packet length %1."),
                             CString::fromReal(static_cast<double>(length), 0));
        const auto count = static_cast<int32_t>(length);
        // A base packet of 24 bytes is read into the stack buffer, as is one of exactly 32; from
        // 33 bytes on the stream consumes them itself.
        if (count <= kSkipBufferBytes) {
            uint8_t scratch[kSkipBufferBytes];
            if (CErrorChain* e = input.read(scratch, count))
                return BRV_PASS(e, none);
        } else if (CErrorChain* e = input.consume(count)) {
            return BRV_PASS(e, none);
        }
        // Only after the bytes were passed over, so a stream failure leaves the caller's packet in
        // place.
        releasePacket(*holder);
        *holder = nullptr;
        return nullptr;
    }
    }
    if (packet == nullptr)
        return BRV_ERROR(none, CString("@brvstr_CAudioVizData_readPacket_NoMemory Out of memory."));
    // The new packet is not in *holder yet, so on failure it is released here and goes back to its
    // room or the heap.
    if (CErrorChain* e = packet->load(input)) {
        packet->release();
        return BRV_PASS(e, none);
    }
    // The old packet is given up only now that its replacement has loaded completely.
    releasePacket(*holder);
    *holder = packet;
    return nullptr;
}

// The packet must not be touched after this call: it is either deleted or in the hands of its
// room, which may give it out again.
void CAudioVizData::release()
{
    if (room != nullptr)
        room->giveBack(this);
    else
        delete this;
}

} // namespace brv
