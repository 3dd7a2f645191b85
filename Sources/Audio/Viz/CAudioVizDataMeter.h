#pragma once

#include "Audio/Viz/CAudioVizData.h"

namespace brv {

/// The meter packet (kind 0): the two readings a metering module takes of one channel and
/// band at one time, which the level meter shows. Stored form: the base part, then value1
/// and value2 (f64 each), 40 bytes in all.
///
/// The product's meters take their packets from their source's room
/// (CAudioVizSource::newMeterPacket), so the audio thread allocates nothing for them.
class CAudioVizDataMeter : public CAudioVizData
{
public:
    static constexpr int32_t kStoredBytes = 40;

    /// A new packet from the heap, every field zero and slot -1; owned by the caller.
    static CAudioVizDataMeter* create();

    [[nodiscard]] CErrorChain* save(COutputStream& output) const override;
    [[nodiscard]] CErrorChain* load(CInputStream& input) override;

    double value1 = 0.0;
    double value2 = 0.0;

protected:
    CAudioVizDataMeter() : CAudioVizData(kKindMeter) {}
    ~CAudioVizDataMeter() override = default;

    friend class CAudioVizData;
    friend class CAudioVizPacketRoom;
};

} // namespace brv
