#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CAudioVizPacketRoom;
class CInputStream;
class COutputStream;

/// One time-stamped piece of display data on its way from a metering module on the audio
/// thread to the editor: the base of the meter, info, spectrum and colour packets, and itself
/// the packet of kind 2 (no data of its own).
///
/// A packet has one owner at a time: its producer, a source's queue in the visualisation
/// collector, an export slot, the answer writer, the editor's reader. The owner gives it back
/// with release(), never with delete: a packet may live in the room of packets that a source
/// made when it was acquired (see CAudioVizPacketRoom), and release() returns it there.
/// A packet has no lock; it is never used by two threads at once.
///
/// Stored form (little-endian, no padding), 24 bytes for every kind, then the kind's own:
/// channel i32, group i32, band i32, time f64, slot i32. The kind is not stored: it travels
/// in the packet entry (kind u32, length u32, stored form) that the answer writer frames each
/// packet with and readPacket reads.
class CAudioVizData : public CCheckedObject
{
public:
    static constexpr uint32_t kKindMeter = 0;
    static constexpr uint32_t kKindInfo = 1;
    static constexpr uint32_t kKindBase = 2;
    static constexpr uint32_t kKindSpectrum = 3;
    static constexpr uint32_t kKindRGB = 4;
    /// Bytes of the stored base part.
    static constexpr int32_t kBaseBytes = 24;

    /// A packet of kind 2 with every field zero and slot -1; owned by the caller.
    static CAudioVizData* create();

    /// Writes the stored form to output. Null on success.
    [[nodiscard]] virtual CErrorChain* save(COutputStream& output) const;
    /// Reads a stored form of this packet's class into it, field by field in the order of
    /// save; the kind is not read. On a failure the fields read so far keep their new values.
    [[nodiscard]] virtual CErrorChain* load(CInputStream& input);

    /// A new packet of this packet's class with kind, channel, group, band and the kind's own
    /// fields copied; time 0 and slot -1 for the caller to set. A kind without a class of its
    /// own gives a packet of kind 2. Owned by the caller (release it); null when no memory is
    /// left.
    CAudioVizData* clone() const;

    /// Reads one packet entry (kind u32, length u32, stored form) from input. Kinds 0, 1, 3
    /// and 4 become a new packet in *holder (a packet it held before is released); any other
    /// kind is passed over in place (length bytes) and *holder becomes null. On a failure no
    /// packet is handed out and *holder is left as it was.
    [[nodiscard]] static CErrorChain* readPacket(CInputStream& input, CAudioVizData** holder);
    /// As readPacket, a meter packet taken from meters (its reader's thread being the room's
    /// producer) while it has a free one, from the heap otherwise.
    [[nodiscard]] static CErrorChain* readPacket(CInputStream& input, CAudioVizData** holder,
                                                 CAudioVizPacketRoom* meters);

    /// Gives the packet back to its room, or frees it when it came from the heap. Null-safe
    /// through releasePacket. Any thread (the room's free list takes any thread).
    void release();
    static void releasePacket(CAudioVizData* packet)
    {
        if (packet != nullptr)
            packet->release();
    }

    // --- fields, in this order

    uint32_t kind;          // set by the constructor of each class
    int32_t channel = 0;    // channel within its group; -1 reaches every channel filter
    int32_t group = 0;      // channel group; picks the export position (0 to 7)
    int32_t band = 0;       // band, for sources that measure several
    double time = 0.0;      // audio time in seconds; 0 on an exported copy
    int32_t slot = -1;      // -1 for a source's own packet, else the export slot (0 to 47)

    /// The room this packet belongs to, null for a packet from the heap; not owned.
    CAudioVizPacketRoom* room = nullptr;
    /// The room's free-list link while the packet waits there unused.
    CAudioVizData* roomNext = nullptr;

protected:
    explicit CAudioVizData(uint32_t kind) : kind(kind) {}
    /// Protected: an owner releases a packet, it does not delete it.
    ~CAudioVizData() override = default;

    /// The 24-byte base part.
    [[nodiscard]] CErrorChain* saveBase(COutputStream& output) const;
    [[nodiscard]] CErrorChain* loadBase(CInputStream& input);
    /// Copies the base fields that a clone keeps (kind excepted).
    void copyBaseTo(CAudioVizData& copy) const;

    friend class CAudioVizPacketRoom;

private:
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;
};

} // namespace brv
