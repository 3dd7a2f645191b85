#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-freq": values and texts in hertz, texts in thousands with a "k" from about
/// 1000 Hz on (no unit; the unit is the "label", "Hz" in the shared document). Positions map
/// logarithmically between the component's limits, which must both be positive.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterFreq : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Writes frequency (Hz) as text into out and returns it; mode as for valueToText. Needs
    /// no converter: the control surface formats frequencies that no parameter carries.
    static CString& formatFrequency(CString& out, double frequency, int32_t mode);

    /// A number with an optional last "k" or "K" (times 1000); invalid: the lower limit.
    /// Clamped to the limits.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// As textToValueClamped, not clamped; invalid: 0.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// formatFrequency of the value.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
    /// Both limits positive and different.
    bool acceptsRange(double minimum, double maximum) const override;

private:
    CAudioParamConverterFreq() = default;

    /// The decimal text rule after an optional last "k"/"K"; true and *hertz on success.
    static bool parseFrequency(const CString& text, double* hertz);
};

} // namespace brv
