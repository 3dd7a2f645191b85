#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-text": components whose values are ids of text items in the parameter's
/// data items (channel, group, instance and preset names). Texts reach such a parameter as
/// data items, not through parsing: both parse operations accept any text and give 0.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterText : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// 0, *ok true; the text is not read.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// 0, *ok true; the text is not read.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// A copy of the text of the item whose id is the value (rounded) in data; the empty
    /// text when data has no text item of that id. The mode is not read.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

private:
    CAudioParamConverterText() = default;
};

} // namespace brv
