/*
 * Keeps a compact value selector in step with the parameter group selector and maintains a hint
 * that lists the channel names. A choice arrives in onPopupResult and outside changes arrive in
 * onUpdate; both end in showGroup, which updates the display and then the group selector.
 * shownGroup and shownEntry record what was last displayed, so an unchanged state is not sent
 * again. The hint follows its own path: a change of the channel list runs onUpdateHint, which
 * fills the saved format with the names.
 */
#include "UI/Controls/CSelectorGroupMinimal.h"

#include "Core/Objects/CHandlerMap.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

// These three functions adapt the handler map's plain function types to members. Each cast relies
// on registration in this class's own map, in buildHandlerMap below.
CErrorChain* minInfrastructureThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CSelectorGroupMinimal*>(object)->attrIsMinInfrastructure(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* updateThunk(CObject* object)
{
    if (CErrorChain* error = static_cast<CSelectorGroupMinimal*>(object)->onUpdate())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* updateHintThunk(CObject* object)
{
    if (CErrorChain* error = static_cast<CSelectorGroupMinimal*>(object)->onUpdateHint())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CSelectorGroupMinimal::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CSelectorGroupMinimal(), handlers);
}

void CSelectorGroupMinimal::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("is-min-infrastructure"), &minInfrastructureThunk);
    handlers->eventHandlers.setEventHandler(CString("update"), &updateThunk);
    handlers->eventHandlers.setEventHandler(CString("update-hint"), &updateHintThunk);
}

CErrorChain* CSelectorGroupMinimal::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    // Must be read before onUpdateHint runs, since that writes the filled text to the same "hint"
    // attribute and the "%s" would be lost.
    hintFormat = getAttrString(CString("hint"));
    channelList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("audio-channel-list"));
    channelList.logIfMissing = true;
    channelList.forwardEvent(CString("values-changed"), CString("update-hint"));
    groupList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("audio-group-list"));
    groupList.logIfMissing = true;
    // A changed group list and a changed group share the "update" event, because either can move
    // the entry to be shown.
    groupList.forwardEvent(CString("values-changed"), CString("update"));
    groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    groupSelector.logIfMissing = true;
    groupSelector.forwardEvent(CString("group-change"), CString("update"));
    // No list position is -1, so the first showGroup that finds its list and group selector always
    // sends its entry to the value selector.
    shownGroup = -1;
    shownEntry = -1;
    if (CErrorChain* error = onUpdate())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = onUpdateHint())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Shows group in the value selector and makes it the current group of the group selector.
CErrorChain* CSelectorGroupMinimal::showGroup(int32_t group)
{
    CControlArray* selector = nullptr;
    if (CErrorChain* error = findObjectByAttr(&selector, CString("value-selector"), true))
        return BRV_PASS(error, fullName);
    // Without the group list or the group selector there is nothing to show or select.
    CValueList* list = groupList.find();
    CParamGroupSelector* groups = groupSelector.find();
    if (list == nullptr || groups == nullptr)
        return nullptr;
    // Falls back to the first entry when none matches. If the entries parse to groups 0, 2 and 5,
    // group 2 gives position 1, while group 4 gives position 0 and is still recorded and selected
    // as 4.
    int32_t position = 0;
    for (int32_t i = 0; i < list->texts.count(); ++i)
        if (parseIndexSuffix(list->texts[i]) == group) {
            position = i;
            break;
        }
    // The position is compared as well as the group, since a changed list can move the same group
    // to another entry.
    if (position != shownEntry || group != shownGroup) {
        // Recorded before the event is run, so a nested call for the same group and entry does not
        // send it again.
        shownEntry = position;
        shownGroup = group;
        CAttrMap attributes;
        attributes.findOrInsertValue("index").setInt(position);
        if (CErrorChain* error = selector->runEvent(CString("popup-result"), attributes))
            return BRV_PASS(error, fullName);
    }
    // Runs even when the display was already right, so the group selector receives the group on
    // every pass that gets this far.
    if (CErrorChain* error = groups->selectGroup(group))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroupMinimal::onPopupResult(CAttrMap& attributes)
{
    if (CErrorChain* error = CView::onPopupResult(attributes))
        return BRV_PASS(error, fullName);
    // The group comes from the chosen entry's text, not its position. A result without that text
    // is parsed as an empty string.
    CAttrMap::Node* node = attributes.find(CString("object-value-string"));
    const CString text = node != nullptr ? node->value.getText() : CString();
    if (CErrorChain* error = showGroup(parseIndexSuffix(text)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroupMinimal::onUpdate()
{
    CParamGroupSelector* groups = groupSelector.find();
    if (groups == nullptr)
        return nullptr;
    if (CErrorChain* error = showGroup(groups->groupIndex))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroupMinimal::attrIsMinInfrastructure(CAttrValue& value)
{
    // The attribute says when to show, while the view stores when to hide, so the value is
    // inverted: true sets "is-hidden" to 0. A value that is no boolean hides the view.
    bool shown = false;
    if (!value.getBool(shown))
        shown = false;
    if (CErrorChain* error = setAttrInt(CString("is-hidden"), shown ? 0 : 1, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Replaces each "%s" in one pass over format, so a "%s" inside a channel name is copied and not
// filled again. "In: %s" with "L, R" gives "In: L, R". Any other '%' is copied as it stands,
// including one at the end.
CString CSelectorGroupMinimal::fillHint(const CString& format, const CString& names)
{
    CString out;
    int32_t i = 0;
    const int32_t length = format.length();
    while (i < length) {
        if (i + 1 < length && format.unitAt(i) == '%' && format.unitAt(i + 1) == 's') {
            out.append(names);
            i += 2;
        } else {
            out.append(format.mid(i, 1));
            ++i;
        }
    }
    return out;
}

CErrorChain* CSelectorGroupMinimal::onUpdateHint()
{
    // Without the channel list the present hint stays.
    CValueList* channels = channelList.find();
    if (channels == nullptr)
        return nullptr;
    CString names;
    for (int32_t i = 0; i < channels->texts.count(); ++i) {
        if (i > 0)
            names.append(", ");
        names.append(channels->texts[i]);
    }
    // Covers an empty list and also a single channel with an empty name. Two empty names give ", "
    // and are shown that way.
    if (names.isEmpty())
        names = CString("N/A");
    // A channel's name is the user's: never read as a number or a reference.
    if (CErrorChain* error = setAttrLiteralText(CString("hint"), fillHint(hintFormat, names), true))
        return BRV_PASS(error, fullName);
    // Runs after the attribute is set, so the window's shared data is updated with the new hint
    // already in place.
    if (CWindowSharedData* shared = windowSharedData.find())
        if (CErrorChain* error = shared->updateHint())
            return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
