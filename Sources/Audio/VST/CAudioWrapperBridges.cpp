// The wrapper's answers to the editors' parameter interface, the global-parameter mirror and
// the bridges that tell the host of program and editor-size changes.
#define BRV_SOURCE_FILE "Sources/Audio/VST/CAudioWrapper.cpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamLockScope.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

namespace {

constexpr uint32_t kStringTag = CApplicationData::tagOf("dstr");

/// Whether param holds values a converter can read: a valid information and a layout.
bool hasStorage(const CAudioParam& param)
{
    return param.info.isValid && param.values.isLayoutSet;
}

/// The parameter's converter for component 0, or null.
CAudioParamConverter* converterOf(const CAudioParam& param)
{
    return param.info.converters.count() > 0 ? param.info.converters[0] : nullptr;
}

/// The most whole values of a discrete setting whose names a stored text is matched with.
constexpr double kMostNamedValues = 256.0;
/// The most decimals a setting's number is stored with: beyond them a double holds no more.
constexpr int32_t kMostStoredDecimals = 20;

/// The value a setting's stored text stands for, brought into the parameter's range: a text
/// the converter reads, or the name it gives a whole value of a discrete one ("On"), which it
/// writes but does not read. False when the text is neither.
bool readSettingText(const CAudioParam& param, const CAudioParamConverter& converter, const CString& text,
                     double* value)
{
    bool ok = false;
    const double read = converter.textToValueClamped(param.info, 0, text, &ok);
    if (ok) {
        *value = read;
        return true;
    }
    if (!converter.isDiscrete)
        return false;
    double a;
    double b;
    CAudioParamConverter::getRange(param.info, 0, &a, &b);
    const double low = std::ceil(std::min(a, b));
    const double high = std::floor(std::max(a, b));
    if (!(high - low < kMostNamedValues))
        return false;
    CString name;
    for (double whole = low; whole <= high; whole += 1.0) {
        converter.valueToText(param.info, 0, name, whole, param.values.items, CAudioParamConverter::kModeStandard);
        if (name == text) {
            *value = whole;
            return true;
        }
    }
    return false;
}

/// Whether the converter reads text back as value, to the last bit or all but.
bool readsBackAs(const CAudioParam& param, const CAudioParamConverter& converter, const CString& text, double value)
{
    bool ok = false;
    const double read = converter.textToValue(param.info, 0, text, &ok);
    return ok && std::fabs(read - value) <= std::fabs(value) * 4.0 * std::numeric_limits<double>::epsilon();
}

/// The text a setting's value is stored as, one the converter reads back as the value: its
/// own text when it does; for a discrete setting whose text is a state's name, the whole
/// number; for one whose text is rounded for display ("10.4" ms of 10.4462), the number in
/// the converter's own unit (what "1" reads as) with the fewest decimals that keep the value.
/// The user's setting is then what the next instance starts with, not its rounded display.
CString settingText(const CAudioParam& param, const CAudioParamConverter& converter, double value)
{
    CString text;
    converter.valueToText(param.info, 0, text, value, param.values.items, CAudioParamConverter::kModeStandard);
    if (readsBackAs(param, converter, text, value))
        return text;
    if (converter.isDiscrete)
        return CString::fromInt(CAudioParamConverter::roundToInt32(value), 1, 10);
    bool ok = false;
    const double unit = converter.textToValue(param.info, 0, CString("1"), &ok);
    if (!ok || !std::isfinite(unit) || unit == 0.0 || !std::isfinite(value / unit))
        return text;
    for (int32_t decimals = 1; decimals <= kMostStoredDecimals; ++decimals) {
        CString exact = CString::fromReal(value / unit, decimals);
        if (readsBackAs(param, converter, exact, value))
            return exact;
    }
    return text;
}

} // namespace

// --- data provider

int32_t CAudioWrapper::getInternalChannelCount()
{
    return internalChannelCount;
}

int32_t CAudioWrapper::getGroupCount()
{
    return groupCount;
}

int32_t CAudioWrapper::getInChannelCount()
{
    CLockScope hold(env->lock);
    return inChannelCount;
}

int32_t CAudioWrapper::getOutChannelCount()
{
    CLockScope hold(env->lock);
    return outChannelCount;
}

int32_t CAudioWrapper::getSidechainChannelCount()
{
    CLockScope hold(env->lock);
    return sidechainChannelCount;
}

double CAudioWrapper::getCurrentSampleRate()
{
    CLockScope hold(env->lock);
    return env->sampleRate;
}

int32_t CAudioWrapper::findExtParamIndex(CAudioParam* param, int32_t group, int32_t element)
{
    auto* byParam = extParamIndexMap.find(param);
    if (byParam == nullptr)
        return -1;
    auto* byKey = byParam->value.find(group + 256 * element);
    return byKey != nullptr ? byKey->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    const int32_t index = findExtParamIndex(param, group, element);
    if (index >= 0 && primed)
        beginEdit(index);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    const int32_t index = findExtParamIndex(param, group, element);
    if (index >= 0 && primed)
        endEdit(index);
}

void CAudioWrapper::importChannelLabels()
{
    CAudioParam* names = paramCollector->acquireParam(CString("plugin.modMain.io-params.in-channel-names"));
    // The undo history's lock comes before any parameter lock (and the order lock before it),
    // so the step is pushed inside an edit scope taken first.
    CAudioParamUndo* undo = undoHistory;
    const auto importLabels = [&] {
        CAudioParamScopedLock hold(names, nullptr);
        CAudioParamData items;
        CSmallArray<double, 8> ids;
        {
            CLockScope labelsHold(lock);
            const int32_t count = inChannelLabels.count();
            bool allEqual = true;
            for (int32_t i = 0; i < count && allEqual; ++i) {
                CString stored;
                names->getString(&stored, 0, i);
                allEqual = stored == *inChannelLabels[i];
            }
            if (count > 0 && !allEqual) {
                for (int32_t i = 0; i < count; ++i)
                    ids.append(static_cast<double>(items.addString(*inChannelLabels[i])));
            }
        }
        if (ids.count() > 0 && names->info.elementSize == 1 &&
            names->info.dataType == CAudioParamInfo::kDataTypeString) {
            auto* step = new CAudioParamUndoStep(CString("Channel label import"), false, 0);
            CAudioParamChange change;
            change.groupIndex = 0;
            change.elementStart = 0;
            change.elementCount = ids.count();
            change.origin = this;
            change.layout = names->infoLayout();
            change.values = ids.data();
            change.items = &items;
            CAudioParamChangeContext context;
            context.undo = step;
            names->setValues(&change, hold.token(), &context);
            if (undo != nullptr)
                undo->pushState(step, &undo->lock);
            else
                delete step;
        }
        ids.destroy();
    };
    if (undo != nullptr) {
        CAudioParamUndo::CEditScope editScope(*undo);
        importLabels();
    } else {
        importLabels();
    }
}

// --- global parameters

CAudioWrapper::CGlobalParam::CGlobalParam() = default;

CAudioWrapper::CGlobalParam::~CGlobalParam()
{
    dataBridge.attach(nullptr, int64_t{0});
    attach(nullptr, int64_t{0});
}

void CAudioWrapper::CGlobalParam::setup(CAudioParamCollector* collector, const CString& parameterName,
                                        CApplicationData* dataStore, const CString& itemName)
{
    store = dataStore;
    name = itemName;
    parameter = collector->acquireParam(parameterName);
    {
        CAudioParamScopedLock hold(parameter, nullptr);
        CAudioParamConverter* converter = converterOf(*parameter);
        if (hasStorage(*parameter) && converter != nullptr && parameter->values.defaultValues.count() > 0)
            converter->valueToText(parameter->info, 0, defaultText, parameter->values.defaultValues[0],
                                   parameter->values.items, CAudioParamConverter::kModeStandard);
    }
    attach(collector, static_cast<const void*>(parameter));
    // The item as it stands now, not as this process last held it: another process (a second
    // host, a host's plug-in process) may have stored it since. What it finds new reaches the
    // instances open here through their data bridges.
    // An item earlier versions stored by its state's name ("On") is stored again as the number
    // every reader of it takes (the settings window's selector reads numbers only): the same
    // setting, in the form this version writes.
    if (applyStoredItem(true))
        onDeferredValue(0, 0.0);
    dataBridge.attach(store, &name);
}

bool CAudioWrapper::CGlobalParam::applyStoredItem(bool reload)
{
    CDataBuffer payload;
    store->load(name, payload, kStringTag, reload);
    CString text(defaultText);
    if (payload.size() > 0) {
        CMemoryReader reader(payload.data(), payload.size());
        text = CString::emptyString;
        // What was read before a failure is used, as the store's own string reads do.
        CErrorChain::logAndFree(reader.readString(text));
    }
    CAudioParamScopedLock hold(parameter, nullptr);
    CAudioParamConverter* converter = converterOf(*parameter);
    if (!hasStorage(*parameter) || converter == nullptr ||
        parameter->info.dataType != CAudioParamInfo::kDataTypeNumeric)
        return false;
    double value = 0.0;
    if (!readSettingText(*parameter, *converter, text, &value))
        return false;
    writeFirstElement(parameter, value, this, hold.token(), 0.0);
    bool readAsNumber = false;
    converter->textToValue(parameter->info, 0, text, &readAsNumber);
    return payload.size() > 0 && !readAsNumber;
}

void CAudioWrapper::CGlobalParam::onNotify(const CBridgeNotice* notice)
{
    if (notice == nullptr)
        return;
    onParamChanged(notice->origin, static_cast<const CAudioParamNotice*>(notice)->scope);
}

void CAudioWrapper::CGlobalParam::onParamChanged(const void* origin, CAudioParamLockScope* scope)
{
    if (origin == this || scope == nullptr)
        return;
    // The store notifies the mirrors of the other instances, which take their parameters'
    // locks: it is written only once this parameter's lock is left.
    scope->defer(this, 0, 0.0);
}

void CAudioWrapper::CGlobalParam::onDeferredValue(int32_t, double)
{
    CString text;
    {
        CAudioParamScopedLock hold(parameter, nullptr);
        CAudioParamConverter* converter = converterOf(*parameter);
        if (!hasStorage(*parameter) || converter == nullptr || parameter->values.groupCount < 1 ||
            parameter->values.elementCounts[0] < 1)
            return;
        text = settingText(*parameter, *converter, parameter->values.groupValues[0][0]);
    }
    CMemoryWriteBuffer buffer;
    if (CErrorChain* e = buffer.writeString(text)) {
        CErrorChain::logAndFree(e);
        return;
    }
    CDataBuffer data;
    if (CErrorChain* e = buffer.takeData(data, true)) {
        CErrorChain::logAndFree(e);
        return;
    }
    // The value is every instance's whether or not its file takes it; a file that did not is
    // the user's to hear of, in the editor window where the change was made.
    store->storeSetting(name, data, this);
}

void CAudioWrapper::CGlobalParam::CDataBridge::onNotify(const CBridgeNotice* notice)
{
    onDataChanged(notice != nullptr ? notice->origin : nullptr);
}

void CAudioWrapper::CGlobalParam::CDataBridge::onDataChanged(const void* origin)
{
    if (origin == owner || owner == nullptr)
        return;
    owner->applyStoredItem(false);
}

// --- host notices

void CAudioWrapper::CProgramChangeBridge::onNotify(const CBridgeNotice* notice)
{
    onProgramChanged(notice != nullptr ? notice->origin : nullptr);
}

void CAudioWrapper::CProgramChangeBridge::onProgramChanged(const void* origin)
{
    if (origin != owner && owner->primed)
        owner->updateDisplay();
}

void CAudioWrapper::CWinSizeParamListener::onNotify(const CBridgeNotice* notice)
{
    // The new size may reach the host, which must not be called inside the parameter's lock.
    if (notice != nullptr && static_cast<const CAudioParamNotice*>(notice)->scope != nullptr)
        static_cast<const CAudioParamNotice*>(notice)->scope->defer(this, 0, 0.0);
    else
        (void)owner->applyWindowSize();
}

void CAudioWrapper::CWinSizeParamListener::onDeferredValue(int32_t, double)
{
    (void)owner->applyWindowSize();
}

} // namespace brv
