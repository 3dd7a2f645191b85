/*
 * Converts ratios between texts such as "4:1" and a single quotient, second number over first, so
 * stronger ratios are smaller values. parseRatio serves both parsing methods and keeps its results
 * away from exactly 1, which lets valueToText choose between the "n:1" and "1:n" forms. Positions
 * run evenly along the arctangent of the value, and acceptsRange turns away limits for which that
 * mapping would divide by zero. init must succeed before texts are made, since it sets decimals.
 */
#include "Audio/Values/Converters/CAudioParamConverterRatio.h"

#include <cmath>

#include "Audio/Values/CAudioParamInfo.h"
#include "Core/Base/CStringList.h"

namespace brv {

CObject* CAudioParamConverterRatio::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterRatio(), handlers);
}

CErrorChain* CAudioParamConverterRatio::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    decimals = getAttrInt(CString("decimals"));
    // At least 1, so that the one decimal fewer shown from 10:1 on is never below 0.
    if (decimals < 1 || decimals > 10)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttrString(CString("decimals")));
    return nullptr;
}

bool CAudioParamConverterRatio::parseRatio(const CString& text, double* value)
{
    CStringList pieces;
    text.split(pieces, ':', true);
    // Also keeps the loop below within the two entries of numbers.
    if (pieces.count() == 0 || pieces.count() > 2)
        return false;
    double numbers[2];
    for (int i = 0; i < pieces.count(); ++i) {
        if (!parseDecimalText(pieces[i].trim(), &numbers[i]))
            return false;
    }
    // The first number is the divisor in both forms.
    if (numbers[0] == 0.0)
        return false;
    // "4" stands for "4:1" and gives 0.25, as "4:1" does; "1:2" gives 2.
    double ratio = pieces.count() == 1 ? 1.0 / numbers[0] : numbers[1] / numbers[0];
    // A ratio of exactly 1 would put the text on the edge between "n:1" and "1:n".
    if (std::fabs(ratio - 1.0) < 0.001)
        ratio = ratio > 1.0 ? 1.001 : 0.999;
    *value = ratio;
    return true;
}

double CAudioParamConverterRatio::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                     const CString& text, bool* ok) const
{
    return readClamped(info, component, text, ok, parseRatio);
}

double CAudioParamConverterRatio::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                              const CString& text, bool* ok) const
{
    double ratio;
    bool parsed = parseRatio(text, &ratio);
    if (ok != nullptr)
        *ok = parsed;
    // 0.5 is the ratio 2:1.
    return parsed ? ratio : 0.5;
}

CString& CAudioParamConverterRatio::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                                double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    int32_t places = mode == kModeCompact ? 1 : decimals;
    // Thousandths of the first number decide the form: 0.05 gives 20000 and, with one decimal set,
    // "20:1"; 0.999 gives 1001 and stays in the "n:1" form; 2 gives 500 and "1:2.0".
    int32_t thousandths = roundToInt32(1000.0 / value);
    if (thousandths > 1000) {
        out = CString::fromReal(1.0 / value, thousandths >= 10000 ? places - 1 : places);
        out.append(":1");
    } else {
        out = "1:";
        out.append(CString::fromReal(value, roundToInt32(10.0 * value) >= 100 ? places - 1 : places));
    }
    return out;
}

double CAudioParamConverterRatio::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                    double position) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    double low = std::atan(a);
    // Works for reversed limits too: from 0.999 to 0.05, position 0.5 gives about 0.44, a ratio
    // near 2.25:1.
    return std::tan(low + (std::atan(b) - low) * position);
}

double CAudioParamConverterRatio::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                    double value) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    double low = std::atan(a);
    return (std::atan(value) - low) / (std::atan(b) - low);
}

bool CAudioParamConverterRatio::acceptsRange(double minimum, double maximum) const
{
    // Compares the arctangents, not the limits, because their difference is the divisor in
    // valueToNormalized. Very large limits can differ and still have equal arctangents.
    return std::isfinite(minimum) && std::isfinite(maximum) && std::atan(maximum) - std::atan(minimum) != 0.0;
}

} // namespace brv
