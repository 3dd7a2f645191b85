/*
 * Turns whole-number parameter values into state names, and text or control positions into such
 * values. Setting the "state-names" attribute fills two lists, long and short names, which
 * stateText later indexes by the value's distance from the minimum. Text input is read as a number
 * and never looked up among the names. The virtual conversions mostly forward to helpers that take
 * the range, and for stateText the name lists, as arguments.
 */
#include "Audio/Values/Converters/CAudioParamConverterEnum.h"

#include <charconv>

#include "Audio/Values/CAudioParamInfo.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {

namespace {

// Short forms cut from a name fit the host's 8-character parameter display with its
// terminator.
constexpr int32_t kShortNameLength = 7;

} // namespace

CObject* CAudioParamConverterEnum::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterEnum(), handlers);
}

void CAudioParamConverterEnum::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("state-names"), &onStateNames);
}

CErrorChain* CAudioParamConverterEnum::onStateNames(CObject* object, CAttrValue& value)
{
    // An object of another type is left untouched and no error is reported.
    CAudioParamConverterEnum* converter = dynamic_cast<CAudioParamConverterEnum*>(object);
    if (converter == nullptr)
        return nullptr;
    if (CErrorChain* chain = converter->setStateNames(value))
        return BRV_PASS(chain, converter->fullName);
    return nullptr;
}

CErrorChain* CAudioParamConverterEnum::setStateNames(CAttrValue& value)
{
    const CString& text = value.getText();
    // A new text replaces the earlier names. The order of the pieces matters, since a piece's
    // place in the list is its state index.
    stateNames.clear();
    CStringList pieces;
    text.split(pieces, ';', true);
    for (int i = 0; i < pieces.count(); ++i)
        stateNames.append(pieces[i]);

    // Rebuilt with one entry per state, so that one index fits both lists. "Low Pass|LP;Band
    // Reject" gives the names "Low Pass" and "Band Reject" and the short forms "LP" and "Band Re".
    // A given short form is cut to length too, and forms after the second are ignored.
    shortStateNames.clear();
    for (int i = 0; i < stateNames.count(); ++i) {
        CStringList forms;
        stateNames[i].split(forms, '|', true);
        if (forms.count() >= 2) {
            stateNames[i] = forms[0];
            shortStateNames.append(forms[1].mid(0, kShortNameLength));
        } else {
            shortStateNames.append(stateNames[i].mid(0, kShortNameLength));
        }
    }
    return nullptr;
}

int32_t CAudioParamConverterEnum::parseWholeNumber(const CString& text, bool* ok)
{
    bool parsed = false;
    int32_t number = text.toInt(&parsed);
    // toInt reads up to a zero unit; a zero inside the text is a character no number has.
    for (int32_t i = 0; parsed && i < text.length(); ++i) {
        if (text.unitAt(i) == 0)
            parsed = false;
    }
    if (ok != nullptr)
        *ok = parsed;
    // Failure gives 0, the same as the text "0"; only ok tells them apart.
    return parsed ? number : 0;
}

double CAudioParamConverterEnum::wholeTextToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                         const CString& text, bool* ok)
{
    double minimum;
    double maximum;
    getRange(info, component, &minimum, &maximum);
    bool parsed = false;
    int32_t number = parseWholeNumber(text, &parsed);
    if (ok != nullptr)
        *ok = parsed;
    // Unreadable text starts from the rounded minimum but still passes the limits below: a minimum
    // of 0.4 rounds to 0, which is below the range, so 0.4 itself is returned.
    double candidate = parsed ? static_cast<double>(number) : roundNearest(minimum);
    // A range may run downwards, so each direction has its own tests. From 10 down to 0, the text
    // "12" gives 10 and "-3" gives 0.
    if (minimum <= maximum) {
        if (candidate < minimum)
            return minimum;
        if (candidate > maximum)
            return maximum;
    } else {
        if (candidate > minimum)
            return minimum;
        if (candidate < maximum)
            return maximum;
    }
    return candidate;
}

double CAudioParamConverterEnum::wholeTextToValue(const CString& text, bool* ok)
{
    bool parsed = false;
    int32_t number = parseWholeNumber(text, &parsed);
    if (ok != nullptr)
        *ok = parsed;
    // The 0 for unreadable text ignores the range, and may lie outside it.
    return parsed ? static_cast<double>(number) : 0.0;
}

double CAudioParamConverterEnum::wholeNormalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                        double position)
{
    double minimum;
    double maximum;
    getRange(info, component, &minimum, &maximum);
    // Rounding makes positions snap to states: in a range of 0 to 3, position 0.4 is 1.2 and gives
    // 1.
    return roundNearest(linearToValue(position, minimum, maximum));
}

CString& CAudioParamConverterEnum::stateText(const CAudioParamInfo& info, int32_t component, CString& out,
                                             double value, const CStringList& names, const CStringList& shortNames,
                                             int32_t mode, bool numbersWhenEmpty)
{
    double minimum;
    double maximum;
    getRange(info, component, &minimum, &maximum);
    // Both rounded to 32 bits; their difference is taken in 64 so that it cannot overflow.
    int64_t index = int64_t{roundToInt32(value)} - int64_t{roundToInt32(minimum)};
    // Without names the index is written, not the value: with minimum 1, value 3 gives "2".
    if (names.count() == 0 && numbersWhenEmpty) {
        char digits[24];
        // to_chars writes no terminator, so one char is held back for it. A 64-bit number needs at
        // most 20 characters, so the 23 offered suffice.
        std::to_chars_result end = std::to_chars(digits, digits + sizeof digits - 1, index);
        *end.ptr = 0;
        out = digits;
        return out;
    }
    // Tested in 64 bits, before the index is narrowed to int. Empty names also end here when
    // numbersWhenEmpty is false.
    if (index < 0 || index >= names.count()) {
        out = "Reserve";
        return out;
    }
    const CStringList& list = mode == kModeHost ? shortNames : names;
    int at = static_cast<int>(index);
    // A short list with fewer entries than names falls back to the long name.
    out = at < list.count() ? list[at] : names[at];
    return out;
}

double CAudioParamConverterEnum::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                    const CString& text, bool* ok) const
{
    return wholeTextToValueClamped(info, component, text, ok);
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                             const CString& text, bool* ok) const
{
    return wholeTextToValue(text, ok);
}

CString& CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int32_t component, CString& out,
                                               double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    return stateText(info, component, out, value, stateNames, shortStateNames, mode, true);
}

double CAudioParamConverterEnum::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double position) const
{
    return wholeNormalizedToValue(info, component, position);
}

double CAudioParamConverterEnum::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const
{
    double minimum;
    double maximum;
    getRange(info, component, &minimum, &maximum);
    // Not rounded: in a range of 0 to 3, value 1 gives a third, which normalizedToValue rounds
    // back to 1.
    return linearToPosition(value, minimum, maximum);
}

} // namespace brv
