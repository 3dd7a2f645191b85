/*
 * Converts between frequencies in hertz and their text, and maps them to positions on a
 * logarithmic scale. Both parsing methods read text through parseFrequency and differ in what they
 * do with the result: one clamps it to the component's limits, the other returns it as read. Text
 * output goes through formatFrequency, which is static and so works without a converter object. No
 * method changes the converter.
 */
#include "Audio/Values/Converters/CAudioParamConverterFreq.h"

#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterFreq::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterFreq(), handlers);
}

CString& CAudioParamConverterFreq::formatFrequency(CString& out, double frequency, int32_t mode)
{
    // The thresholds compare rounded 32-bit numbers, so a negative frequency always takes the
    // first branch of its mode.
    if (mode == kModeExport) {
        // Plain hertz at any size, without the "k", so 1500 gives "1500.00".
        out = CString::fromReal(frequency, 2);
    } else if (mode == kModeCompact) {
        // Comparing in tenths of a hertz puts the change to "k" at about 1000 Hz and the loss of
        // the decimal at about 10000 Hz: 2500 gives 25000 tenths and "2.5k", 12000 gives "12k".
        int32_t tenths = roundToInt32(10.0 * frequency);
        if (tenths < 10000) {
            out = CString::fromReal(frequency, 0);
        } else if (tenths < 100000) {
            out = CString::fromReal(frequency * 0.001, 1);
            out.append("k");
        } else {
            out = CString::fromReal(frequency * 0.001, 0);
            out.append("k");
        }
    } else if (roundToInt32(10.0 * frequency) < 1000) {
        out = CString::fromReal(frequency, 1);
    } else if (roundToInt32(frequency) < 1000) {
        out = CString::fromReal(frequency, 0);
    } else if (roundToInt32(0.1 * frequency) < 1000) {
        // The test rounds to tens of hertz, the last digit shown here. So 9994 gives 999 and
        // "9.99k", while 9996 gives 1000 and moves on to "10.0k" instead of "10.00k".
        out = CString::fromReal(frequency * 0.001, 2);
        out.append("k");
    } else {
        out = CString::fromReal(frequency * 0.001, 1);
        out.append("k");
    }
    return out;
}

bool CAudioParamConverterFreq::parseFrequency(const CString& text, double* hertz)
{
    int32_t length = text.length();
    double number;
    // The length test comes first because an empty text has no last character to look at. "1.5k"
    // is read as 1.5 and gives 1500.
    if (length > 0 && (text.unitAt(length - 1) == 'k' || text.unitAt(length - 1) == 'K')) {
        if (!parseDecimalText(text.mid(0, length - 1), &number))
            return false;
        *hertz = number * 1000.0;
        return true;
    }
    if (!parseDecimalText(text, &number))
        return false;
    *hertz = number;
    return true;
}

double CAudioParamConverterFreq::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                    const CString& text, bool* ok) const
{
    return readClamped(info, component, text, ok, parseFrequency);
}

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                             const CString& text, bool* ok) const
{
    double hertz;
    bool parsed = parseFrequency(text, &hertz);
    if (ok != nullptr)
        *ok = parsed;
    // hertz is set only when parsing succeeds, so it must not be read otherwise.
    return parsed ? hertz : 0.0;
}

CString& CAudioParamConverterFreq::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                               double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    return formatFrequency(out, value, mode);
}

double CAudioParamConverterFreq::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double position) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    return logToValue(position, a, b);
}

double CAudioParamConverterFreq::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const
{
    double a;
    double b;
    getRange(info, component, &a, &b);
    return logToPosition(value, a, b);
}

bool CAudioParamConverterFreq::acceptsRange(double minimum, double maximum) const
{
    // The logarithmic mapping in both directions rests on this check of the limits.
    return isLogRangeUsable(minimum, maximum);
}

} // namespace brv
