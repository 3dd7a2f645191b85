#pragma once

#include <bit>
#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-gain": values are linear gain factors (1.0 = 0 dB), texts decibels
/// (no unit; the unit is the "label", "dB" in the shared document). Positions map
/// logarithmically between the component's limits, which must both be positive. "decimals"
/// (0 to 10, 0 when absent) sets the decimals of the standard and host texts.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterGain : public CAudioParamConverter
{
public:
    /// Decibels per natural-log unit of a gain factor: 20 / ln 10, one unit in the last place
    /// above the double nearest to it, as the stored decibel texts were made with it.
    static constexpr double kDecibelFactor = std::bit_cast<double>(uint64_t{0x40215F2CED384F29});

    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then reads "decimals"; outside 0 to 10 it fails (InvalidDecimals).
    [[nodiscard]] CErrorChain* init() override;

    /// Decibel text; invalid: the lower limit. The gain is clamped to the limits.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Decibel text; invalid: gain 1.0 (0 dB). Not clamped.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// The gain in decibels, with 2 decimals in kModeExport, none in kModeCompact, else with
    /// the converter's decimals.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
    /// Both limits positive and different.
    bool acceptsRange(double minimum, double maximum) const override;

    int32_t decimals = 0;

private:
    CAudioParamConverterGain() = default;
};

} // namespace brv
