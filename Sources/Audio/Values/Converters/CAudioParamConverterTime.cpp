/*
 * Converts between a parameter's stored value, its text and its normalized position. init reads
 * the settings once, and the const conversions then depend on them: scale links text and value,
 * while isLog and isExact pick the curve between position and value. Because valueToText divides
 * by scale, init has to succeed before any text is made.
 */
#include "Audio/Values/Converters/CAudioParamConverterTime.h"

#include <cmath>

#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterTime::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterTime(), handlers);
}

CErrorChain* CAudioParamConverterTime::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    isLog = getAttrBool(CString("is-log"));
    scale = getAttrReal(CString("scale"));
    isExact = getAttrBool(CString("is-exact"));
    isPrecise = getAttrBool(CString("is-precise")) ? 1 : 0;
    // Every text divides by the scale; NaN is refused with the rest.
    if (!(scale > 0.0))
        return BRV_ERROR(fullName, "@brvstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                         CString::fromReal(scale, 4));
    return nullptr;
}

double CAudioParamConverterTime::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                    const CString& text, bool* ok) const
{
    // The lambda turns the typed number into value units, the units of the limits: with scale
    // 0.001, "250" becomes 0.25.
    return parseMappedClamped(info, component, text, ok, [this](double number) { return number * scale; });
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                             const CString& text, bool* ok) const
{
    return parseOr(text, 0.0, ok) * scale;
}

CString& CAudioParamConverterTime::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                               double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    double units = value / scale;
    // Decimals are chosen from the rounded magnitude, so 9.6 counts as 10 and takes the two-digit
    // format, and negative values are formatted like positive ones.
    int32_t rounded = roundToInt32(std::fabs(units));
    if (mode == kModeCompact) {
        if (rounded < 10) {
            out = CString::fromReal(units, 1);
        } else if (rounded < 100) {
            out = CString::fromReal(units, 0);
        } else {
            // With scale 0.001, a value of 1.5 is 1500 units and gives "1.5*".
            out = CString::fromReal(value * 0.001 / scale, 1);
            out.append("*");
        }
        return out;
    }
    // isExact is tested first so that the decimals stay fixed at any size: 12.34 keeps two
    // decimals here, but one without it when isPrecise is 0.
    if (isExact || rounded < 10)
        out = CString::fromReal(units, isPrecise + 2);
    else if (rounded >= 100)
        out = CString::fromReal(units, isPrecise);
    else
        out = CString::fromReal(units, isPrecise + 1);
    return out;
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double position) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    // isLog wins when both flags are set.
    if (isLog)
        return logToValue(position, a, b);
    if (isExact)
        return linearToValue(position, a, b);
    return quadraticToValue(position, a, b);
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    // The curve must be chosen in the same order as in normalizedToValue, or a position would not
    // survive the round trip.
    if (isLog)
        return logToPosition(value, a, b);
    if (isExact)
        return linearToPosition(value, a, b);
    return quadraticToPosition(value, a, b);
}

bool CAudioParamConverterTime::acceptsRange(double minimum, double maximum) const
{
    return isLog ? isLogRangeUsable(minimum, maximum) : CAudioParamConverter::acceptsRange(minimum, maximum);
}

} // namespace brv
