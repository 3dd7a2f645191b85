/*
 * Converts a parameter's plain values to and from text and control positions. Parsing and the
 * curve are left to shared helpers; what is chosen here is the fallback for bad text, the number
 * of decimals and the curve. Both position methods read the limits from info on each call.
 */
#include "Audio/Values/Converters/CAudioParamConverterBW.h"

#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterBW::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterBW(), handlers);
}

double CAudioParamConverterBW::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                  const CString& text, bool* ok) const
{
    return parseClamped(info, component, text, ok);
}

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                           const CString& text, bool* ok) const
{
    // No limits are applied, so the result may lie outside the parameter's range.
    return parseOr(text, 0.001, ok);
}

CString& CAudioParamConverterBW::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                             double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    out = CString::fromReal(value, mode == kModeExport ? 3 : 2);
    return out;
}

double CAudioParamConverterBW::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                 double position) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    // With limits 0 and 4, position 0.5 gives 0.25 * 4 = 1.
    return quadraticToValue(position, a, b);
}

double CAudioParamConverterBW::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                 double value) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    // Must stay the inverse of normalizedToValue: with limits 0 and 4, value 1 gives 0.5 again.
    return quadraticToPosition(value, a, b);
}

} // namespace brv
