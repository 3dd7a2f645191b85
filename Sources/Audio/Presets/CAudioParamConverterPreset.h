#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CStringList.h"

namespace brv {

class CDataBuffer;
struct CTypeHandlers;

/// Type "audio:cvt-preset": names each whole value of a component after a preset of a
/// stored preset list (the shared document's "audio.paramcvt-procmode" names the processing
/// modes after the list "procmode-presets"). State index 0 is the component's minimum.
///
/// "store-name" names the list: "/name" an item of the store shared by the maker's plug-ins
/// (CGlobalData), any other text an item of the product's store (CLocalData). init reads
/// the first bank of that list once; each preset's name after its "type:" gives a state,
/// and the part after a ";" in it, when there is one, the short form for the host. Presets
/// stored later show from the next build of the shared document.
///
/// Texts, positions and typed numbers follow the enumeration converter's rules
/// (CAudioParamConverterEnum), except that an empty list reads "Reserve" for every value.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterPreset : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then fills the lists from the stored list. A missing "store-name",
    /// a missing or empty list and a bank count of 0 or less leave them empty. A list taken
    /// from the user's files that cannot be read is logged and replaced by the library's
    /// embedded list (none when the library has none), so that a damaged file cannot stop the
    /// shared document from building; only a damaged embedded list fails.
    [[nodiscard]] CErrorChain* init() override;

    /// Whole-number text, clamped; invalid: the minimum.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Whole-number text; invalid: 0.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// The preset's name, its short form in kModeHost; "Reserve" outside the names.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    /// The nearest whole value.
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    /// Linear.
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    CStringList stateNames;         // one per preset of the list's first bank
    CStringList shortStateNames;    // same index; shown in kModeHost

private:
    CAudioParamConverterPreset() = default;

    /// Reads the names from a stored list's payload: its bank count, then its first bank.
    /// A failure leaves no names.
    [[nodiscard]] CErrorChain* readNames(const CDataBuffer& list);
};

} // namespace brv
