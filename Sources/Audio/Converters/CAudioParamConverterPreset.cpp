/*
 * Gives a parameter that selects a preset its display texts, taken from a preset list in the
 * global or local data store. init picks the store from the "store-name" attribute, loads the list
 * and has readNames fill two parallel name lists; a damaged list is replaced by the embedded one.
 * The conversion methods hold no logic of their own and rely on the enum converter's helpers and
 * the linear mapping, with valueToText passing in the names that init gathered.
 */
#include "Audio/Converters/CAudioParamConverterPreset.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Core/CDataBuffer.h"
#include "Core/CDebugLog.h"
#include "Core/CGlobalData.h"
#include "Core/CLocalData.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"

namespace brv {

namespace {

// The part of a preset's full name after its "type:" (the whole name when it has no ":").
CString presetNameProper(const CString& fullName)
{
    // The search stops at the first colon, so "a:b:c" yields "b:c".
    int32_t colon = fullName.find(':', 0);
    return colon < 0 ? fullName : fullName.mid(colon + 1, -1);
}

} // namespace

CObject* CAudioParamConverterPreset::create(CTypeHandlers* handlers)
{
    CAudioParamConverterPreset* converter = new CAudioParamConverterPreset();
    converter->useTypeHandlers(handlers);
    return converter;
}

CErrorChain* CAudioParamConverterPreset::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    CString storeName = getAttrString(CString("store-name"));
    // Without a store name the converter is still valid and has no names; this test also ensures
    // that there is a first character to examine below.
    if (storeName.isEmpty())
        return nullptr;

    bool global = storeName.unitAt(0) == '/';
    CApplicationData& store = global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                     : static_cast<CApplicationData&>(CLocalData::instance());
    // The slash selects the store and is not part of the data name: "/x" loads "x" from the global
    // store.
    CString dataName = global ? storeName.mid(1, -1) : storeName;

    CDataBuffer list;
    store.load(dataName, list, CAudioPresetBank::kListBlockTag, false);
    // An empty result is not an error and does not bring in the embedded list; that is reserved
    // for data that is present but fails to parse.
    if (list.size() == 0)
        return nullptr;
    CErrorChain* damaged = readNames(list);
    if (damaged == nullptr)
        return nullptr;

    // A list file in the user's folders that a crash or another program damaged must not
    // stop the shared document, and with it the plug-in in every host: the library's own
    // list stands in for it.
    CString line("Preset list '");
    line.append(dataName);
    line.append("' cannot be read; the embedded list is used instead. // ");
    line.append(fullName);
    if (line.isWide())
        line.narrow();
    debugLog(line);
    // The first error ends here, so damaged must not be used or passed on after this call.
    CErrorChain::logAndFree(damaged);
    if (CErrorChain* chain = readEmbeddedList(store, dataName, list))
        return BRV_PASS(chain, fullName);
    // readEmbeddedList reports success with an empty list when the resource cannot be opened, so
    // the size is what tells the two outcomes apart.
    if (list.size() == 0)
        return nullptr;
    // There is no further fallback: an embedded list that fails to parse makes init fail.
    if (CErrorChain* chain = readNames(list))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

CErrorChain* CAudioParamConverterPreset::readEmbeddedList(const CApplicationData& store, const CString& name,
                                                          CDataBuffer& list)
{
    CString resource(store.prefix);
    resource.append(name);
    // The damaged bytes must go first, or a missing resource would leave them in list and init
    // would parse them again.
    list.release();
    CResourceReader reader;
    if (CErrorChain* chain = reader.open(resource)) {
        // No embedded list: no names, as when the store has no list at all.
        delete chain;
        return nullptr;
    }
    if (CErrorChain* chain = reader.readCompressedData(list, CAudioPresetBank::kListBlockTag))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioParamConverterPreset::readNames(const CDataBuffer& list)
{
    // Both lists are emptied before parsing and filled after the bank has loaded, so a failed read
    // leaves no partial names.
    stateNames.clear();
    shortStateNames.clear();
    CMemoryReader reader(list.data(), list.size());
    uint32_t bankCount;
    if (CErrorChain* chain = reader.readUInt32(&bankCount))
        return BRV_PASS(chain, fullName);
    // Zero banks means no names and counts as success; the cast treats counts of 2^31 and above
    // the same way. Of several banks, the first one alone is read.
    if (static_cast<int32_t>(bankCount) <= 0)
        return nullptr;

    CAudioPresetBank bank;
    if (CErrorChain* chain = bank.load(reader))
        return BRV_PASS(chain, fullName);
    for (int i = 0; i < bank.presets.count(); ++i) {
        CString name = presetNameProper(bank.presets[i]->name);
        stateNames.append(name);
        CStringList forms;
        name.split(forms, ';', true);
        // One entry goes into each list per preset, so an index means the same preset in both.
        // "type:Warm;W" adds "Warm;W" to stateNames and "W" to shortStateNames, while "type:Warm"
        // adds "Warm" to both.
        shortStateNames.append(forms.count() >= 2 ? forms[1] : name);
    }
    return nullptr;
}

double CAudioParamConverterPreset::textToValueClamped(const CAudioParamInfo& info, int32_t component,
                                                      const CString& text, bool* ok) const
{
    // The name lists are not handed over, so a typed preset name is not looked up in them.
    return CAudioParamConverterEnum::wholeTextToValueClamped(info, component, text, ok);
}

double CAudioParamConverterPreset::textToValue(const CAudioParamInfo& /*info*/, int32_t /*component*/,
                                               const CString& text, bool* ok) const
{
    return CAudioParamConverterEnum::wholeTextToValue(text, ok);
}

CString& CAudioParamConverterPreset::valueToText(const CAudioParamInfo& info, int32_t component, CString& out,
                                                 double value, const CAudioParamData& /*data*/, int32_t mode) const
{
    // The bank's order fixes which name belongs to which value, so reordering the stored list
    // changes the text shown for a saved value.
    return CAudioParamConverterEnum::stateText(info, component, out, value, stateNames, shortStateNames, mode, false);
}

double CAudioParamConverterPreset::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                     double position) const
{
    return CAudioParamConverterEnum::wholeNormalizedToValue(info, component, position);
}

double CAudioParamConverterPreset::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                     double value) const
{
    return linearValueToNormalized(info, component, value);
}

} // namespace brv
