/*
 * Holds fractions and shows them as percentages, with a factor of 100 between value and text. The
 * component's limits are fractions as well, so positions map straight onto the stored values and
 * the percentage appears in texts alone. The converter has no settings of its own and needs no
 * init step.
 */
#include "Audio/Values/Converters/CAudioParamConverterPercent.h"

#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterPercent::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterPercent(), handlers);
}

double CAudioParamConverterPercent::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                       const CString& text, bool* ok) const
{
    // The text is scaled before it is clamped: with limits 0 and 1, "150" becomes 1.5 and ends as
    // 1.
    return parseMappedClamped(info, component, text, ok, [](double percent) { return percent * 0.01; });
}

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                                const CString& text, bool* ok) const
{
    return parseOr(text, 0.0, ok) * 0.01;
}

CString& CAudioParamConverterPercent::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                                  CString& out, double value, const CAudioParamData& /*data*/,
                                                  int32_t mode) const
{
    // 0.125 gives "12.5", and in kModeCompact a whole percentage.
    out = CString::fromReal(value * 100.0, mode == kModeCompact ? 0 : 1);
    return out;
}

double CAudioParamConverterPercent::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                      double position) const
{
    return linearNormalizedToValue(info, component, position);
}

double CAudioParamConverterPercent::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                      double value) const
{
    return linearValueToNormalized(info, component, value);
}

} // namespace brv
