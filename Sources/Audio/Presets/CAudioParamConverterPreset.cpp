/*
 * Gives whole parameter values the names of stored presets. init takes the list named by
 * "store-name" and hands its payload to readNames, which fills two parallel string lists, full
 * names and short forms. valueToText later picks from those lists, while the other conversions
 * need only the component's range or the text and go to shared helpers. The conversion methods are
 * const and never fill the lists themselves, so init has to run before names can appear.
 */
#include "Audio/Presets/CAudioParamConverterPreset.h"

#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Presets/CPresetListItem.h"
#include "Audio/Values/Converters/CAudioParamConverterEnum.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"

namespace brv {

namespace {

// The part of a preset's full name after its "type:" (the whole name when it has no ":").
CString presetNameProper(const CString& fullName)
{
    // Only the first colon separates: "Lead:Warm;Wm" has it at 4 and yields "Warm;Wm", and "A:B:C"
    // yields "B:C".
    int32_t colon = fullName.find(':', 0);
    return colon < 0 ? fullName : fullName.mid(colon + 1, -1);
}

} // namespace

CObject* CAudioParamConverterPreset::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamConverterPreset(), handlers);
}

CErrorChain* CAudioParamConverterPreset::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    const CString& storeName = getAttrString(CString("store-name"));
    if (storeName.isEmpty())
        return nullptr;
    // The names follow the list that the processing-mode registry applies, fallback and all.
    CPresetListItem item(storeName);
    if (CErrorChain* chain = item.read(fullName, [this](const CDataBuffer& list) { return readNames(list); }))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

CErrorChain* CAudioParamConverterPreset::readNames(const CDataBuffer& list)
{
    // Clearing first lets a second call replace the names instead of adding to them. Nothing is
    // appended until the bank has loaded, so an error return finds both lists empty.
    stateNames.clear();
    shortStateNames.clear();
    CMemoryReader reader(list.data(), list.size());
    CAudioPresetBank bank;
    if (CErrorChain* chain = CAudioPresetBank::loadFirstOfList(reader, bank))
        return BRV_PASS(chain, fullName);
    for (int i = 0; i < bank.presets.count(); ++i) {
        CString name = presetNameProper(bank.presets[i]->name);
        stateNames.append(name);
        CStringList forms;
        name.split(forms, ';', true);
        // Both lists grow by one per preset, which keeps their indexes equal. The name "Warm;Wm"
        // is stored whole as the state name and "Wm" as its short form; a plain "Warm" serves as
        // both.
        shortStateNames.append(forms.count() >= 2 ? forms[1] : name);
    }
    return nullptr;
}

double CAudioParamConverterPreset::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                      const CString& text, bool* ok) const
{
    return CAudioParamConverterEnum::wholeTextToValueClamped(info, component, text, ok);
}

double CAudioParamConverterPreset::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                               const CString& text, bool* ok) const
{
    // The component's range is not passed on, so the result may lie outside it; textToValueClamped
    // is the variant that respects the range.
    return CAudioParamConverterEnum::wholeTextToValue(text, ok);
}

CString& CAudioParamConverterPreset::valueToText(const CAudioParamInfo& info, int32_t component, CString& out,
                                                 double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    return CAudioParamConverterEnum::stateText(info, component, out, value, stateNames, shortStateNames, mode, false);
}

double CAudioParamConverterPreset::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                     double position) const
{
    // Rounding happens in this direction only. On a range of 0 to 4, position 0.3 is 1.2 and
    // becomes 1, which valueToNormalized then puts at 0.25.
    return CAudioParamConverterEnum::wholeNormalizedToValue(info, component, position);
}

double CAudioParamConverterPreset::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                     double value) const
{
    return linearValueToNormalized(info, component, value);
}

} // namespace brv
