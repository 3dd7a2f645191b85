#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CStringList.h"

namespace brv {

class CAttrValue;
struct CTypeHandlers;

/// Type "audio:cvt-enum": gives each whole value of a component a name. State index 0 is the
/// component's minimum, index k the value minimum + k. The names come from the attribute
/// "state-names": names separated by ";" (empty ones dropped), each optionally followed by
/// "|" and a short form for the host's display; without one the short form is the name's
/// first 7 characters. With no names the values read as plain numbers.
///
/// The enumeration's rules for whole-number texts, positions and state texts are shared
/// with the preset converter (CAudioParamConverterPreset) through the static operations
/// below. Created by the document builder; see CAudioParamConverter for ownership and
/// threads.
class CAudioParamConverterEnum : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);
    /// The type's handler map: CObject's, plus the attribute "state-names".
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// Whole-number text: an optional "-", then "0", or "0x"/"0X", "#" or "$" and hexadecimal
    /// digits, or decimal digits (a leading "0" allowed); nothing else. Accumulated in 32
    /// bits (wrapping). 0 and *ok false when the text is no such number.
    static int32_t parseWholeNumber(const CString& text, bool* ok);
    /// A whole-number text brought into the component's range (either order); invalid: the
    /// component's minimum, rounded.
    static double wholeTextToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                          bool* ok);
    /// A whole-number text; invalid: 0. No range.
    static double wholeTextToValue(const CString& text, bool* ok);
    /// The nearest whole value to minimum + x (maximum - minimum), halves away from zero.
    static double wholeNormalizedToValue(const CAudioParamInfo& info, int32_t component, double position);
    /// The state text of value: the name of index value - minimum (both rounded), its short
    /// form in kModeHost, "Reserve" for an index outside the names. With no names at all
    /// and numbersWhenEmpty the index in decimal instead.
    static CString& stateText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                              const CStringList& names, const CStringList& shortNames, int32_t mode,
                              bool numbersWhenEmpty);

    /// Whole-number text, clamped; invalid: the minimum.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Whole-number text; invalid: 0.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// The state's name, short form in kModeHost; "Reserve" outside the names; the index in
    /// decimal when there are no names.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    /// The nearest whole value.
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    /// Linear: state k of 0 .. n - 1 is at k / (n - 1).
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    /// Replaces both lists from the text form of value. Never fails. Runs while the shared
    /// document is built (the attribute's handler).
    [[nodiscard]] virtual CErrorChain* setStateNames(CAttrValue& value);

    CStringList stateNames;         // one per state
    CStringList shortStateNames;    // same index; shown in kModeHost

private:
    CAudioParamConverterEnum() = default;

    /// The handler of "state-names".
    static CErrorChain* onStateNames(CObject* object, CAttrValue& value);
};

} // namespace brv
