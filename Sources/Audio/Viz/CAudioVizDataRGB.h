#pragma once

#include "Audio/Viz/CAudioVizData.h"

namespace brv {

/// The colour packet (kind 4): three components, carried, stored and copied unchanged (no
/// part of the product makes or reads one). Stored form: the base part, then red, green and
/// blue (f64 each), 48 bytes.
class CAudioVizDataRGB : public CAudioVizData
{
public:
    static constexpr int32_t kStoredBytes = 48;

    /// A new packet from the heap, components 0; owned by the caller.
    static CAudioVizDataRGB* create();

    [[nodiscard]] CErrorChain* save(COutputStream& output) const override;
    [[nodiscard]] CErrorChain* load(CInputStream& input) override;

    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;

protected:
    CAudioVizDataRGB() : CAudioVizData(kKindRGB) {}
    ~CAudioVizDataRGB() override = default;

    friend class CAudioVizData;
};

} // namespace brv
