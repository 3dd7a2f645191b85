/*
 * Turns typed decimal text into numbers and maps values to normalised positions and back, as
 * shared rules that concrete converters build on. Set-up stores two attributes in the object; the
 * other functions work from their arguments alone. Text goes through parseDecimalText, then to a
 * fallback or to a clamp between the limits that getRange looks up for the component. The mapping
 * functions do not check their limits: acceptsRange and isLogRangeUsable express what must hold
 * before they are called.
 */
#include "Audio/Values/CAudioParamConverter.h"

#include <cmath>

#include "Audio/Values/CAudioParamInfo.h"
#include "Core/Base/RoundToInt32.h"

namespace brv {

CErrorChain* CAudioParamConverter::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);
    label = getAttrString(CString("label"));
    isDiscrete = getAttrBool(CString("is-discrete"));
    return nullptr;
}

bool CAudioParamConverter::acceptsRange(double minimum, double maximum) const
{
    // Equal limits would make the linear and quadratic back-mappings divide by zero; a reversed
    // range gives a negative difference and passes.
    return std::isfinite(minimum) && std::isfinite(maximum) && maximum - minimum != 0.0;
}

bool CAudioParamConverter::parseDecimalText(const CString& text, double* value)
{
    // Eighteen significant digits are gathered exactly (10^18 < 2^63). A longer integer part
    // only scales the number up and further fraction digits are dropped, so that an overlong
    // typed number stays the large or precise number it says instead of wrapping around.
    constexpr int32_t kExactDigits = 18;
    uint64_t integerPart = 0;
    int32_t integerDigits = 0;
    double integerScale = 1.0;
    uint64_t fraction = 0;
    int32_t fractionDigits = 0;
    double fractionScale = 1.0;
    bool negative = false;
    bool inFraction = false;
    int32_t length = text.length();
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = text.unitAt(i);
        if (c == '-') {
            if (i != 0)
                return false;
            negative = true;
        } else if (c >= '0' && c <= '9') {
            if (inFraction) {
                if (fractionDigits < kExactDigits) {
                    fraction = fraction * 10u + (c - '0');
                    fractionScale *= 10.0;
                    ++fractionDigits;
                }
            } else if (integerDigits < kExactDigits) {
                integerPart = integerPart * 10u + (c - '0');
                // Leading zeros use up none of the eighteen digits: "007" counts as one.
                if (integerPart != 0)
                    ++integerDigits;
            } else {
                integerScale *= 10.0;
            }
        } else if (c == ',' || c == '.') {
            if (inFraction)
                return false;
            inFraction = true;
        } else {
            return false;
        }
    }
    // "-1,25" arrives here as integerPart 1, fraction 25 and fractionScale 100, giving 1.25, which
    // is then negated.
    double result = static_cast<double>(integerPart) * integerScale + static_cast<double>(fraction) / fractionScale;
    *value = negative ? -result : result;
    return true;
}

double CAudioParamConverter::clampToRange(double value, double a, double b)
{
    double low = a < b ? a : b;
    double high = a < b ? b : a;
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

void CAudioParamConverter::getRange(const CAudioParamInfo& info, int32_t component, double* a, double* b)
{
    if (component < 0 || component >= info.minValues.count() || component >= info.maxValues.count()) {
        *a = 0.0;
        *b = 1.0;
        return;
    }
    *a = info.minValues[component];
    *b = info.maxValues[component];
}

int32_t CAudioParamConverter::roundToInt32(double value)
{
    // The qualifier is needed: the bare name would find this one-argument member, which hides the
    // namespace function.
    return brv::roundToInt32(value, 0);
}

double CAudioParamConverter::logToValue(double x, double a, double b)
{
    // Equal steps of x multiply the value by equal factors: between 20 and 20000, x = 0.5 gives
    // about 632.
    return std::exp(std::log(a) + x * std::log(b / a));
}

double CAudioParamConverter::logToPosition(double value, double a, double b)
{
    return std::log(value / a) / std::log(b / a);
}

double CAudioParamConverter::quadraticToPosition(double value, double a, double b)
{
    // fabs keeps the root real for values on the far side of a, so positions mirror there: with
    // limits 0 and 10, both 2.5 and -2.5 give 0.5.
    return std::sqrt(std::fabs((value - a) / (b - a)));
}

double CAudioParamConverter::parseOr(const CString& text, double fallback, bool* ok)
{
    double number;
    bool parsed = parseDecimalText(text, &number);
    if (ok != nullptr)
        *ok = parsed;
    return parsed ? number : fallback;
}

bool CAudioParamConverter::isLogRangeUsable(double minimum, double maximum)
{
    return std::isfinite(minimum) && std::isfinite(maximum) && minimum > 0.0 && maximum > 0.0 && minimum != maximum;
}

} // namespace brv
