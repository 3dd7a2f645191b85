/*
 * Holds gains as linear factors while reading and showing them in decibels. Parsing divides by
 * kDecibelFactor and takes the exponential; text output takes the logarithm and multiplies by the
 * same constant, so the two undo each other up to the rounding of the text. The component's limits
 * are factors too, not decibels. init must have run before texts are made, as it sets the decimals
 * they use.
 */
#include "Audio/Values/Converters/CAudioParamConverterGain.h"

#include <cmath>

#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterGain::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterGain(), handlers);
}

CErrorChain* CAudioParamConverterGain::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    decimals = getAttrInt(CString("decimals"));
    // An absent attribute reads as 0 and passes. The message quotes the attribute's own text, not
    // the number read from it.
    if (decimals < 0 || decimals > 10)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamConverterGain_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttrString(CString("decimals")));
    return nullptr;
}

double CAudioParamConverterGain::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                    const CString& text, bool* ok) const
{
    // The conversion to a factor comes before the clamping, because the limits are factors: "-20"
    // becomes 0.1 and is then held against them.
    return parseMappedClamped(info, component, text, ok,
                              [](double decibels) { return std::exp(decibels / kDecibelFactor); });
}

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                             const CString& text, bool* ok) const
{
    return std::exp(parseOr(text, 0.0, ok) / kDecibelFactor);   // invalid: 0 dB, a factor of 1
}

CString& CAudioParamConverterGain::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                               double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    int32_t places = decimals;
    if (mode == kModeExport)
        places = 2;
    else if (mode == kModeCompact)
        places = 0;
    // Needs a value above 0, where the logarithm is finite. A factor of 0.5 gives about -6.02
    // decibels.
    out = CString::fromReal(std::log(value) * kDecibelFactor, places);
    return out;
}

double CAudioParamConverterGain::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double position) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    return logToValue(position, a, b);
}

double CAudioParamConverterGain::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    return logToPosition(value, a, b);
}

bool CAudioParamConverterGain::acceptsRange(double minimum, double maximum) const
{
    return isLogRangeUsable(minimum, maximum);
}

} // namespace brv
