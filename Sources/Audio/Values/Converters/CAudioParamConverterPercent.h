#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-percent": values are fractions (0.5), texts percentages ("50.0"; the unit
/// is the "label", "%" in the shared document). Positions map linearly.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterPercent : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Decimal text times 0.01, clamped; invalid: the lower limit.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Decimal text times 0.01; invalid: 0.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// The value times 100, with no decimals in kModeCompact, else with 1.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

private:
    CAudioParamConverterPercent() = default;
};

} // namespace brv
