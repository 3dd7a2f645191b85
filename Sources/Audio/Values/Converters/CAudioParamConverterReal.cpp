/*
 * Reads and shows plain numbers with no scaling, so value, text and limits share one unit. The
 * number of decimals is read once in init and affects only the texts; parsing keeps the digits
 * beyond it. Positions map linearly between the component's limits.
 */
#include "Audio/Values/Converters/CAudioParamConverterReal.h"

#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterReal::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterReal(), handlers);
}

CErrorChain* CAudioParamConverterReal::init()
{
    // The base class goes first; if it fails, its error chain is passed on under this object's
    // name and decimals stays 0.
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    decimals = getAttrInt(CString("decimals"));
    // Zero is valid here, so a converter without the attribute shows whole numbers.
    if (decimals < 0 || decimals > 10)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttrString(CString("decimals")));
    return nullptr;
}

double CAudioParamConverterReal::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                    const CString& text, bool* ok) const
{
    return parseClamped(info, component, text, ok);
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                             const CString& text, bool* ok) const
{
    return parseOr(text, 0.0, ok);
}

CString& CAudioParamConverterReal::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                               double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    // The rounding touches the text alone: with 2 decimals 2.754 shows as "2.75", and reading that
    // back gives 2.75.
    out = CString::fromReal(value, mode == kModeCompact ? 0 : decimals);
    return out;
}

double CAudioParamConverterReal::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double position) const
{
    return linearNormalizedToValue(info, component, position);
}

double CAudioParamConverterReal::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const
{
    return linearValueToNormalized(info, component, value);
}

} // namespace brv
