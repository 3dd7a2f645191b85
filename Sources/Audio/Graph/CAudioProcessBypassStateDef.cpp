/*
 * Decides whether a bypass condition holds for one or two parameter values. At setup, init reads
 * the attributes, and readCondition passes each range text to parseRange, which turns it into
 * bounds counted in whole steps. Later isOn fetches the current values from the storages it is
 * handed and tests each with holds, which picks the interval or the plain value comparison. init
 * must have succeeded before isOn is asked, since isOn relies on the fields init fills and changes
 * none of them.
 */
#include "Audio/Graph/CAudioProcessBypassStateDef.h"

#include <cmath>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CStringList.h"

namespace brv {

namespace {

// The range grammar's number: an optional "-" first, at least one digit, and optionally "."
// or "," followed by at least one digit. The converters' decimal rule reads it; it alone
// would also take "", "-" and "1.", which a range must not.
bool parseRangeNumber(const CString& text, double* number)
{
    // The scan only checks the form, and the value comes from the converter at the end. Spaces are
    // refused, so callers trim first. "-1,5" passes: sign, one digit, separator, one fraction
    // digit.
    const int32_t length = text.length();
    int32_t i = length > 0 && text.unitAt(0) == '-' ? 1 : 0;
    int32_t digits = 0;
    for (; i < length && text.unitAt(i) >= '0' && text.unitAt(i) <= '9'; ++i)
        ++digits;
    if (digits == 0)
        return false;
    if (i < length) {
        if (text.unitAt(i) != '.' && text.unitAt(i) != ',')
            return false;
        int32_t fractionDigits = 0;
        // The initial ++i steps over the separator. Anything left after the fraction digits, as in
        // "1.5x", makes the check below fail.
        for (++i; i < length && text.unitAt(i) >= '0' && text.unitAt(i) <= '9'; ++i)
            ++fractionDigits;
        if (fractionDigits == 0 || i < length)
            return false;
    }
    return CAudioParamConverter::parseDecimalText(text, number);
}

// A bound: "*" (open) or a number in whole steps.
bool parseBound(const CString& piece, double step, int32_t* bound, bool* open)
{
    const CString text = piece.trim();
    // An open bound leaves the step count unwritten, so contains must look at the open flag before
    // the number.
    if (text == CString("*")) {
        *open = true;
        return true;
    }
    *open = false;
    double number = 0.0;
    if (!parseRangeNumber(text, &number))
        return false;
    *bound = CAudioParamConverter::roundToInt32(number / step);
    return true;
}

// isValid makes the choice: a condition whose range attribute was empty falls through to the
// value. With a value of 1, 1.05 holds and 1.2 does not; NaN fails the comparison.
bool holds(double v, const CAudioProcessBypassStateDef::BypassRange& range, double value)
{
    if (range.isValid)
        return range.contains(v);
    return std::fabs(v - value) <= CAudioProcessBypassStateDef::kValueTolerance;
}

} // namespace

bool CAudioProcessBypassStateDef::BypassRange::contains(double v) const
{
    // Compared as reals, so that a value beyond the 32-bit range of steps is not held at its
    // limit and taken for one inside.
    const double n = roundNearest(v / step);
    // Exclusion also works on the rounded count: with "(1;*]", 1.004 rounds to 100 steps, equals
    // the bound and is outside, while 1.006 rounds to 101 and is inside.
    const bool aboveLower = lowerOpen || (lowerInclusive ? n >= lower : n > lower);
    const bool belowUpper = upperOpen || (upperInclusive ? n <= upper : n < upper);
    return aboveLower && belowUpper;
}

CObject* CAudioProcessBypassStateDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioProcessBypassStateDef(), handlers);
}

bool CAudioProcessBypassStateDef::parseRange(BypassRange& range, const CString& text)
{
    const int32_t length = text.length();
    // The shortest range has two brackets, two one-character bounds and a ";", as in "[*;*]".
    if (length < 5)
        return false;

    const uint32_t first = text.unitAt(0);
    if (first != '[' && first != '(')
        return false;
    range.lowerInclusive = first == '[';
    const uint32_t last = text.unitAt(length - 1);
    if (last != ']' && last != ')')
        return false;
    range.upperInclusive = last == ']';

    CStringList pieces;
    text.mid(1, length - 2).split(pieces, ';', true);
    // The step has to be settled before either bound is parsed, because both are divided by it.
    // "[0.5;1;0.25]" gives bounds 2 and 4, so 1.1 (4.4, rounded to 4) is inside and 1.2 (4.8,
    // rounded to 5) is not.
    if (pieces.count() == 2) {
        range.step = kDefaultStep;
    } else if (pieces.count() == 3) {
        // A step of 0 or below would divide by 0 or turn the interval around.
        if (!parseRangeNumber(pieces[2].trim(), &range.step) || !(range.step > 0.0))
            return false;
    } else {
        return false;
    }

    if (!parseBound(pieces[0], range.step, &range.lower, &range.lowerOpen))
        return false;
    if (!parseBound(pieces[1], range.step, &range.upper, &range.upperOpen))
        return false;
    // Compared in steps, after rounding. Equal bounds pass: "[1;1]" holds for whatever rounds to
    // 100 steps.
    if (!range.lowerOpen && !range.upperOpen && range.upper < range.lower)
        return false;
    // Set last, so a text refused earlier never marks the range as usable, though other fields may
    // already be written.
    range.isValid = true;
    return true;
}

CErrorChain* CAudioProcessBypassStateDef::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    id = getAttrInt(CString("id"));
    // Keeps the address of the attribute's string, not a copy, so that string must outlive this
    // pointer.
    param = &getAttrString(CString("param"));
    if (param->isEmpty())
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");

    if (CErrorChain* chain = readCondition(
            "range", "value", range, value,
            "@brvstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' specified."))
        return chain;
    // Checked even when "and-param" is empty, so a malformed "and-range" fails init regardless.
    if (CErrorChain* chain = readCondition("and-range", "and-value", andRange, andValue,
                                           "@brvstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid "
                                           "'and-range' attribute value '%1' specified."))
        return chain;

    andParam = &getAttrString(CString("and-param"));
    isMultiband = getAttrBool(CString("is-multiband"));
    isInverted = getAttrBool(CString("is-inverted"));
    isGroup0 = getAttrBool(CString("is-group0"));
    isAndGroup0 = getAttrBool(CString("is-and-group0"));
    return nullptr;
}

CErrorChain* CAudioProcessBypassStateDef::readCondition(const char* rangeName, const char* valueName,
                                                        BypassRange& rangeField, double& valueField,
                                                        const char* message)
{
    const CString& text = getAttrString(CString(rangeName));
    // The range wins: when one is given, the value attribute is not read and its field keeps its
    // default.
    if (text.isEmpty())
        valueField = getAttrReal(CString(valueName));
    else if (!parseRange(rangeField, text))
        return BRV_ERROR(fullName, message, text);
    return nullptr;
}

bool CAudioProcessBypassStateDef::isOn(const CAudioParamStorage* first, const CAudioParamStorage* second,
                                       int32_t group, int32_t element) const
{
    const int32_t at = isMultiband ? element : 0;
    // Without a storage the value counts as 0, which can still satisfy the condition, for example
    // with "[0;1]".
    const double v = first != nullptr ? first->elementValue(isGroup0 ? 0 : group, at) : 0.0;
    bool condition = holds(v, range, value);
    if (!andParam->isEmpty()) {
        const double w = second != nullptr ? second->elementValue(isAndGroup0 ? 0 : group, at) : 0.0;
        condition = condition && holds(w, andRange, andValue);
    }
    // Inversion applies to the combined result: with two parameters, an inverted state is on
    // unless both tests hold.
    return condition != isInverted;
}

bool CAudioProcessBypassStateDef::takesChangeOfGroup(int32_t changeGroup, int32_t group) const
{
    // The answer does not depend on which parameter changed. With only isAndGroup0 set, an
    // instance of group 3 takes a group 0 change of either one, so a yes means the state may
    // differ, not that it does.
    return changeGroup == group || changeGroup == CAudioParamChange::kResetGroup ||
           (changeGroup == 0 && (isGroup0 || isAndGroup0));
}

} // namespace brv
