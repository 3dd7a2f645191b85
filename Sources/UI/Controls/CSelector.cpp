/*
 * Builds a row of buttons and turns their events into events of the selector itself. initChilds
 * reads the separator, ties the title list to "rebuild-buttons" and builds the row; a change of
 * the list later replaces the whole row through the same buildButtons. Commands made from
 * kCommands carry a button's index back, and onButtonReleased hands it to selectButton. The shared
 * state is buttons, whose places may be null, and selectedIndex, which a rebuild uses to find out
 * whether the active place still holds the same choice.
 */
#include "UI/Controls/CSelector.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

// One plain function per handler, as the map requires, with the member chosen at compile time. The
// unchecked cast means it may be registered only for CSelector and types derived from it.
template <CErrorChain* (CSelector::*Method)(CAttrMap&)>
CErrorChain* eventThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CSelector*>(object)->*Method)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Attribute handlers receive the new value instead of an event's attribute map, hence a thunk of
// its own.
CErrorChain* activeButtonThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CSelector*>(object)->onActiveButton(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* rebuildThunk(CObject* object)
{
    if (CErrorChain* error = static_cast<CSelector*>(object)->rebuildButtons())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// The seven commands of each button: the button's event, the selector's event it runs.
struct ButtonCommand
{
    // Name of the command object created under each button.
    const char* name;
    const char* onEvent;
    // Has to match a name registered in buildHandlerMap, or the command's event finds no handler
    // here.
    const char* runEvent;
};
// makeButton creates one command per row of this table, so a new row also needs its handler
// registered.
constexpr ButtonCommand kCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},
    {"cmd-exit", "mouse-exit", "button-exit"},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"},
};

} // namespace

void CSelector::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    // Setting the attribute at run time selects a button in the same way as its first value does
    // in initChilds.
    handlers->attrHandlers.setAttrHandler(CString("active-button"), &activeButtonThunk);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("button-released"), &eventThunk<&CSelector::onButtonReleased>);
    events.setEventHandlerWithAttrs(CString("button-enter"), &eventThunk<&CSelector::onButtonEnter>);
    events.setEventHandlerWithAttrs(CString("button-exit"), &eventThunk<&CSelector::onButtonExit>);
    events.setEventHandlerWithAttrs(CString("button-cancelled-r"), &eventThunk<&CSelector::onButtonCancelledR>);
    events.setEventHandlerWithAttrs(CString("button-pressed-r"), &eventThunk<&CSelector::onButtonPressedR>);
    events.setEventHandlerWithAttrs(CString("button-released-r"), &eventThunk<&CSelector::onButtonReleasedR>);
    events.setEventHandlerWithAttrs(CString("button-xbutton"), &eventThunk<&CSelector::onButtonXbutton>);
    events.setEventHandler(CString("rebuild-buttons"), &rebuildThunk);
}

// ---------------------------------------------------------------------------------------
// Titles

int32_t CSelector::separatorAt(const CString& title) const
{
    // Without this test an empty separator would match at the end of each title, and identityOf
    // would return an empty text for all of them.
    if (separator.isEmpty())
        return -1;
    const int32_t width = separator.length();
    // Goes from right to left, so the last separator counts. With "|" the title "Sine|osc|1" gives
    // 8: the shown part is "Sine|osc" and the identity "1". A title shorter than the separator
    // starts below 0 and gives -1.
    for (int32_t i = title.length() - width; i >= 0; --i) {
        bool same = true;
        for (int32_t k = 0; k < width && same; ++k)
            same = title.unitAt(i + k) == separator.unitAt(k);
        if (same)
            return i;
    }
    return -1;
}

CString CSelector::identityOf(const CString& title) const
{
    const int32_t at = separatorAt(title);
    // Skips the whole separator, which may be longer than one character. A title without one is
    // its own identity and also its own shown part.
    return at < 0 ? title : title.mid(at + separator.length(), -1);
}

CString CSelector::shownPartOf(const CString& title) const
{
    const int32_t at = separatorAt(title);
    return at < 0 ? title : title.mid(0, at);
}

int32_t CSelector::eventIndex(CAttrMap& attributes)
{
    int32_t index = -1;
    // A missing or unreadable index becomes -1, which names no button, rather than 0, which would
    // pick the first.
    return eventInt(attributes, "index", index) ? index : -1;
}

CView* CSelector::buttonAt(int32_t index) const
{
    // Null for an index outside the row as well as for a place whose button could not be made.
    return index >= 0 && index < buttons.count() ? buttons[index] : nullptr;
}

// ---------------------------------------------------------------------------------------
// The row

CErrorChain* CSelector::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    // Has to be read before buildButtons, which splits the titles with it.
    separator = getAttrString(CString("separator-char"));
    titleList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("button-title-list"));
    // A changed list arrives as "rebuild-buttons" and ends in rebuildButtons.
    titleList.forwardEvent(CString("values-changed"), CString("rebuild-buttons"));
    if (CErrorChain* error = buildButtons())
        return BRV_PASS(error, fullName);
    // Comes after the build, because the selection is applied to existing buttons.
    if (CErrorChain* error = selectButton(getAttrInt(CString("active-button")), false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelector::makeButton(int32_t i, CAttrMap& shared, CView*& made)
{
    // Cleared first, so that the caller never stores a stale pointer.
    made = nullptr;
    CString name("button");
    name.append(CString::fromInt(i, 0, 10));
    CObject* button = nullptr;
    CErrorChain* error = createChild(&button, getAttrString(CString("button-tag")), name, true, &shared, nullptr);
    // Set before the error is looked at: the caller stores even a partly built button, and the
    // next rebuild can then release it.
    made = dynamic_cast<CView*>(button);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    // A button that is not a view gets no commands. Its place stays null and the rest of the row
    // is still built.
    if (made == nullptr)
        return nullptr;

    // One parameter object per button, named by all of its commands below.
    CObject* params = nullptr;
    if (CErrorChain* failed = made->createChild(&params, getAttrString(CString("run-event-params-tag")),
                                                CString("run-event-params"), true, nullptr, nullptr))
        return BRV_PASS(failed, fullName);
    CAttrMap record;
    // For the third button this record says "index" is 2, which eventIndex reads back when the
    // event arrives.
    record.findOrInsertValue("attr").setLiteralText(CString("index"));
    record.findOrInsertValue("value").setInt(i);
    CObject* param = nullptr;
    if (CErrorChain* failed = params->createChild(&param, getAttrString(CString("param-data-tag")), CString("param"),
                                                  true, &record, nullptr))
        return BRV_PASS(failed, fullName);

    const CString& commandTag = getAttrString(CString("view-command-tag"));
    for (const ButtonCommand& command : kCommands) {
        CAttrMap attributes;
        attributes.findOrInsertValue("on-event").setLiteralText(CString(command.onEvent));
        attributes.findOrInsertValue("run-event").setLiteralText(CString(command.runEvent));
        // The full name sends the event to this selector and not to the button that raised it.
        attributes.findOrInsertValue("run-event-target").setLiteralText(fullName);
        attributes.findOrInsertValue("run-event-params").setLiteralText(params->fullName);
        // This event alone also passes on the mouse event's own "xbutton" value; the others need
        // only the index.
        if (CString(command.runEvent) == CString("button-xbutton"))
            attributes.findOrInsertValue("run-event-forward-params").setLiteralText(CString("xbutton"));
        CObject* made2 = nullptr;
        if (CErrorChain* failed = made->createChild(&made2, commandTag, CString(command.name), true, &attributes, nullptr))
            return BRV_PASS(failed, fullName);
    }
    return nullptr;
}

CErrorChain* CSelector::buildButtons()
{
    // Remembers the active button's full title before the buttons are released; the test at the
    // end compares it with the new one.
    CString oldTitle;
    for (int32_t i = 0; i < buttons.count(); ++i) {
        CView* button = buttons[i];
        if (button == nullptr)
            continue;
        if (i == selectedIndex)
            oldTitle = button->getAttrString(CString("real-title"));
        // The old buttons go first because the new ones are created under the same names,
        // "button0" and up.
        button->releaseBridged();
    }
    buttons.resize(0);

    // Used only when no title list is found. A list that is found decides the count, even when it
    // is empty and the row disappears.
    int32_t count = getAttrInt(CString("button-count"));
    CStringList titles;
    if (CValueList* list = titleList.find()) {
        for (int32_t i = 0; i < list->texts.count(); ++i)
            titles.append(list->texts[i]);
        count = titles.count();
    }
    if (count < 1)
        count = 0;

    // One map serves the whole row: what is set here is the same for each button, and the loop
    // below overwrites the three entries that differ.
    CAttrMap shared;
    shared.findOrInsertValue("placement").setLiteralText(CString("left"));
    shared.findOrInsertValue("width").setText(getAttrString(CString("button-width")));
    for (const char* name : {"height", "color", "inner-border"}) {
        CString source("button-");
        source.append(name);
        const CString& text = getAttrString(source);
        // An attribute that was not given is left out of the map instead of being passed on as an
        // empty text.
        if (!text.isEmpty())
            shared.findOrInsertValue(name).setText(text);
    }
    shared.findOrInsertValue("is-right-click-allowed").setText(CString(getAttrBool(CString("is-right-click-allowed")) ? "true" : "false"));

    if (count > 0 && !buttons.resize(count))
        return BRV_ERROR(fullName, "@brvstr_CSelector_buildButtons_NoMemory Unable to create selector buttons.");
    // All places are null before the first button is made, so an error halfway leaves a row that
    // the null checks can handle.
    for (int32_t i = 0; i < count; ++i)
        buttons[i] = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // Without a list there are no titles, and each button shows "?".
        const CString title = i < titles.count() ? titles[i] : CString("?");
        shared.findOrInsertValue("is-active").setInt(i == selectedIndex ? 1 : 0);
        // The full title is kept beside the shown part because identityOf needs the piece after
        // the separator.
        shared.findOrInsertValue("real-title").setLiteralText(title);
        shared.findOrInsertValue("title").setLiteralText(i < titles.count() ? shownPartOf(title) : title);
        CView* made = nullptr;
        CErrorChain* error = makeButton(i, shared, made);
        // Stored before the error check, so a half-made button is not lost to the next rebuild.
        buttons[i] = made;
        if (error != nullptr)
            return BRV_PASS(error, fullName);
    }

    if (CErrorChain* error = performLayout())
        return BRV_PASS(error, fullName);
    // Applies the selection again, since the buttons are new objects.
    if (CErrorChain* error = refreshSelection())
        return BRV_PASS(error, fullName);

    // A row whose active place now holds another choice (the list changed under it) starts
    // again from the first button, as if the user had picked it.
    if (selectedIndex >= 0 && selectedIndex < count && !oldTitle.isEmpty()) {
        // Identities are compared, not whole titles. With "|" a change from "Saw|1" to
        // "Sawtooth|1" keeps the selection, while "Sine|2" in that place moves it to the first
        // button. A first build has no old title and skips this.
        CView* button = buttons[selectedIndex];
        const CString newTitle = button != nullptr ? button->getAttrString(CString("real-title")) : CString();
        if (identityOf(newTitle) != identityOf(oldTitle)) {
            // Forgets the old place first: updateButtonStates does nothing for an index equal to
            // selectedIndex, and the old place may itself be 0.
            selectedIndex = kNothingShown;
            if (CErrorChain* error = selectButton(0, true))
                return BRV_PASS(error, fullName);
        }
    }
    return nullptr;
}

CErrorChain* CSelector::updateButtonStates(int32_t index)
{
    if (index == selectedIndex)
        return nullptr;
    // Stays -1 unless a button exists at index. In a row of three, index 5 turns all buttons off
    // and leaves nothing selected.
    selectedIndex = -1;
    for (int32_t i = 0; i < buttons.count(); ++i) {
        CView* button = buttons[i];
        if (button == nullptr)
            continue;
        if (i == index)
            selectedIndex = i;
        // Each button is written, not just the old and the new one, so the row cannot keep two
        // active buttons.
        if (CErrorChain* error = button->setAttrInt(CString("is-active"), i == index ? 1 : 0, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CSelector::refreshSelection()
{
    // Passes false, as for a selection that comes from an attribute; true is kept for a user's
    // pick.
    if (CErrorChain* error = selectButton(selectedIndex, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelector::onActiveButton(CAttrValue& value)
{
    int32_t index = 0;
    // Set again so that the result does not depend on what a failed getInt leaves in index.
    if (!value.getInt(index))
        index = 0;
    if (CErrorChain* error = selectButton(index, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelector::onButtonReleased(CAttrMap& attributes)
{
    // The true marks a user's pick; buildButtons passes it as well when it falls back to the first
    // button.
    if (CErrorChain* error = selectButton(eventIndex(attributes), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelector::onButtonEnter(CAttrMap& /*attributes*/)
{
    // Accepts the event and does nothing, as do the five handlers that follow; they give the
    // remaining commands of kCommands a handler to reach.
    return nullptr;
}

CErrorChain* CSelector::onButtonExit(CAttrMap& /*attributes*/)
{
    return nullptr;
}

CErrorChain* CSelector::onButtonCancelledR(CAttrMap& /*attributes*/)
{
    return nullptr;
}

CErrorChain* CSelector::onButtonPressedR(CAttrMap& /*attributes*/)
{
    return nullptr;
}

CErrorChain* CSelector::onButtonReleasedR(CAttrMap& /*attributes*/)
{
    return nullptr;
}

CErrorChain* CSelector::onButtonXbutton(CAttrMap& /*attributes*/)
{
    return nullptr;
}

CErrorChain* CSelector::storeText(CSharedAttribute* target, const CString& text)
{
    // No target counts as success, so a caller need not check whether one was found.
    if (target == nullptr)
        return nullptr;
    if (CErrorChain* error = target->storeValue(text))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelector::rebuildButtons()
{
    // buildButtons itself decides whether the selection survives the new list.
    if (CErrorChain* error = buildButtons())
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
