/*
 * Ties the row of buttons to the current group of a parameter group selector, in both directions.
 * A chosen button goes through selectButton, which reads the group number from the button's title
 * and hands the group to the selector. A "group-change" comes back through onGroupChange and
 * selectButtonForGroup, which searches the titles for the matching number. Button positions and
 * group indexes are therefore separate numberings. The right-button handlers act on a second
 * selector instead, and rightPressedIndex carries the pressed position between their events.
 */
#include "UI/Controls/CSelectorGroup.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Text/CTextView.h"

namespace brv {
namespace {

// The handler map takes a plain function, so this one passes the event on to the member. The
// static_cast holds because the function is registered only in this class's own map.
CErrorChain* groupChangeThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CSelectorGroup*>(object)->onGroupChange(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CSelectorGroup::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CSelectorGroup(), handlers);
}

void CSelectorGroup::buildHandlerMap(CTypeHandlers* handlers)
{
    CSelector::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("group-change"), &groupChangeThunk);
}

// Scans back from the end and stops at the first ';' it meets, so earlier ones stay part of the
// name: "Drums;Kit;3" gives last = 9, digits "3" and number 3.
bool CSelectorGroup::groupNumberOf(const CString& title, int32_t& number)
{
    int32_t last = -1;
    for (int32_t i = title.length() - 1; i >= 0 && last < 0; --i)
        if (title.unitAt(i) == ';')
            last = i;
    const CString digits = last < 0 ? title : title.mid(last + 1, -1);
    bool ok = false;
    // An empty tail, as in "Drums;", leaves ok false without a conversion. A failure always gives
    // number 0, which selectButtonForGroup relies on because it ignores the result.
    number = digits.isEmpty() ? 0 : digits.toInt(&ok);
    if (!ok)
        number = 0;
    return ok;
}

CErrorChain* CSelectorGroup::initChilds()
{
    // The row must exist before the references below are set up, since refreshSelection searches
    // its buttons.
    if (CErrorChain* error = CSelector::initChilds())
        return BRV_PASS(error, fullName);
    rightPressedIndex = -1;
    groupLabel.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-label"));
    groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    groupSelector.forwardEvent(CString("group-change"), CString("group-change"));
    // The base has already shown a button from "active-button"; the selector's current group now
    // takes its place.
    if (groupSelector.find() != nullptr)
        if (CErrorChain* error = refreshSelection())
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::refreshSelection()
{
    // Unlike the base, this ignores the index that was active before the build: after a rebuild
    // the same group may sit at another position.
    CParamGroupSelector* selector = groupSelector.find();
    if (selector == nullptr)
        return nullptr;
    if (CErrorChain* error = selectButtonForGroup(selector->groupIndex, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// The store flag is unused here: a change is passed to the group selector whether or not the
// caller asked to store.
CErrorChain* CSelectorGroup::selectButton(int32_t index, bool /*store*/)
{
    // Every change of the active button, however made, reaches the group selector and the
    // label: the row stands for the current group.
    const int32_t before = selectedIndex;
    if (CErrorChain* error = updateButtonStates(index))
        return BRV_PASS(error, fullName);
    // This also ends the round trip. If selectGroup answers with "group-change", the nested call
    // arrives at an index that is already active and returns here.
    if (selectedIndex == before)
        return nullptr;
    if (CParamGroupSelector* selector = groupSelector.find()) {
        // Titles count from 1 and groups from 0: "Drums;3" gives group 2. With no active button
        // the group stays 0, while a button without a readable number gives -1.
        int32_t group = 0;
        if (selectedIndex >= 0) {
            CView* button = buttonAt(selectedIndex);
            int32_t number = 0;
            const bool hasNumber =
                button != nullptr && groupNumberOf(button->getAttrString(CString("real-title")), number);
            group = hasNumber ? number - 1 : -1;
        }
        if (CErrorChain* error = selector->selectGroup(group))
            return BRV_PASS(error, fullName);
    }
    if (CTextView* label = groupLabel.find()) {
        const CString title(selectedIndex == -1 ? "No groups" : "Group");
        if (CErrorChain* error = label->setAttrText(CString("title"), title, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// Turns a group index into a button position. When no title matches, the row keeps its active
// button.
CErrorChain* CSelectorGroup::selectButtonForGroup(int32_t group, bool store)
{
    // An empty row still goes through selectButton. At the first call selectedIndex moves from
    // kNothingShown (-2) to -1, which counts as a change and so sets the label to "No groups".
    if (buttonCount() == 0) {
        if (CErrorChain* error = selectButton(-1, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    for (int32_t i = 0; i < buttonCount(); ++i) {
        CView* button = buttonAt(i);
        if (button == nullptr)
            continue;
        int32_t number = 0;
        // A title without a number leaves 0, which equals group + 1 for group -1. The first such
        // button thus stands for group -1, matching what selectButton sends for it.
        groupNumberOf(button->getAttrString(CString("real-title")), number);
        if (number == group + 1) {
            if (CErrorChain* error = selectButton(i, store))
                return BRV_PASS(error, fullName);
            return nullptr;
        }
    }
    return nullptr;
}

CErrorChain* CSelectorGroup::onGroupChange(CAttrMap& attributes)
{
    // The event's "index" is a group here, not a button position, hence the search by group.
    if (CErrorChain* error = selectButtonForGroup(eventIndex(attributes), false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::onButtonXbutton(CAttrMap& attributes)
{
    int32_t x = 0;
    if (!eventInt(attributes, "xbutton", x))
        x = 0;
    const int32_t count = buttonCount();
    int32_t next = selectedIndex;
    if (x == 1)
        next = selectedIndex + 1;
    else if (x == 2)
        next = selectedIndex - 1;
    // Wraps at both ends. With four buttons, 3 + 1 = 4 becomes 0, and 0 - 1 = -1 becomes 3. The
    // empty row is tested first, because count - 1 would otherwise give -1 only by way of the
    // wrap.
    if (count == 0)
        next = -1;
    else if (next < 0)
        next = count - 1;
    else if (next >= count)
        next = 0;
    if (CErrorChain* error = selectButton(next, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The right button and the opposite selector

CSelectorGroup* CSelectorGroup::findOpposite()
{
    const CString& path = getAttrString(CString("group-selector-opposite"));
    if (path.isEmpty())
        return nullptr;
    // The path may name an object of another type; the cast turns that into null, and it is logged
    // like a missing one.
    auto* opposite = dynamic_cast<CSelectorGroup*>(findObject(path));
    if (opposite == nullptr) {
        if (fullName.isEmpty())
            debugLogFormat("Opposite group selector not found: %s", path.narrowed().text8());
        else
            debugLogFormat("Opposite group selector not found: %s // %s", path.narrowed().text8(),
                           fullName.narrowed().text8());
    }
    return opposite;
}

CErrorChain* CSelectorGroup::setOppositeTempPushed(int32_t index, bool pushed)
{
    if (CErrorChain* error = pushOpposite(findOpposite(), index, pushed))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// The index is a position in the opposite row, so it has no effect where that row has no button at
// the same place.
CErrorChain* CSelectorGroup::pushOpposite(CSelectorGroup* opposite, int32_t index, bool pushed)
{
    CView* button = opposite != nullptr ? opposite->buttonAt(index) : nullptr;
    if (button == nullptr)
        return nullptr;
    if (CErrorChain* error = button->setAttrInt(CString("is-temp-pushed"), pushed ? 1 : 0, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::onButtonPressedR(CAttrMap& attributes)
{
    // Remembered so that leaving and re-entering this one button toggles the pushed look, while
    // passing over its neighbours does not.
    rightPressedIndex = eventIndex(attributes);
    if (CErrorChain* error = setOppositeTempPushed(rightPressedIndex, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::onButtonExit(CAttrMap& attributes)
{
    const int32_t index = eventIndex(attributes);
    if (index == rightPressedIndex)
        if (CErrorChain* error = setOppositeTempPushed(index, false))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::onButtonEnter(CAttrMap& attributes)
{
    const int32_t index = eventIndex(attributes);
    if (index == rightPressedIndex)
        if (CErrorChain* error = setOppositeTempPushed(index, true))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::onButtonReleasedR(CAttrMap& attributes)
{
    const int32_t index = eventIndex(attributes);
    // Cleared before anything can fail, so a later enter or exit no longer matches the finished
    // click.
    rightPressedIndex = -1;
    CSelectorGroup* opposite = findOpposite();
    // One lookup serves both steps. The pushed look is taken off before the choice, which the
    // opposite selector then handles as its own, with its own title and group selector.
    if (CErrorChain* error = pushOpposite(opposite, index, false))
        return BRV_PASS(error, fullName);
    if (opposite != nullptr)
        if (CErrorChain* error = opposite->selectButton(index, true))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorGroup::onButtonCancelledR(CAttrMap& attributes)
{
    // After a cancel, re-entering the button must not show the opposite one pushed again; nothing
    // is chosen.
    rightPressedIndex = -1;
    if (CErrorChain* error = setOppositeTempPushed(eventIndex(attributes), false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
