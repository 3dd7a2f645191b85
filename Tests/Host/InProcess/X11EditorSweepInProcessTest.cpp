// Every window of the hosted editor, opened by clicks from the main window, and in each every
// list, popup and on-screen keyboard followed to its pick, on the virtual display: the editor
// of an instance started as a host starts it, opened as a host opens it, the pointer moved
// and pressed through XTest where each view is drawn. The controls are found in the window's
// tree, not named, so that a list or a field added later is followed too: whatever opens a
// popup list is clicked, and a control that opens none fails (a short list flips instead, and
// its flip must change something); a row other than its current one is clicked, and the pick
// must close the list and change what the host, the instance's state or the button shows; a
// list that marked its current row marks the pick when it opens again. A list in a window of
// its own takes a click on another row as its choice; a selector takes a click on another
// button and one back; each row of a menu closes it. Every field that opens the keyboard takes
// a key and is cancelled, leaving its value. Each window says how many controls it showed,
// how many of them are to follow and how many were followed: one that shows controls must
// follow some, and every one it is to follow, also those its tree places where the sweep
// never saw them (scrolled out of sight). Runs only on a display named for it
// (scripts/run-x11-tests.sh).

#include "X11EditorUser.h"
#include "Tests/UI/Params/EditorWindows.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Platform/WindowSystem.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CSelector.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Views/CViewArea.h"

using namespace pwtest;
using namespace brv::vst;

namespace {

/// Whether view shows on its window: placed, visible, at least a pixel of it unclipped.
bool shows(brv::CObject* object)
{
    auto* view = dynamic_cast<brv::CView*>(object);
    return view != nullptr && view->area != nullptr && view->area->isVisible && view->area->clipRect.width >= 1.0 &&
           view->area->clipRect.height >= 1.0;
}

using editorwindows::isControl;

/// Whether a click on control may open a popup list: a button with an item list (a short
/// one flips instead), or a view whose pointer command opens a popup made of a list template.
bool opensList(brv::CObject* control)
{
    if (auto* button = dynamic_cast<brv::CButton*>(control); button != nullptr && button->itemList.find() != nullptr)
        return true;
    for (brv::CObject* command : control->children) {
        if (dynamic_cast<brv::CViewCommand*>(command) == nullptr ||
            str(command->getAttrString(brv::CString("on-event"))).rfind("mouse-", 0) != 0 ||
            str(command->getAttrString(brv::CString("run-event"))).rfind("popup-", 0) != 0)
            continue;
        for (brv::CObject* params : command->children)
            if (str(params->getAttrString(brv::CString("popup-tag"))).find("popup-list") != std::string::npos)
                return true;
    }
    return false;
}

/// The text field of object that a click edits with the on-screen keyboard: a read-out, or a
/// text view that edits in place or in an edit box and allows the keyboard; null for none.
brv::CTextView* editableField(brv::CObject* object)
{
    if (auto* readout = dynamic_cast<brv::CReadOut*>(object))
        return readout;
    auto* view = dynamic_cast<brv::CTextView*>(object);
    if (view == nullptr || !view->isVirtualKeyboardAllowed)
        return nullptr;
    return !view->editBoxName.isEmpty() || !view->wrapper->isReadOnly ? view : nullptr;
}

/// Whether object is a list shown in a window of its own, whose rows a click selects.
bool isRowList(brv::CObject* object)
{
    return dynamic_cast<brv::CTextView*>(object) != nullptr &&
           object->getAttrBool(brv::CString("is-paragraph-selectable"));
}

/// The controls and fields of the window whose root view is object, that it shows, in tree
/// order; the windows opened from it are their own.
void collectControls(brv::CObject* object, std::vector<brv::CObject*>& found)
{
    for (brv::CObject* child : object->children) {
        if (child->getAttrBool(brv::CString("is-root-view")))
            continue;
        if ((isControl(child) || editableField(child) != nullptr || isRowList(child)) && shows(child))
            found.push_back(child);
        collectControls(child, found);
    }
}

/// The views below object, in the window whose root view it is, that a sweep follows and
/// that the window places, shown or scrolled out of sight: fields, lists of rows, openers of
/// lists and the buttons of selectors.
void collectPlacedToFollow(brv::CObject* object, std::vector<std::string>& found)
{
    for (brv::CObject* child : object->children) {
        if (child->getAttrBool(brv::CString("is-root-view")))
            continue;
        auto* view = dynamic_cast<brv::CView*>(child);
        const bool placed = view != nullptr && view->area != nullptr && view->area->isVisible;
        if (placed && isControl(child) && dynamic_cast<brv::CSelector*>(child->parent) != nullptr)
            found.push_back(str(child->parent->fullName));
        else if (placed && (editableField(child) != nullptr || isRowList(child) || (isControl(child) && opensList(child))))
            found.push_back(str(child->fullName));
        collectPlacedToFollow(child, found);
    }
}

/// The renderers of every open window below object.
void collectWindows(brv::CObject* object, std::vector<brv::CWindowRenderer*>& found)
{
    if (auto* renderer = dynamic_cast<brv::CWindowRenderer*>(object); renderer != nullptr &&
                                                                      renderer->window != brv::kNoPlatformWindow)
        found.push_back(renderer);
    for (brv::CObject* child : object->children)
        collectWindows(child, found);
}

/// What a pick may change, as the host and the user see it: the instance's state as the
/// host saves it, the values of the host's parameters, and what the opener shows.
struct Held
{
    std::vector<char> state;
    std::vector<float> values;
    std::string shown;
    bool operator==(const Held&) const = default;
};

void PrintTo(const Held& held, std::ostream* out)
{
    *out << held.state.size() << " bytes of state, " << held.values.size() << " values, shown \"" << held.shown
         << "\"";
}

class X11EditorSweep : public X11EditorUser<testing::Test>
{
protected:
    Held held(Instance& instance, brv::CObject* opener)
    {
        Held now;
        void* data = nullptr;
        const intptr_t size = instance.dispatch(effGetChunk, 0, 0, &data);
        if (data != nullptr && size > 0)
            now.state.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        for (int32_t i = 0; i < instance.effect->numParams; ++i)
            now.values.push_back(instance.getParameter(i));
        if (opener != nullptr)
            now.shown = str(opener->getAttrString(brv::CString("title"))) + " | item " +
                        std::to_string(opener->getAttrInt(brv::CString("selected-item")));
        return now;
    }

    /// Every window of the editor's that is open.
    std::vector<brv::CWindowRenderer*> openWindows(Instance& instance)
    {
        std::vector<brv::CWindowRenderer*> found;
        brv::CObject* top = mainRoot(instance);
        while (top != nullptr && top->parent != nullptr)
            top = top->parent;
        if (top != nullptr)
            collectWindows(top, found);
        return found;
    }

    /// A click on the view at the centre of what its window shows of it.
    void clickView(Instance& instance, brv::CObject* object, unsigned button = 1)
    {
        auto* view = dynamic_cast<brv::CView*>(object);
        ASSERT_TRUE(shows(object)) << str(object->fullName) << " shows nowhere";
        brv::CWindowRenderer* window = rendererOf(dynamic_cast<brv::CViewRole*>(view)->rootViewObject());
        ASSERT_NE(window, nullptr);
        int x = 0, y = 0;
        windowOrigin(window, x, y);
        const brv::CRealRect& clip = view->area->clipRect;
        const ScreenRect rect{x + static_cast<int>(clip.x), y + static_cast<int>(clip.y), static_cast<int>(clip.width),
                              static_cast<int>(clip.height)};
        clickOn(instance, rect, 0, button);
    }

    /// Opens the window at the end of openers by clicks, from the open editor's main window;
    /// its root view, null (with a failure) when a step opens nothing.
    brv::CObject* openWindow(Instance& instance, const std::vector<std::string>& openers)
    {
        brv::CObject* root = mainRoot(instance);
        if (root == nullptr) {
            ADD_FAILURE() << "no main window";
            return nullptr;
        }
        for (const std::string& step : openers) {
            const bool right = step.rfind("R ", 0) == 0;
            const std::string path = "." + (right ? step.substr(2) : step);
            brv::CObject* opener = root->findObject(brv::CString(path.c_str()));
            if (opener == nullptr) {
                ADD_FAILURE() << "no " << path;
                return nullptr;
            }
            const size_t before = openWindows(instance).size();
            clickView(instance, opener, right ? 3 : 1);
            idleWithin(instance, 1500, [&] { return openWindows(instance).size() > before; });
            idleFor(instance, 150);
            const std::vector<brv::CWindowRenderer*> windows = openWindows(instance);
            if (windows.size() != before + 1) {
                ADD_FAILURE() << path << " opened no window";
                return nullptr;
            }
            brv::CWindowRenderer* opened = popupOf(opener);
            root = opened != nullptr ? opened->parent : windows.back()->parent;
        }
        return root;
    }

    /// Three notches of the wheel (button 4 up, 5 down) at (x, y) of the screen; then the
    /// pointer leaves and the editor settles.
    void wheel(Instance& instance, int x, int y, unsigned button)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        idleFor(instance, 40);
        for (int notch = 0; notch < 3; ++notch) {
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XSync(display, False);
            idleFor(instance, 30);
        }
        parkPointer();
        idleFor(instance, 200);
    }

    /// Wheel changes of the first knobs of the main window, each its own step in the undo
    /// history, so that the main window's change log has steps to pick and the active group
    /// differs from the others that its list copies it to.
    void changeKnobs(Instance& instance)
    {
        std::vector<brv::CObject*> controls;
        collectControls(mainRoot(instance), controls);
        int changed = 0;
        for (brv::CObject* control : controls) {
            if (dynamic_cast<brv::CKnob*>(control) == nullptr || changed == 3)
                continue;
            const Held before = held(instance, nullptr);
            auto* view = dynamic_cast<brv::CView*>(control);
            int x = 0, y = 0;
            windowOrigin(rendererOf(mainRoot(instance)), x, y);
            const brv::CRealRect& clip = view->area->clipRect;
            wheel(instance, x + static_cast<int>(clip.x + clip.width / 2), y + static_cast<int>(clip.y + clip.height / 2),
                  4);
            idleFor(instance, 100);
            if (held(instance, nullptr).values != before.values)
                ++changed;
        }
        ASSERT_EQ(changed, 3) << "the wheel changed the knobs";
    }

    /// The row of list to pick: shown whole in the list, enabled, not the current one; the
    /// one after the current one where it can be; -1 for none.
    static int32_t rowToPick(brv::CTextView* list)
    {
        const int32_t count = list->wrapper->paragraphCount();
        const int32_t current = list->wrapper->selectedParagraph;
        const brv::CRealRect& total = list->area->totalRect;
        const brv::CRealRect& clip = list->area->clipRect;
        for (int32_t step = 1; step < count + 1; ++step) {
            const int32_t row = ((current < 0 ? 0 : current) + step) % count;
            const brv::CTextParagraph* paragraph = list->wrapper->getParagraph(row);
            const double top = total.y + paragraph->top;
            if (row == current || paragraph->isDisabled || paragraph->lines.empty() || top < clip.y ||
                top + paragraph->height > clip.y + clip.height)
                continue;
            return row;
        }
        return -1;
    }

    /// Clicks row of list, in the middle of its first line.
    void clickRow(Instance& instance, brv::CTextView* list, int32_t row)
    {
        const brv::CTextParagraph* paragraph = list->wrapper->getParagraph(row);
        const brv::CTextLine* line = paragraph->lines.front();
        const brv::CRealRect& total = list->area->totalRect;
        int x = 0, y = 0;
        windowOrigin(rendererOf(list->rootViewObject()), x, y);
        const int centreY = y + static_cast<int>(total.y + line->top + line->height / 2);
        const int centreX = x + static_cast<int>(total.x + total.width / 2);
        clickOn(instance, ScreenRect{centreX, centreY, 1, 1});
    }

    /// The list of the popup opener opened, once it shows; null for a popup that is no list.
    brv::CTextView* listOf(brv::CObject* opener)
    {
        brv::CWindowRenderer* popup = popupOf(opener);
        return popup != nullptr ? dynamic_cast<brv::CTextView*>(popup->parent->findObject(brv::CString(".list")))
                                : nullptr;
    }

    /// Closes what opener opened with a click on it again, as a user closes a popup.
    void closePopup(Instance& instance, brv::CObject* opener)
    {
        if (popupOf(opener) == nullptr)
            return;
        parkPointer();
        clickView(instance, opener);
        idleWithin(instance, 1000, [&] { return popupOf(opener) == nullptr; });
        EXPECT_EQ(popupOf(opener), nullptr) << "a second click on the opener leaves its popup open";
        if (brv::CWindowRenderer* popup = popupOf(opener)) {
            brv::CAttrMap none;
            (void)popup->parent->runEvent(brv::CString("close-window"), none);
        }
        parkPointer();
        idleFor(instance, 100);
    }

    /// A click on control; when a list opens, a click on a row other than its current one:
    /// the list closes, no other opens, and what the pick is for changes; a list that marked
    /// its current row marks the picked one when it opens again. Adds what it followed to
    /// followed.
    void followList(Instance& instance, brv::CObject* control, std::vector<std::string>& followed)
    {
        const std::string name = str(control->fullName);
        SCOPED_TRACE(name);
        const size_t windows = openWindows(instance).size();
        const Held before = held(instance, control);
        clickView(instance, control);
        idleWithin(instance, 600, [&] { return popupOf(control) != nullptr; });
        idleFor(instance, 100);
        if (popupOf(control) == nullptr) {
            // A short list flips on the click: the flip is its pick.
            auto* button = dynamic_cast<brv::CButton*>(control);
            if (button == nullptr || button->itemList.find() == nullptr) {
                ADD_FAILURE() << "the click opened no list";
                return;
            }
            if (held(instance, control) == before) {
                ADD_FAILURE() << "the click opened no list and flipped nothing";
                return;
            }
            followed.push_back(name + " (flips)");
            return;
        }
        brv::CTextView* list = listOf(control);
        if (list == nullptr) {
            ADD_FAILURE() << "the click opened a popup that holds no list";
            closePopup(instance, control);
            return;
        }
        parkPointer();
        idleFor(instance, 100);
        const int32_t current = list->wrapper->selectedParagraph;
        int32_t row = -1;
        std::string picked;
        // A row that opens a list of its own is followed into it, to a row that opens none.
        for (int depth = 0; depth < 4 && list != nullptr; ++depth) {
            const int32_t at = rowToPick(list);
            ASSERT_GE(at, 0) << "the list has no other row to pick";
            if (depth == 0)
                row = at;
            picked += (depth > 0 ? " / \"" : "\"") + str(list->wrapper->getParagraph(at)->text) + "\"";
            clickRow(instance, list, at);
            parkPointer();
            idleWithin(instance, 600, [&] { return popupOf(control) == nullptr || listOf(list) != nullptr; });
            list = popupOf(control) != nullptr ? listOf(list) : nullptr;
        }
        SCOPED_TRACE("the pick " + picked);
        idleFor(instance, 150);
        EXPECT_EQ(popupOf(control), nullptr) << "the pick left the list open";
        EXPECT_EQ(openWindows(instance).size(), windows) << "the pick opened another window";
        while (openWindows(instance).size() > windows && popupOf(control) != nullptr)
            closePopup(instance, control);
        if (openWindows(instance).size() > windows) {
            brv::CAttrMap none;
            (void)openWindows(instance).back()->parent->runEvent(brv::CString("close-window"), none);
            idleFor(instance, 100);
        }
        EXPECT_NE(held(instance, control), before) << "the pick changed nothing";
        followed.push_back(name + " → " + picked);
        if (current < 0)
            return;
        clickView(instance, control);
        idleWithin(instance, 600, [&] { return listOf(control) != nullptr; });
        parkPointer();
        idleFor(instance, 150);
        brv::CTextView* again = listOf(control);
        ASSERT_NE(again, nullptr) << "the list opens again";
        EXPECT_EQ(again->wrapper->selectedParagraph, row) << "the list opened again marks its current row";
        closePopup(instance, control);
    }

    /// The rows of a menu the right click of openers opens, each picked with the menu opened
    /// anew: each pick closes the menu; Copy makes the editor own the clipboard.
    void followMenu(Instance& instance, const std::vector<std::string>& openers, brv::CObject* root,
                    std::vector<std::string>& followed)
    {
        std::vector<brv::CObject*> controls;
        collectControls(root, controls);
        std::vector<std::string> names;
        // Below the menu's root, as each opening makes the menu anew.
        const size_t rootName = str(root->fullName).size();
        for (brv::CObject* control : controls)
            names.push_back(str(control->fullName).substr(rootName));
        ASSERT_FALSE(names.empty()) << "the menu has no rows";
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        brv::CObject* opener = mainRoot(instance)->findObject(brv::CString(("." + openers.back().substr(2)).c_str()));
        ASSERT_NE(opener, nullptr);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            if (popupOf(opener) == nullptr) {
                ASSERT_NE(openWindow(instance, openers), nullptr);
            }
            brv::CObject* control = popupOf(opener)->parent->findObject(brv::CString(name.c_str()));
            ASSERT_NE(control, nullptr);
            const std::string title = str(control->getAttrString(brv::CString("title")));
            XSetSelectionOwner(display, clipboard, 0, CurrentTime);
            XSync(display, False);
            clickView(instance, control);
            parkPointer();
            EXPECT_TRUE(idleWithin(instance, 1000, [&] { return popupOf(opener) == nullptr; }))
                << "the pick left the menu open";
            if (title == "Copy") {
                EXPECT_NE(XGetSelectionOwner(display, clipboard), 0u) << "Copy took no clipboard";
            }
            followed.push_back(name.substr(1) + " → \"" + title + "\"");
        }
    }

    /// A click on a row of list other than its current one makes it the current one.
    /// False for a list with nothing to choose from (fewer than two rows).
    bool followRows(Instance& instance, brv::CTextView* list, std::vector<std::string>& followed)
    {
        const std::string name = str(list->fullName);
        SCOPED_TRACE(name);
        const int32_t row = rowToPick(list);
        if (row < 0 && list->wrapper->paragraphCount() < 2)
            return false;
        if (row < 0) {
            ADD_FAILURE() << "the list has no other row to pick";
            return true;
        }
        const std::string picked = str(list->wrapper->getParagraph(row)->text);
        clickRow(instance, list, row);
        parkPointer();
        idleFor(instance, 200);
        auto* after = dynamic_cast<brv::CTextView*>(list->findObject(brv::CString(name.c_str())));
        if (after == nullptr) {
            ADD_FAILURE() << "the list is gone";
            return true;
        }
        EXPECT_EQ(after->wrapper->selectedParagraph, row) << "the click on \"" << picked << "\" chose it";
        followed.push_back(name + " → \"" + picked + "\"");
        return true;
    }

    /// A click on a button of selector other than its active one makes that one active; a
    /// click on the one active before makes it active again, leaving the setting as it was.
    void followSelector(Instance& instance, brv::CSelector* selector, std::vector<std::string>& followed)
    {
        const std::string name = str(selector->fullName);
        SCOPED_TRACE(name);
        const int32_t before = selector->selectedIndex;
        int32_t other = -1;
        for (int32_t i = 0; i < selector->buttonCount() && other < 0; ++i)
            if (i != before && selector->buttonAt(i) != nullptr && shows(selector->buttonAt(i)))
                other = i;
        if (other < 0) {
            ADD_FAILURE() << "the selector has no other button to choose";
            return;
        }
        const std::string title = str(selector->buttonAt(other)->getAttrString(brv::CString("title")));
        clickView(instance, selector->buttonAt(other));
        parkPointer();
        idleFor(instance, 200);
        // By name, as a choice may build the window anew (another scale).
        auto* after = dynamic_cast<brv::CSelector*>(mainRoot(instance)->findObject(brv::CString(name.c_str())));
        if (after == nullptr) {
            ADD_FAILURE() << "the selector is gone";
            return;
        }
        EXPECT_EQ(after->selectedIndex, other) << "the click on \"" << title << "\" chose it";
        if (before >= 0 && after->buttonAt(before) != nullptr && shows(after->buttonAt(before))) {
            clickView(instance, after->buttonAt(before));
            parkPointer();
            idleFor(instance, 200);
            after = dynamic_cast<brv::CSelector*>(mainRoot(instance)->findObject(brv::CString(name.c_str())));
            ASSERT_NE(after, nullptr) << "the selector is gone";
            EXPECT_EQ(after->selectedIndex, before) << "the click on the button active before chose it again";
        }
        followed.push_back(name + " → \"" + title + "\" and back");
    }

    /// A click on field opens its edit with the keyboard; a click on the key "1" types it,
    /// and Cancel ends the edit with the field, the host's values and the instance's state
    /// as they were.
    void followField(Instance& instance, brv::CTextView* field, std::vector<std::string>& followed)
    {
        const std::string name = str(field->fullName);
        SCOPED_TRACE(name);
        const Held before = held(instance, nullptr);
        const std::string old = shownText(field);
        fakeHost.recordEdits = true;
        if (field->wrapper->paragraphCount() > 1 && !field->wrapper->getParagraph(0)->lines.empty())
            clickRow(instance, field, 0);
        else
            clickView(instance, field);
        idleWithin(instance, 1000, [&] { return keyboardOf(field) != nullptr; });
        idleFor(instance, 100);
        brv::CWindowRenderer* keyboard = keyboardOf(field);
        ASSERT_NE(keyboard, nullptr) << "a click opens no edit with the keyboard";
        clickOn(instance, keyRect(keyboard, ".keys.row1.k1"));
        idleWithin(instance, 600, [&] { return editText(field) == "1"; });
        EXPECT_EQ(editText(field), "1") << "the key 1 typed";
        keyboard = keyboardOf(field);
        ASSERT_NE(keyboard, nullptr) << "the key closed the keyboard";
        clickOn(instance, keyRect(keyboard, ".keys.row5.cancel"));
        EXPECT_TRUE(idleWithin(instance, 1000, [&] { return editorOf(field) == nullptr; })) << "Cancel ends no edit";
        parkPointer();
        idleFor(instance, 100);
        fakeHost.recordEdits = false;
        EXPECT_EQ(keyboardOf(field), nullptr);
        EXPECT_TRUE(fakeHost.takeEdits().empty()) << "Cancel reached the host";
        EXPECT_EQ(shownText(field), old);
        EXPECT_EQ(held(instance, nullptr), before) << "Cancel changed the instance";
        followed.push_back(name + " (keyboard)");
    }
};

// In every window, opened by clicks, every popup list is followed to a pick, every selector
// to another choice and back, and every field to a key on the on-screen keyboard and Cancel;
// what a window shows further down as the wheel scrolls it is followed too.
TEST_F(X11EditorSweep, EveryListAndKeyboardOfEveryWindowIsFollowedToItsPick)
{
    std::vector<std::string> report;
    for (const editorwindows::EditorWindow& window : editorwindows::kEditorWindows) {
        SCOPED_TRACE(window.what);
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        // Started as a host starts it: the routing window then holds a list per input and
        // output the plug-in announces, not the counts of an instance never resumed.
        instance.start(48000.0f, 512);
        if (instance.dispatch(effEditOpen, 0, 0, windowHandle(x11.hostWindow)) != 1) {
            ADD_FAILURE() << "the editor does not open";
            continue;
        }
        idleFor(instance, 200);
        if (window.openers.empty()) {
            ASSERT_NO_FATAL_FAILURE(changeKnobs(instance));
        }
        brv::CObject* root = openWindow(instance, window.openers);
        if (root == nullptr) {
            instance.dispatch(effEditClose);
            continue;
        }
        // Every control the window shows, and those of them the sweep follows: lists,
        // fields and lists of rows; each of those must be followed.
        std::vector<std::string> visited, followed;
        size_t found = 0, toFollow = 0;
        if (window.openers.size() == 1 && window.openers.back().rfind("R ", 0) == 0) {
            followMenu(instance, window.openers, root, followed);
            found = toFollow = followed.size();
            root = nullptr;
        }
        brv::CWindowRenderer* renderer = root != nullptr ? rendererOf(root) : nullptr;
        ASSERT_TRUE(root == nullptr || renderer != nullptr) << str(root->fullName) << " shows in no window";
        for (int scrolled = 0; scrolled < 8 && root != nullptr; ++scrolled) {
            // By name, as a pick may build views anew.
            std::vector<brv::CObject*> controls;
            collectControls(root, controls);
            std::vector<std::string> names;
            for (brv::CObject* control : controls)
                names.push_back(str(control->fullName));
            bool fresh = false;
            for (const std::string& name : names) {
                if (std::find(visited.begin(), visited.end(), name) != visited.end() ||
                    name.find(".scroller-v.") != std::string::npos)
                    continue;
                brv::CObject* control = root->findObject(brv::CString(name.c_str()));
                if (control == nullptr || !shows(control))
                    continue;
                visited.push_back(name);
                ++found;
                fresh = true;
                auto* selector = dynamic_cast<brv::CSelector*>(control->parent);
                if (selector != nullptr) {
                    // A selector is one list of choices, followed at its first button.
                    const std::string whole = str(selector->fullName);
                    if (std::find(visited.begin(), visited.end(), whole) == visited.end()) {
                        visited.push_back(whole);
                        ++toFollow;
                        followSelector(instance, selector, followed);
                    }
                } else if (brv::CTextView* field = editableField(control)) {
                    ++toFollow;
                    followField(instance, field, followed);
                } else if (isRowList(control)) {
                    toFollow += followRows(instance, dynamic_cast<brv::CTextView*>(control), followed) ? 1 : 0;
                } else if (opensList(control)) {
                    ++toFollow;
                    followList(instance, control, followed);
                }
                ASSERT_NE(rendererOf(root), nullptr) << "the window closed at " << name;
            }
            if (!fresh && scrolled > 0)
                break;
            // Three notches of the wheel down over the window's middle.
            int x = 0, y = 0;
            windowOrigin(renderer, x, y);
            int32_t left = 0, top = 0, width = 0, height = 0;
            ASSERT_TRUE(brv::windowBounds(renderer->window, left, top, width, height));
            wheel(instance, x + width / 2, y + height / 2, 5);
        }
        // What the window's tree holds to follow, also where the sweep never saw it shown.
        if (root != nullptr && rendererOf(root) != nullptr) {
            std::vector<std::string> held;
            collectPlacedToFollow(root, held);
            for (const std::string& name : held)
                EXPECT_NE(std::find(visited.begin(), visited.end(), name), visited.end())
                    << name << " is in the window but was never reached";
        }
        report.push_back(std::string(window.what) + ": " + std::to_string(found) + " controls found, " +
                         std::to_string(toFollow) + " to follow, " + std::to_string(followed.size()) + " followed");
        // A window that shows no control at all (the release notes: text) has nothing to
        // follow; one that shows controls and follows none has gone unswept.
        if (found > 0) {
            EXPECT_GT(followed.size(), 0u) << "nothing followed";
        }
        EXPECT_EQ(followed.size(), toFollow) << "controls to follow that were not followed";
        for (const std::string& line : followed)
            report.push_back("    " + line);
        instance.dispatch(effEditClose);
        XSync(display, False);
        EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    }
    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
}

} // namespace
