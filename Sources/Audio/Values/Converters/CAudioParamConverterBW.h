#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-bw": filter bandwidths in octaves (the unit is the "label", "Oct" in the
/// shared document), shown with 2 decimals. Positions map quadratically, so that the narrow
/// bandwidths get most of a control's travel.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterBW : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Decimal text, clamped; invalid: the lower limit.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Decimal text; invalid: 0.001 (a bandwidth of 0 would be no filter at all).
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// 3 decimals in kModeExport, else 2.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    /// a + x² (b - a).
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    /// The square root of |(v - a) / (b - a)|.
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

private:
    CAudioParamConverterBW() = default;
};

} // namespace brv
