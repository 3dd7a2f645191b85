#include "Audio/VST/CAudioExtParam.h"

#include <cmath>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/VST/CAudioExtParamHostBridge.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

namespace {

// Host parameter names are at most 7 characters: the field the host hands for them holds 8
// bytes with the terminator.
constexpr int32_t kMaxExtNameLength = 7;

// The converter of component 0 of a parameter whose definition is valid and numeric, or null.
// Only such parameters take and give host values: text and raw elements hold item ids.
const CAudioParamConverter* numericConverter(const CAudioParam* param)
{
    const CAudioParamInfo& info = param->info;
    if (!info.isValid || info.dataType != CAudioParamInfo::kDataTypeNumeric || info.converters.count() < 1)
        return nullptr;
    return info.converters[0];
}

} // namespace

CObject* CAudioExtParam::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioExtParam(), handlers);
}

CAudioExtParam::CAudioExtParam() = default;

CAudioExtParam::~CAudioExtParam()
{
    attach(nullptr, int64_t{0});
}

CErrorChain* CAudioExtParam::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    normalized.store(0.0);
    hostBridge = nullptr;

    if (CErrorChain* error = findObjectByAttr(&collector, CString("param-collector"), true))
        return BRV_PASS(error, fullName);

    extName = getAttrString(CString("ext-name"));
    if (extName.isEmpty() || extName.length() > kMaxExtNameLength)
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                         extName);

    elementIndex = getAttrInt(CString("element-index"));
    group = getAttrInt(CString("group"));
    param = collector->acquireParam(getAttrString(CString("param-name")));
    if (param == nullptr || !attach(collector, param))
        return BRV_ERROR(fullName, "@brvstr_CAudioExtParam_init_NoMemory Out of memory.");

    // hostBridge is still null: the first value is cached, not reported.
    CAudioParamScopedLock hold(param, nullptr);
    if (numericConverter(param) != nullptr)
        normalized.store(currentNormalized());
    return nullptr;
}

void CAudioExtParam::uninit()
{
    attach(nullptr, int64_t{0});
    CObject::uninit();
}

void CAudioExtParam::setHost(CAudioExtParamHostBridge* bridge, int32_t index)
{
    hostBridge = bridge;
    hostIndex = index;
}

double CAudioExtParam::currentNormalized() const
{
    const CAudioParamStorage& values = param->values;
    const double value = values.isLayoutSet ? values.elementValue(group, elementIndex) : 0.0;
    return numericConverter(param)->valueToNormalized(param->info, 0, value);
}

void CAudioExtParam::setNormalized(double value)
{
    // Hosts have been seen to send NaN from broken automation lanes, and values a little
    // outside 0..1 from their own interpolation; neither may reach the converter.
    if (std::isnan(value))
        return;
    value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    if (param == nullptr)
        return;

    // Taken before the lock scope, so that it lasts past the deferred notices the scope's
    // end runs.
    const CAudioParamCollector::CHostWrite host(param->collector);
    CAudioParamScopedLock hold(param, nullptr);
    const CAudioParamConverter* converter = numericConverter(param);
    if (converter == nullptr || value == normalized.load())
        return;
    normalized.store(value);
    const double converted = converter->normalizedToValue(param->info, 0, value);
    // One element at (group, elementIndex): a write that starts past the group's end is
    // widened by the parameter, the elements between taking the template row's defaults.
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = elementIndex;
    change.elementCount = 1;
    change.origin = static_cast<CObject*>(this);
    change.layout = param->infoLayout();
    change.values = &converted;
    param->setValues(&change, hold.token(), nullptr);
    // hold's end leaves the lock and then runs what other exported parameters deferred.
}

void CAudioExtParam::onNotify(const CBridgeNotice* notice)
{
    const auto* paramNotice = static_cast<const CAudioParamNotice*>(notice);
    if (paramNotice == nullptr || paramNotice->change == nullptr || param == nullptr)
        return;
    const CAudioParamChange& change = *paramNotice->change;
    if (change.groupIndex != CAudioParamChange::kResetGroup) {
        if (change.origin == static_cast<const CObject*>(this))
            return;   // the host's own write: never echoed back
        if (change.groupIndex != group)
            return;
        if (elementIndex < change.elementStart)
            return;
        // A truncating change that ends before the element cuts it off, and the element
        // then reads its default: a chunk empties the groups it holds no values for.
        if (int64_t{elementIndex} >= int64_t{change.elementStart} + change.elementCount && !change.truncate)
            return;
    }
    if (numericConverter(param) == nullptr)
        return;
    const double value = currentNormalized();
    if (value == normalized.load())
        return;
    normalized.store(value);
    // The host may call back into the plug-in from automate: the report waits until the
    // writer has left the parameter's lock. A later write in the same scope replaces it.
    if (hostBridge == nullptr)
        return;
    BRV_SOFT_ASSERT_RETURN(paramNotice->scope != nullptr);
    paramNotice->scope->defer(&hostReport, hostIndex, value);
}

void CAudioExtParam::CHostReport::onDeferredValue(int32_t index, double value)
{
    if (owner->hostBridge != nullptr)
        owner->hostBridge->automate(index, value);
}

CString CAudioExtParam::getLabel()
{
    if (param == nullptr)
        return CString();
    CAudioParamScopedLock hold(param, nullptr);
    const CAudioParamConverter* converter = numericConverter(param);
    return converter != nullptr ? CString(converter->label) : CString();
}

CString CAudioExtParam::getDisplay()
{
    return getDisplayFor(normalized.load());
}

CString CAudioExtParam::getDisplayFor(double normalizedValue)
{
    CString text;
    if (param == nullptr)
        return text;
    CAudioParamScopedLock hold(param, nullptr);
    const CAudioParamConverter* converter = numericConverter(param);
    if (converter == nullptr)
        return text;
    const double value = converter->normalizedToValue(param->info, 0, normalizedValue);
    converter->valueToText(param->info, 0, text, value, param->values.items, CAudioParamConverter::kModeHost);
    return text;
}

double CAudioExtParam::textToNormalized(const CString& text)
{
    if (param == nullptr)
        return 0.5;
    CAudioParamScopedLock hold(param, nullptr);
    const CAudioParamConverter* converter = numericConverter(param);
    if (converter == nullptr)
        return 0.5;
    bool ok = false;
    double value = converter->textToValueClamped(param->info, 0, text, &ok);
    if (!ok) {
        // The element's own default: the defaults storage holds one per group, the values'
        // template row serves a parameter whose defaults were never laid out.
        const CAudioParamStorage& source = param->defaults.isLayoutSet ? param->defaults : param->values;
        value = source.isLayoutSet ? source.elementValue(group, elementIndex) : 0.0;
    }
    return converter->valueToNormalized(param->info, 0, value);
}

} // namespace brv
