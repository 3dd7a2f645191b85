#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-real": plain numbers (latencies, thresholds, knees, multipliers), shown
/// with "decimals" decimals (0 to 10, 0 when absent). Positions map linearly.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterReal : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then reads "decimals"; outside 0 to 10 it fails (InvalidDecimals).
    [[nodiscard]] CErrorChain* init() override;

    /// Decimal text, clamped; invalid: the lower limit.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Decimal text; invalid: 0.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// No decimals in kModeCompact, else the converter's decimals.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    int32_t decimals = 0;

private:
    CAudioParamConverterReal() = default;
};

} // namespace brv
