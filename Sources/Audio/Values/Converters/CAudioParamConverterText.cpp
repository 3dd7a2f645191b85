/*
 * Turns a value into text by looking it up: the value is an id, and the text comes from the
 * parameter's data items. There is no way back from text to id here, so both parsing methods
 * report success and return 0 whatever they are given. Positions treat the id as an ordinary
 * number on a linear scale.
 */
#include "Audio/Values/Converters/CAudioParamConverterText.h"

#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamInfo.h"

namespace brv {

CObject* CAudioParamConverterText::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterText(), handlers);
}

double CAudioParamConverterText::textToValueClamped(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                                    const CString& /*text*/, bool* ok) const
{
    // Callers may pass null when they don't need the outcome.
    if (ok != nullptr)
        *ok = true;
    return 0.0;
}

double CAudioParamConverterText::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                             const CString& /*text*/, bool* ok) const
{
    if (ok != nullptr)
        *ok = true;
    return 0.0;
}

CString& CAudioParamConverterText::valueToText(const CAudioParamInfo& /*info*/, int32_t /*component*/, CString& out,
                                               double value, const CAudioParamData& data, int32_t /*mode*/) const
{
    // An id without a text item gives an empty text, not an error, so a caller can't tell it from
    // an item whose text is empty.
    out = data.getString(CAudioParamData::idOfValue(value));
    return out;
}

double CAudioParamConverterText::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double position) const
{
    return linearNormalizedToValue(info, component, position);
}

double CAudioParamConverterText::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const
{
    return linearValueToNormalized(info, component, value);
}

} // namespace brv
