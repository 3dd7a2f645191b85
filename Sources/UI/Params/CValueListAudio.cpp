/*
 * Produces list items from audio state: group and channel names, channel counts, evenly spaced or
 * enumerated parameter values, and labels of the input routing. init turns the "mode" text into a
 * number, links the interface client or group selector that mode needs and creates its ui-params.
 * Their registrations and activations keep the uiParams table and the uiParamsReady flag, which
 * collectValues tests first. Count events, group changes, ui-param changes and activity flips then
 * lead to the base class's updateValues, which calls collectValues and sends the change event.
 */
#include "UI/Params/CValueListAudio.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <locale.h>
#include <set>
#include <string>
#include <vector>

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/NAMark.h"

namespace brv {
namespace {

// One row of a table that lookUp searches, pairing an attribute's text with its number.
struct Named
{
    const char* text;
    int32_t value;
};

const Named kModes[] = {
    {"manual", CValueListAudio::kManual},
    {"audio-groups", CValueListAudio::kGroups},
    {"audio-curgroup", CValueListAudio::kCurrentGroup},
    {"audio-channels", CValueListAudio::kChannels},
    {"audio-ins", CValueListAudio::kInputs},
    {"audio-min-max", CValueListAudio::kMinMax},
    {"audio-outs", CValueListAudio::kOutputs},
    {"audio-routing-labels", CValueListAudio::kRoutingLabels},
    {"audio-enum-value", CValueListAudio::kEnumValue},
    {"audio-param-values", CValueListAudio::kParamValues},
};

const Named kRoutingLabelModes[] = {
    {"full", CValueListAudio::kFull},
    {"active-channels", CValueListAudio::kActiveChannels},
    {"active-channel-names", CValueListAudio::kActiveChannelNames},
    {"active-groups", CValueListAudio::kActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kActiveGroupPerChannel},
};

/// The ui-params by kind: name and the bridge given when the list makes one.
struct KindRow
{
    // The key under which the ui-param is kept in uiParams.
    int32_t kind;
    const char* name;
    // Empty where the kind has no fixed bridge: the value's path comes from the "bridge"
    // attribute, and the group colour is not created by init.
    const char* bridge;
};

const KindRow kKinds[] = {
    {CValueListAudio::kGrouping, "ui-param-grouping", "ui.grouping-bridge"},
    {CValueListAudio::kGroupNames, "ui-param-group-names", "ui.group-names-bridge"},
    {CValueListAudio::kInChannelNames, "ui-param-in-channel-names", "ui.in-channel-names-bridge"},
    {CValueListAudio::kInRouting, "ui-param-in-routing", "ui.in-routing-bridge"},
    {CValueListAudio::kMsPairs, "ui-param-ms-pairs", "ui.ms-pairs-bridge"},
    {CValueListAudio::kSideChain, "ui-param-sidechain", "ui.sidechain-bridge"},
    {CValueListAudio::kChannelMute, "ui-param-channel-mute", "ui.sidechain-mute-bridge"},
    {CValueListAudio::kValue, "ui-param-value", ""},
    {CValueListAudio::kGroupColor, "ui-param-group-color", ""},
};

// Gives null for a kind without a row. makeUIParam uses the result unchecked, so a new kind needs
// a row in kKinds before it is passed there.
const KindRow* kindRow(int32_t kind)
{
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// On failure value keeps what it held, so the caller must test the result.
bool lookUp(const Named* table, size_t count, const CString& text, int32_t& value)
{
    for (size_t i = 0; i < count; ++i)
        if (CString::compare(text, CString(table[i].text)) == 0) {
            value = table[i].value;
            return true;
        }
    return false;
}

bool isText(const CString& text, const char* other)
{
    return CString::compare(text, CString(other)) == 0;
}

/// The letter of internal channel c: "A" for channel 0.
CString channelLetter(int32_t c)
{
    CString letter;
    // 65 is the code of "A", so channel 2 gives "C".
    letter.appendUnit(static_cast<uint32_t>(65 + c));
    return letter;
}

} // namespace

CObject* CValueListAudio::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CValueListAudio(), handlers);
}

void CValueListAudio::buildHandlerMap(CTypeHandlers* handlers)
{
    CValueList::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("routing-label-show-all-groups"), &onShowAllGroupsAttr);
    handlers->attrHandlers.setAttrHandler(CString("value-count"), &onValueCountAttr);
    // Registered with attributes because onGroupChange reads the new index from them.
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("group-change"), &onGroupChangeEvent);
}

CErrorChain* CValueListAudio::onShowAllGroupsAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CValueListAudio*>(object)->attrRoutingLabelShowAllGroups(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CValueListAudio::onValueCountAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CValueListAudio*>(object)->attrValueCount(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CValueListAudio::onGroupChangeEvent(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CValueListAudio*>(object)->onGroupChange(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Tells whether format is fit for printf with exactly one double. "%.1f dB" passes; "%d", "%f %f"
// and a lone "100%" do not. The walk follows printf's own order of flags, width, precision, length
// and conversion letter.
bool CValueListAudio::isRealFormat(const CString& format)
{
    if (format.length() > kMaxFormatLength)
        return false;
    int conversions = 0;
    for (int32_t i = 0; i < format.length(); ++i) {
        const uint32_t c = format.unitAt(i);
        if (c > 0x7F)
            return false;   // the C library takes it as 8-bit text: keep it to ASCII
        if (c != '%')
            continue;
        ++i;
        // "%%" prints a percent sign and takes no argument, so it is not counted.
        if (i < format.length() && format.unitAt(i) == '%')
            continue;
        while (i < format.length() && std::string("-+ #0").find(static_cast<char>(format.unitAt(i))) != std::string::npos)
            ++i;
        // Only digits are taken as width. A "*" would make printf read another argument, and it
        // fails at the conversion letter below.
        while (i < format.length() && format.unitAt(i) >= '0' && format.unitAt(i) <= '9')
            ++i;
        if (i < format.length() && format.unitAt(i) == '.') {
            ++i;
            while (i < format.length() && format.unitAt(i) >= '0' && format.unitAt(i) <= '9')
                ++i;
        }
        // One "l" changes nothing for a real conversion. An "L" would ask for a long double and is
        // refused by the next test.
        if (i < format.length() && format.unitAt(i) == 'l')
            ++i;
        // A format that ends in the middle of a conversion fails here as well.
        if (i >= format.length() || std::string("fFeEgGaA").find(static_cast<char>(format.unitAt(i))) == std::string::npos)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

// Prints value through format, which must have passed isRealFormat: the cast to char relies on its
// ASCII check and the snprintf call on its single conversion. init makes that check before any
// list is built.
CString CValueListAudio::printReal(const CString& format, double value)
{
    std::string text;
    for (int32_t i = 0; i < format.length(); ++i)
        text.push_back(static_cast<char>(format.unitAt(i)));
    // The host's locale may write "," for the decimal point: print in the C locale.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread only, and the previous locale is put back below. If the
    // C locale could not be created, the number is printed in the current one.
    const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
    char buffer[512];
    // snprintf cuts a text that does not fit the buffer and still ends it with a zero; a negative
    // result, its error, becomes an empty text.
    const int written = std::snprintf(buffer, sizeof buffer, text.c_str(), value);
    if (previous != nullptr)
        uselocale(previous);
    return CString(written > 0 ? buffer : "");
}

CErrorChain* CValueListAudio::makeUIParam(int32_t kind, const CString& bridgePath, const CString& selector)
{
    CAttrMap overrides;
    overrides.findOrInsertValue("bridge").setText(bridgePath);
    // The selector is passed on only for the value ui-param; for the other kinds the argument is
    // ignored.
    if (kind == kValue)
        overrides.findOrInsertValue("group-selector").setText(selector);
    CUIParam* made = nullptr;
    if (CErrorChain* error = createChild(&made, getAttrString(CString("ui-param-tag")), CString(kindRow(kind)->name),
                                         true, &overrides, nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Links the group selector and takes its present index at once, since the forwarded event reports
// only later changes. The event arrives at onGroupChange. Without a selector currentGroup keeps
// its value.
void CValueListAudio::connectGroupSelector()
{
    groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    groupSelector.logIfMissing = true;
    groupSelector.forwardEvent(CString("group-change"), CString("group-change"));
    if (CParamGroupSelector* selector = groupSelector.find())
        currentGroup = selector->groupIndex;
}

CErrorChain* CValueListAudio::init()
{
    // The base class reads the separator and the leading-item flags, which collectValues uses
    // later.
    if (CErrorChain* error = CValueList::init())
        return BRV_PASS(error, fullName);
    const CString& modeText = getAttrString(CString("mode"));
    if (!lookUp(kModes, std::size(kModes), modeText, mode))
        return BRV_ERROR(fullName, "@brvstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1",
                         modeText);
    isHideReserve = getAttrBool(CString("is-hide-reserve"));

    // Links the interface client and turns its named event into this list's "update-values", so a
    // changed count rebuilds the list through the base class. A mode that calls this cannot start
    // without a client.
    auto bindClient = [this](const char* event) -> CErrorChain* {
        interfaceClient.init(this, CString("ui.interface-client"), CString::emptyString, nullptr, CString::emptyString);
        interfaceClient.logIfMissing = true;
        if (interfaceClient.find() == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate "
                                       "interface client.");
        interfaceClient.forwardEvent(CString(event), CString("update-values"));
        return nullptr;
    };
    // This first switch fills requiredKinds and links the sources; the second creates the
    // ui-params. The order matters because onActivity checks the ui-params against requiredKinds,
    // which must be complete when their notices come.
    switch (mode) {
    case kCurrentGroup:
        requiredKinds.append(kGroupNames);
        connectGroupSelector();
        break;
    case kMinMax: {
        format = getAttrString(CString("format"));
        maxValue = getAttrReal(CString("max-value"));
        minValue = getAttrReal(CString("min-value"));
        const CString& id = getAttrString(CString("format-id"));
        // Here -1 means that no converter format was chosen: the items then come from the
        // ui-param's element texts. Other numbers are handed to the bridge's formatNormalized.
        formatId = isText(id, "knob-circle") ? 1 : (isText(id, "automation-string") || isText(id, "normal")) ? 2 : -1;
        // The format goes to the C library with one real: anything else would read arguments
        // that are not there.
        if (!format.isEmpty() && !isRealFormat(format))
            return BRV_ERROR(fullName, "@brvstr_CValueListAudio_init_InvalidFormat Invalid number format specified: %1",
                             format);
        break;
    }
    case kEnumValue:
    case kParamValues:
        // The value ui-param is required even when "bridge" is empty and none is created below;
        // one must then register from elsewhere before an activity notice can make the list ready.
        requiredKinds.append(kValue);
        break;
    case kGroups:
        requiredKinds.append(kGroupNames);
        if (CErrorChain* error = bindClient("update-group-count"))
            return error;
        break;
    case kChannels:
        if (CErrorChain* error = bindClient("update-internal-channel-count"))
            return error;
        break;
    case kInputs:
    case kOutputs:
        if (CErrorChain* error = bindClient("update-io-channel-counts"))
            return error;
        break;
    case kRoutingLabels: {
        if (CErrorChain* error = bindClient("update-io-channel-counts"))
            return error;
        for (int32_t kind : {kInRouting, kGroupNames, kInChannelNames, kGrouping})
            requiredKinds.append(kind);
        const CString& labelMode = getAttrString(CString("routing-label-mode"));
        if (!lookUp(kRoutingLabelModes, std::size(kRoutingLabelModes), labelMode, routingLabelMode))
            return BRV_ERROR(fullName,
                             "@brvstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode "
                             "specified: %1",
                             labelMode);
        // The two group modes go through every group and need no selector here;
        // collectRoutingLabels links one later if the current group is to be marked.
        if (routingLabelMode != kActiveGroups && routingLabelMode != kActiveGroupsWithChannels)
            connectGroupSelector();
        break;
    }
    default:
        break;
    }

    const CString& ownBridge = getAttrString(CString("bridge"));
    switch (mode) {
    case kGroups:
    case kCurrentGroup:
        return makeUIParam(kGroupNames, CString(kindRow(kGroupNames)->bridge), CString::emptyString);
    case kInputs:
        return makeUIParam(kInChannelNames, CString(kindRow(kInChannelNames)->bridge), CString::emptyString);
    case kMinMax:
    case kEnumValue:
    case kParamValues:
        // A min-max list without a bridge is valid: it works from its own "min-value", "max-value"
        // and "format".
        if (ownBridge.isEmpty())
            return nullptr;
        return makeUIParam(kValue, ownBridge, getAttrString(CString("group-selector")));
    case kRoutingLabels:
        for (int32_t kind : {kInChannelNames, kGroupNames, kGrouping, kInRouting})
            if (CErrorChain* error = makeUIParam(kind, CString(kindRow(kind)->bridge), CString::emptyString))
                return error;
        // These three are optional, so each is created only when its bridge object exists. Their
        // absence just leaves the matching table in collectRoutingLabels empty.
        for (int32_t kind : {kMsPairs, kSideChain, kChannelMute})
            if (findObject(CString(kindRow(kind)->bridge)) != nullptr)
                if (CErrorChain* error = makeUIParam(kind, CString(kindRow(kind)->bridge), CString::emptyString))
                    return error;
        return nullptr;
    default:
        return nullptr;
    }
}

CErrorChain* CValueListAudio::attrRoutingLabelShowAllGroups(CAttrValue& value)
{
    bool next = false;
    // An unreadable value counts as false.
    if (!value.getBool(next))
        next = false;
    if (next == isShowAllGroups)
        return nullptr;
    isShowAllGroups = next;
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CValueListAudio::attrValueCount(CAttrValue& value)
{
    int32_t next = 0;
    if (!value.getInt(next))
        next = 0;
    // An unchanged count returns early and saves a rebuild.
    if (next == valueCount)
        return nullptr;
    valueCount = next;
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CValueListAudio::onGroupChange(CAttrMap& attributes)
{
    // A missing or unreadable index becomes -1, which means no current group; the current-group
    // list then shows "?".
    int32_t index = -1;
    if (auto* node = attributes.find(CString("index"))) {
        bool ok = false;
        const int32_t read = node->value.getText().toInt(&ok);
        if (ok)
            index = read;
    }
    if (index == currentGroup)
        return nullptr;
    currentGroup = index;
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Files the ui-param under its kind, found by its "name" attribute. An unknown name is ignored,
// and a second ui-param of the same kind replaces the first.
void CValueListAudio::onUIParamRegistered(CUIParam* uiParam)
{
    const CString& name = uiParam->getAttrString(CString("name"));
    for (const KindRow& row : kKinds) {
        if (!isText(name, row.name))
            continue;
        // Stored as inactive before isActive is asked. The entry is then looked up again and
        // written only if it still holds this ui-param, so no reference into the map is kept
        // across that call.
        uiParams[row.kind] = Entry{false, uiParam};
        const bool active = uiParam->isActive();
        auto entry = uiParams.find(row.kind);
        if (entry != uiParams.end() && entry->second.param == uiParam)
            entry->second.active = active;
        return;
    }
}

void CValueListAudio::onUIParamActivated(CUIParam* uiParam)
{
    onActivity(uiParam, true);
}

void CValueListAudio::onUIParamDeactivated(CUIParam* uiParam)
{
    onActivity(uiParam, false);
}

// Records a ui-param's new activity and rebuilds the list when the readiness of the whole set
// flips.
void CValueListAudio::onActivity(CUIParam* uiParam, bool active)
{
    // While a required kind has not registered, the list is not ready, whatever the others report.
    for (int32_t i = 0; i < requiredKinds.count(); ++i)
        if (uiParams.find(requiredKinds[i]) == uiParams.end()) {
            uiParamsReady = false;
            return;
        }
    // The routing's optional inputs (pairs, side-chain, mute, colours) do not count: one that
    // is inactive only leaves its table empty.
    auto ready = [this] {
        for (const auto& [kind, entry] : uiParams)
            if (!entry.active && kind != kMsPairs && kind != kSideChain && kind != kChannelMute && kind != kGroupColor)
                return false;
        return true;
    };
    // Readiness is taken before and after the change, so only a flip rebuilds. If one of four
    // active inputs goes inactive, the list is rebuilt as empty; when a second follows, both
    // results are false and nothing happens.
    const bool before = ready();
    for (auto& [kind, entry] : uiParams)
        if (entry.param == uiParam)
            entry.active = active;
    const bool after = ready();
    // Must be set before updateValues, because collectValues reads it.
    uiParamsReady = after;
    // The notice returns nothing, so an error cannot be passed on and is logged and freed here.
    if (before != after)
        CErrorChain::logAndFree(updateValues());
}

CErrorChain* CValueListAudio::onUIParamChanged(CUIParam* /*uiParam*/, int32_t /*first*/, int32_t /*count*/)
{
    // Evenly spaced values formatted by the parameter's converter depend on its information
    // only: a change of its values (every step of a knob's drag) leaves them as they are.
    CParamBridge* rangeBridge = nullptr;
    int32_t rangeRevision = -1;
    if (mode == kMinMax && formatId != -1) {
        CUIParam* param = paramOf(kValue);
        rangeBridge = param != nullptr ? param->bridge : nullptr;
        // An unbound bridge has no valid information, so its revision is taken as -1 and the
        // result below is not remembered.
        rangeRevision = rangeBridge != nullptr && rangeBridge->isBound() ? rangeBridge->info.revision : -1;
        // Skips the rebuild only if the list was built before from the same bridge at the same
        // revision. Other triggers call updateValues directly and do not pass this test.
        if (isRangeBuilt && rangeBridge == builtRangeBridge && rangeRevision == builtRangeRevision)
            return nullptr;
    }
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    // Recorded only after a successful update, so a failed one is tried again at the next change.
    isRangeBuilt = rangeBridge != nullptr && rangeRevision != -1;
    builtRangeBridge = rangeBridge;
    builtRangeRevision = rangeRevision;
    return nullptr;
}

CUIParam* CValueListAudio::paramOf(int32_t kind) const
{
    auto entry = uiParams.find(kind);
    return entry != uiParams.end() ? entry->second.param : nullptr;
}

// Stricter than paramOf, which also returns an inactive ui-param. The optional routing tables are
// read only when this holds.
bool CValueListAudio::isUsable(int32_t kind) const
{
    auto entry = uiParams.find(kind);
    return entry != uiParams.end() && entry->second.param != nullptr && entry->second.active;
}

// Gives the text of one element. With questionMark an empty text becomes "?", so that an unnamed
// group or input stays visible in the list.
CString CValueListAudio::textOf(int32_t kind, int32_t element, bool questionMark, int32_t displayMode) const
{
    CString text;
    if (CUIParam* param = paramOf(kind))
        param->getValueText(element, text, displayMode);
    if (questionMark && text.isEmpty())
        return CString("?");
    return text;
}

// Reads the first component of the element's value as an integer; a missing ui-param gives 0.
int32_t CValueListAudio::roundedOf(int32_t kind, int32_t element) const
{
    CUIParam* param = paramOf(kind);
    return param != nullptr ? roundToInt32(param->getValue(element).v[0], 0) : 0;
}

CErrorChain* CValueListAudio::collectValues(CStringList& items)
{
    if (!uiParamsReady) {
        // Also drops the leading entries that updateValues has put in, so a list that is not ready
        // is empty altogether.
        items.clear();
        return nullptr;
    }
    CAudioInterfaceClient* client = nullptr;
    // Looked up for the modes that count channels or groups. In the loops below a null client
    // simply yields no items.
    if (mode == kGroups || mode == kChannels || mode == kInputs || mode == kOutputs || mode == kRoutingLabels)
        client = interfaceClient.find();
    switch (mode) {
    case kManual:
        // With "is-add-manual-items" set, updateValues has already added the paragraphs, and
        // parsing them here would list them twice.
        if (!isAddManualItems)
            parseContent(this, items);
        break;
    case kGroups:
        for (int32_t g = 0; client != nullptr && g < client->groupCount; ++g)
            items.append(textOf(kGroupNames, g, true));
        break;
    case kCurrentGroup:
        items.append(currentGroup != -1 ? textOf(kGroupNames, currentGroup, true) : CString("?"));
        break;
    case kChannels:
        for (int32_t c = 0; client != nullptr && c < client->internalChannelCount; ++c)
            items.append(channelLetter(c));
        break;
    case kInputs:
        if (client != nullptr) {
            const int32_t n = client->inputChannelCount;
            const int32_t trailing = client->sideChainChannelCount;
            for (int32_t i = 0; i < n; ++i) {
                CString t = textOf(kInChannelNames, i, true);
                // The side-chain inputs are the last ones and are put in parentheses. With 4
                // inputs, 2 of them side-chain, items 0 and 1 are plain and 2 and 3 are wrapped.
                if (i < n - trailing) {
                    items.append(t);
                } else {
                    CString wrapped("(");
                    wrapped.append(t);
                    wrapped.append(")");
                    items.append(wrapped);
                }
            }
        }
        break;
    case kOutputs:
        // Counts from 1 because the number is shown: two outputs give "OUT1" and "OUT2".
        for (int32_t j = 1; client != nullptr && j <= client->outputChannelCount; ++j) {
            CString text("OUT");
            text.append(CString::fromInt(j, 0, 10));
            items.append(text);
        }
        break;
    case kMinMax:
        for (int32_t m = 0; m < valueCount; ++m) {
            // Spreads the items evenly over 0 to 1, both ends included: a count of 5 gives 0,
            // 0.25, 0.5, 0.75 and 1. A single item takes the middle, which also avoids dividing by
            // zero.
            const double x = valueCount == 1 ? 0.5 : static_cast<double>(m) / (valueCount - 1);
            CUIParam* param = paramOf(kValue);
            // The text comes from one of three sources: the bridge's converter, the ui-param's own
            // element text, or, without a ui-param, the list's own range.
            if (param != nullptr && formatId != -1 && param->bridge != nullptr) {
                CString text;
                items.append(param->bridge->formatNormalized(text, x, 0, formatId));
            } else if (param != nullptr && formatId == -1) {
                items.append(textOf(kValue, m, false));
            } else if (param == nullptr) {
                // With a range of -60 to 0 and 5 items, item 1 is -60 + 0.25 * 60 = -45. An empty
                // format still adds an empty item, so the count holds.
                items.append(format.isEmpty() ? CString::emptyString
                                              : printReal(format, minValue + x * (maxValue - minValue)));
            }
        }
        break;
    case kRoutingLabels:
        if (CErrorChain* error = collectRoutingLabels(items))
            return BRV_PASS(error, fullName);
        break;
    case kEnumValue:
        collectEnumValues(items);
        break;
    case kParamValues:
        if (CUIParam* param = paramOf(kValue))
            for (int32_t e = 0; e < param->getElementCount(); ++e)
                items.append(textOf(kValue, e, false, 1));
        break;
    default:
        break;
    }
    return nullptr;
}

// Adds one item for each integer from lo to hi. In index mode these are element indices from the
// attributes, otherwise the rounded range of the parameter.
void CValueListAudio::collectEnumValues(CStringList& items)
{
    CUIParam* param = paramOf(kValue);
    if (param == nullptr)
        return;
    const bool indexMode = getAttrBool(CString("is-enum-index-mode"));
    int32_t lo = 0;
    int32_t hi = 0;
    if (indexMode) {
        lo = getAttrInt(CString("enum-min-index"));
        hi = getAttrInt(CString("enum-max-index"));
    } else {
        lo = roundToInt32(param->getMinValue(0), 0);
        hi = roundToInt32(param->getMaxValue(0), 0);
    }
    // A range of fewer than two values gives no items. The difference is taken in 64 bits because
    // it can exceed 32.
    if (hi == 0x800000 || hi < lo || static_cast<int64_t>(hi) - lo < 1)
        return;
    bool numbers = false;
    // The 64-bit counter lets the loop end even when hi is the largest 32-bit value.
    for (int64_t v = lo; v <= hi; ++v) {
        const auto value = static_cast<int32_t>(v);
        if (indexMode) {
            items.append(textOf(kValue, value, false));
            continue;
        }
        CString item;
        // Runs a second time only when the first value's text is "Reserve". From then on this
        // value and those after it are written as numbers: 0 to 3 gives "0", "1", "2", "3", or
        // "1", "2", "3" when an empty value leads the list.
        for (;;) {
            if (numbers) {
                if (value == 0 && isAddEmptyValue)
                    break;
                item = CString::fromInt(value, 0, 10);
                // The number is written on both sides of the separator, so the part before it,
                // which becomes the value, is the number as well: "2;2" with ";" gives "2".
                if (!separator.isEmpty() && isAddEmptyValue) {
                    item.append(separator);
                    item.append(CString::fromInt(value, 0, 10));
                }
            } else {
                CString text;
                if (param->bridge != nullptr)
                    param->bridge->formatValue(text, static_cast<double>(value), 0, 0);
                item = text;
            }
            if (value == lo && !numbers && isText(item, "Reserve")) {
                numbers = true;
                continue;
            }
            break;
        }
        // Zero has no item of its own here, as the list already starts with the empty value.
        if (numbers && value == 0 && isAddEmptyValue)
            continue;
        // Ends the list instead of skipping one item: the values behind the first "Reserve" are
        // left out too.
        if (isHideReserve && isText(item, "Reserve"))
            return;
        items.append(item);
    }
}

// Builds the routing labels in three stages. It first reads the ui-params into tables keyed by
// internal channel, then walks the channels to write their labels or count them per group, and
// last, in the two group modes, writes one item per group.
CErrorChain* CValueListAudio::collectRoutingLabels(CStringList& items)
{
    CAudioInterfaceClient* client = interfaceClient.find();
    const int32_t inputCount = client != nullptr ? client->inputChannelCount : 0;

    std::set<int32_t> muted;
    if (isUsable(kChannelMute)) {
        CUIParam* mute = paramOf(kChannelMute);
        for (int32_t c = 0; c < mute->getElementCount(); ++c)
            if (mute->getValue(c).v[0] >= 0.5)
                muted.insert(c);
    }
    // Names are read once per input here, as one input's name can be used in several labels.
    std::vector<CString> inputNames;
    for (int32_t i = 0; i < inputCount; ++i)
        inputNames.push_back(textOf(kInChannelNames, i, true));
    CUIParam* routing = paramOf(kInRouting);
    // Bounded by both counts, so each input index stored below is also valid in inputNames.
    const int32_t routed = routing != nullptr ? std::min(inputCount, routing->getElementCount()) : 0;
    std::map<int32_t, std::vector<int32_t>> channelInputs;
    for (int32_t i = 0; i < routed; ++i) {
        // The routing value is the channel number counted from 1, so a value of 3 means channel 2,
        // and 0 means not routed. If inputs 0 and 1 both hold 1, channel 0 gets the inputs 0 and
        // 1.
        const int32_t r = roundedOf(kInRouting, i) - 1;
        if (r >= 0)
            channelInputs[r].push_back(i);
    }
    std::map<int32_t, int32_t> roles;
    std::map<int32_t, std::vector<int32_t>> pairChannels;
    if (isUsable(kMsPairs)) {
        CUIParam* pairs = paramOf(kMsPairs);
        for (int32_t c = 0; c < pairs->getElementCount(); ++c) {
            // Pair numbers count from 1 too, and 0 means no pair. The subtraction is done in 64
            // bits so that the smallest integer cannot overflow. A channel without inputs does not
            // join a pair.
            const int64_t p = static_cast<int64_t>(roundedOf(kMsPairs, c)) - 1;
            if (p >= 0 && channelInputs.count(c) != 0)
                pairChannels[static_cast<int32_t>(p)].push_back(c);
        }
        // A pair counts only with exactly two channels. The lower channel gets the role p, the
        // higher one p + 1000: pair 3 on channels 4 and 5 gives the roles 3 and 1003.
        for (const auto& [p, channels] : pairChannels)
            if (channels.size() == 2) {
                roles[channels[0]] = p;
                roles[channels[1]] = p + 1000;
            }
    }
    std::map<int32_t, int32_t> sideChainSource;
    if (isUsable(kSideChain)) {
        CUIParam* sideChain = paramOf(kSideChain);
        for (int32_t c = 0; c < sideChain->getElementCount(); ++c) {
            const int32_t s = roundedOf(kSideChain, c);
            // Unlike the two tables above, the source channel counts from 0. A negative value or
            // the channel itself means no source.
            if (s >= 0 && s != c && channelInputs.count(c) != 0)
                sideChainSource[c] = s;
        }
    }
    CUIParam* grouping = paramOf(kGrouping);
    const int32_t n = grouping != nullptr ? grouping->getElementCount() : 0;
    auto hasInputs = [&](int32_t c) {
        auto found = channelInputs.find(c);
        return found != channelInputs.end() && !found->second.empty();
    };
    // The names of the inputs feeding channel c joined by "+" (plus notes a join); with
    // listNames each is an item too.
    auto joinInputs = [&](int32_t c, CString& text, bool& plus, bool listNames) {
        auto found = channelInputs.find(c);
        if (found == channelInputs.end())
            return;
        bool first = true;
        for (int32_t i : found->second) {
            if (!first) {
                text.append("+");
                plus = true;
            }
            first = false;
            text.append(inputNames[static_cast<size_t>(i)]);
            if (listNames)
                items.append(inputNames[static_cast<size_t>(i)]);
        }
    };

    if (routingLabelMode == kActiveGroupPerChannel) {
        // Adds one item for each channel, shown or not, so the position in the list stays the
        // channel number; "-1" marks a channel that is muted, without inputs or outside the shown
        // group.
        for (int32_t c = 0; c < n; ++c) {
            const int32_t g = roundedOf(kGrouping, c);
            const bool shown = muted.count(c) == 0 && (g == currentGroup || isShowAllGroups) && hasInputs(c);
            items.append(shown ? CString::fromInt(g, 0, 10) : CString("-1"));
        }
        return nullptr;
    }

    const bool groupModes = routingLabelMode == kActiveGroups || routingLabelMode == kActiveGroupsWithChannels;
    std::map<int32_t, int32_t> groupUsage;
    for (int32_t c = 0; c < n; ++c) {
        if (muted.count(c) != 0)
            continue;
        const int32_t g = roundedOf(kGrouping, c);
        // Enters the group even if its channel turns out to have no inputs. emplace leaves an
        // existing count alone, so earlier channels are not forgotten.
        if (groupModes)
            groupUsage.emplace(g, 0);
        else if (g != currentGroup && !isShowAllGroups)
            continue;

        CString text;
        bool plus = false;
        auto role = roles.find(c);
        if (role == roles.end()) {
            // In the channel-names mode this call adds the items itself, one for each input; the
            // text it builds then only tells whether there were any.
            joinInputs(c, text, plus, routingLabelMode == kActiveChannelNames);
        } else {
            // Takes the role apart again: 1003 is the second channel of pair 3, and 3 the first.
            const bool side = role->second >= 1000;
            const int32_t p = side ? role->second - 1000 : role->second;
            // Roles exist only for pairs with two channels, so both elements are there. Both
            // channels show the same two inputs and differ in the prefix, as in "m(L & R)" and
            // "s(L & R)".
            const std::vector<int32_t>& pair = pairChannels[p];
            bool ignored = false;
            text.append(side ? "s(" : "m(");
            joinInputs(pair[0], text, ignored, false);
            text.append(" & ");
            joinInputs(pair[1], text, ignored, false);
            text.append(")");
        }
        // A channel without inputs gets no label and does not count towards its group.
        if (text.isEmpty())
            continue;
        switch (routingLabelMode) {
        case kFull: {
            // Parentheses are needed only around several names, so that what follows refers to the
            // whole sum. Inputs L and R on channel 0 with a side-chain from a channel fed by K
            // give "(L+R):sc(K)[SUP]A[/SUP]".
            if (plus) {
                CString wrapped("(");
                wrapped.append(text);
                wrapped.append(")");
                text = wrapped;
            }
            auto source = sideChainSource.find(c);
            if (source != sideChainSource.end() && hasInputs(source->second)) {
                bool ignored = false;
                text.append(":sc(");
                joinInputs(source->second, text, ignored, false);
                text.append(")");
            }
            text.append("[SUP]");
            text.append(channelLetter(c));
            text.append("[/SUP]");
            items.append(text);
            break;
        }
        case kActiveChannels:
            items.append(channelLetter(c));
            break;
        case kActiveGroupsWithChannels:
            // Counts the unmuted channels of the group that have inputs; a group left at 0 is
            // dropped below in this mode.
            ++groupUsage[g];
            break;
        default:
            break;
        }
    }
    if (!groupModes)
        return nullptr;

    // init links no selector in the group modes, so it is done here on demand to learn
    // currentGroup. The find test keeps a working link from being made again at each rebuild.
    if (getAttrBool(CString("routing-label-disable-current")) && groupSelector.find() == nullptr)
        connectGroupSelector();
    CStringList colours;
    if (isUsable(kGroupColor)) {
        CDynListObject* swatch = nullptr;
        if (CErrorChain* error = findObjectByAttr(&swatch, CString("group-color-swatch"), true))
            return BRV_PASS(error, fullName);
        swatch->requestItems(0, colours, 0);
    }
    // The map is sorted, so the groups come in rising order, however the channels are assigned.
    for (const auto& [g, count] : groupUsage) {
        if (routingLabelMode == kActiveGroupsWithChannels && count == 0)
            continue;
        CString text = textOf(kGroupNames, g, true);
        if (colours.count() > 0) {
            // The colour value is read for group g and serves as an index into the colour texts.
            const int32_t ci = roundToInt32(paramOf(kGroupColor)->getValue(0, g).v[0], 0);
            // An index outside the colour texts gives the group no colour.
            if (ci >= 0 && ci < colours.count()) {
                CString coloured = colours[ci];
                coloured.append(" ");
                coloured.append(text);
                text = coloured;
            }
        }
        text.append(";");
        // The group number is written counting from 1: group 2 named "Bass" gives "Bass;3". If the
        // separator is ";", the value is "Bass" and the whole stays in the text.
        text.append(CString::fromInt(g + 1, 0, 10));
        // Done last, so stripNAMark gets the finished text with colour and number; the other
        // groups' texts do not pass through it.
        if (g == currentGroup)
            text = stripNAMark(text, false);
        items.append(text);
    }
    return nullptr;
}

} // namespace brv
