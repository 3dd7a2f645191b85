/*
 * Converts between fractions and percent text, where 0.25 is shown as 25, and between fractions
 * and normalized positions. The factor of 100 is applied in the text methods alone; the position
 * methods use the shared linear mapping.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterPercent::create(CTypeHandlers* handlers)
{
    CAudioParamConverterPercent* converter = new CAudioParamConverterPercent();
    converter->useTypeHandlers(handlers);
    return converter;
}

double CAudioParamConverterPercent::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                       const CString& text, bool* ok) const
{
    double a;
    double b;
    // The range is in fractions, so the text is scaled before it is clamped: with limits 0 and 1,
    // "150" becomes 1.5 and then 1.
    getRange(info, component, &a, &b);
    double percent;
    bool parsed = parseDecimalText(text, &percent);
    if (ok != nullptr)
        *ok = parsed;
    // The fallback is the limit itself, not a hundredth of it.
    return parsed ? clampToRange(percent * 0.01, a, b) : a;
}

// Applies no range, so "150" gives 1.5 here; unreadable text gives 0 and ok tells it apart from a
// typed 0.
double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                                const CString& text, bool* ok) const
{
    double percent;
    bool parsed = parseDecimalText(text, &percent);
    if (ok != nullptr)
        *ok = parsed;
    return parsed ? percent * 0.01 : 0.0;
}

CString& CAudioParamConverterPercent::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                                  CString& out, double value, const CAudioParamData& /*data*/,
                                                  int32_t mode) const
{
    // 0.256 is passed on as 25.6, with 0 as the second argument in compact mode and 1 in the
    // others.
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
