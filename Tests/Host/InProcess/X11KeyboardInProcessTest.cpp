// The on-screen keyboard of the hosted editor, followed to its end on the virtual display: the
// editor opened as a host opens it, a field opened by a click at its place on the screen, the
// keyboard's keys clicked at theirs through XTest, and what the field holds and what the host
// hears read back. The library's code is linked in so that the test finds the field, the
// keyboard and their rectangles in the editor's tree. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "HeadlessEditorFixture.h"
#include "X11EditorUser.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/App/CLocalData.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CViewRole.h"

using namespace pwtest;
using namespace brv::vst;

namespace {

/// One field of the editor that opens the keyboard, as a test case finds it.
struct Field
{
    const char* name;       // for the test's messages
    const char* parameter;  // the host's name of the parameter it edits; empty for none
    // The buttons clicked first, each opening a window, each below the root view of the
    // window the one before opened (the first: the main window's).
    std::vector<const char*> openers;
    // The field below the root view of the last window; a view that is no text view
    // stands for the first read-out inside it.
    const char* path;
};

/// A field opened for editing: the host's index of its parameter (-1 for none) and the
/// parameter's value before, the field (null when it did not open), and where the field
/// lies on the screen with the pixels it showed there before the click that opened it.
struct Opened
{
    int32_t index = -1;
    float before = 0.0f;
    brv::CTextView* field = nullptr;
    ScreenRect rect;
    std::vector<uint32_t> shown;
};

const Field kTransientGain{"the Transient gain read-out", "1TrGain", {}, ".knobs.row1.transgain.knob-base.readout"};
const Field kInstanceName{"the instance name", "", {}, ".title-strip.instance-name"};
const Field kChannelLabel{"the first channel label", "", {".title-strip.routing", ".buttons.chanlabels"}, ".list"};

class X11OnScreenKeyboard : public X11EditorUser<testing::Test>
{
protected:
    void SetUp() override
    {
        X11EditorUser::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startScale = brv::g_uiScale;
    }
    void TearDown() override
    {
        if (display != nullptr) {
            setScale("1.0");
            brv::g_uiScale = startScale;
        }
        X11EditorUser::TearDown();
    }

    /// The scale the next editor opens at, stored and read as start-up reads it.
    static void setScale(const char* scale)
    {
        ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "ui-scale", scale)) << scale;
        brv::readUiScale(&brv::g_uiScale);
    }

    /// Opens the editor of instance in the host's window, then field by a click at its
    /// place; its field null (with a failure) when it or its keyboard does not open.
    Opened openField(Instance& instance, const Field& field)
    {
        Opened opened;
        if (field.parameter[0] != '\0') {
            opened.index = indexOf(instance, field.parameter);
            if (opened.index < 0) {
                ADD_FAILURE() << "no parameter " << field.parameter;
                return opened;
            }
            opened.before = instance.getParameter(opened.index);
        }
        if (instance.dispatch(effEditOpen, 0, 0, windowHandle(x11.hostWindow)) != 1) {
            ADD_FAILURE() << "the editor does not open";
            return opened;
        }
        idleFor(instance, 150);
        brv::CObject* root = mainRoot(instance);
        if (root == nullptr) {
            ADD_FAILURE() << "no main window";
            return opened;
        }
        auto* window = dynamic_cast<brv::CWindowRenderer*>(root->findObject(root->getAttrString(brv::CString("window"))));
        for (const char* path : field.openers) {
            auto* opener = dynamic_cast<brv::CView*>(root->findObject(brv::CString(path)));
            if (opener == nullptr) {
                ADD_FAILURE() << "no button " << path;
                return opened;
            }
            clickOn(instance, screenRectOf(opener, window));
            auto popup = [&] {
                auto* renderer = dynamic_cast<brv::CWindowRenderer*>(opener->findObject(opener->popupName));
                return renderer != nullptr && renderer->window != brv::kNoPlatformWindow ? renderer : nullptr;
            };
            x11.idleUntil(instance, [&] { return popup() != nullptr; });
            idleFor(instance, 150);
            if (popup() == nullptr) {
                ADD_FAILURE() << path << " opens no window";
                return opened;
            }
            window = popup();
            root = window->parent;
        }
        brv::CTextView* view = fieldAt(root->findObject(brv::CString(field.path)));
        if (view == nullptr) {
            ADD_FAILURE() << "no " << field.name;
            return opened;
        }
        opened.rect = screenRectOf(view, window);
        opened.shown = screenPixels(opened.rect);
        EXPECT_FALSE(opened.shown.empty()) << "the screen's pixels at " << field.name;
        clickOn(instance, opened.rect);
        x11.idleUntil(instance, [&] { return keyboardOf(view) != nullptr; });
        idleFor(instance, 150);
        if (keyboardOf(view) == nullptr) {
            ADD_FAILURE() << "a click on " << field.name << " opens no edit box with its keyboard";
            return opened;
        }
        opened.field = view;
        return opened;
    }

    /// Clicks the keys at paths one after the other; after each the field still edits, its
    /// keyboard still stands, and the field shows the text of typed (one entry a key).
    void clickKeys(Instance& instance, brv::CTextView* field, const std::vector<std::string>& paths,
                   const std::vector<std::string>& typed, bool manager = false)
    {
        ASSERT_EQ(paths.size(), typed.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            brv::CWindowRenderer* keyboard = keyboardOf(field);
            ASSERT_NE(keyboard, nullptr) << "the keyboard closed";
            const Window topLevel = manager ? static_cast<Window>(keyboard->window) : 0;
            clickOn(instance, keyRect(keyboard, paths[i]), topLevel);
            x11.idleUntil(instance, [&] { return editText(field) == typed[i]; });
            EXPECT_EQ(editText(field), typed[i]);
            ASSERT_NE(keyboardOf(field), nullptr) << "the key closed the keyboard";
        }
    }

    /// Ends the edit with the keyboard's OK or Cancel key; waits for the edit to end.
    void finish(Instance& instance, brv::CTextView* field, const char* key, bool manager = false)
    {
        brv::CWindowRenderer* keyboard = keyboardOf(field);
        ASSERT_NE(keyboard, nullptr) << "the keyboard closed before " << key;
        clickOn(instance, keyRect(keyboard, std::string(".keys.row5.") + key),
                manager ? static_cast<Window>(keyboard->window) : 0);
        EXPECT_TRUE(x11.idleUntil(instance, [&] { return editorOf(field) == nullptr; })) << key << " ends no edit";
        idleFor(instance, 100);
        EXPECT_EQ(keyboardOf(field), nullptr);
    }

    double startScale = 1.0;
};

// At each scale the settings offer, a click on the Transient gain read-out opens its edit box
// and the keyboard; clicks on the keys "1", "2", "." and "5" type "12.5" into the box, the box
// and the keyboard standing; OK closes both and the host hears one edit to 12.5 dB: begin,
// automates on the gain's index, end. Every key of the keyboard lies whole in its window.
TEST_F(X11OnScreenKeyboard, KeysClickedTypeIntoTheReadOutAndOkCommitsAtEachScale)
{
    for (const char* scale : {"0.8", "1.0", "1.25"}) {
        SCOPED_TRACE(scale);
        ASSERT_NO_FATAL_FAILURE(setScale(scale));
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        const auto [index, before, field, rect, shown] = openField(instance, kTransientGain);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(editText(field), "0.0");

        brv::CWindowRenderer* keyboard = keyboardOf(field);
        int32_t left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(brv::windowBounds(keyboard->window, left, top, width, height));
        brv::CObject* keys = keyboard->parent->findObject(brv::CString(".keys"));
        ASSERT_NE(keys, nullptr);
        int counted = 0;
        for (brv::CObject* row : keys->children)
            for (brv::CObject* key : row->children) {
                auto* role = dynamic_cast<brv::CViewRole*>(key);
                if (role == nullptr)
                    continue;
                ++counted;
                const brv::CRealRect r = role->totalRect();
                EXPECT_GE(r.x, 0.0) << str(key->fullName);
                EXPECT_LE(r.x + r.width, static_cast<double>(width)) << str(key->fullName) << " runs past the right edge";
                EXPECT_LE(r.y + r.height, static_cast<double>(height)) << str(key->fullName);
            }
        EXPECT_EQ(counted, 45);

        fakeHost.recordEdits = true;
        clickKeys(instance, field, {".keys.row1.k1", ".keys.row1.k2", ".keys.row4.dot", ".keys.row1.k5"},
                  {"1", "12", "12.", "12.5"});
        EXPECT_TRUE(fakeHost.takeEdits().empty()) << "the host hears of the value before OK";
        fakeHost.recordEdits = true;
        finish(instance, field, "ok");
        fakeHost.recordEdits = false;
        const std::vector<FakeHostState::Edit> edits = fakeHost.takeEdits();
        const float last = expectOneRisingEdit(edits, index, before);
        EXPECT_EQ(instance.getParameter(index), last);
        EXPECT_EQ(instance.text(effGetParamDisplay, index), "12.5");
        EXPECT_EQ(shownText(field), "12.5");
        EXPECT_NE(settledPixels(instance, rect), shown) << "the read-out still shows the old value";
        instance.dispatch(effEditClose);
        EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    }
}

// Cancel on the keyboard leaves the value as it was, whether the field was typed into with
// the keyboard's keys, with Backspace, or with the real keyboard: the box and the keyboard
// close, the field shows its old text and the host hears nothing. The instance name and a
// channel label (in a window of its own, opened by clicks from the routing window) the same.
TEST_F(X11OnScreenKeyboard, CancelLeavesTheValueAndTheHostHearsNothing)
{
    struct Case
    {
        const Field* field;
        std::vector<std::string> keys;      // keyboard keys clicked, after what is typed
        std::vector<std::string> typedKeys; // the field's text after each
        KeySym real;                        // a real key typed first (0: none)
        std::string afterReal;
    };
    const std::vector<Case> cases = {
        {&kTransientGain, {".keys.row1.k7", ".keys.row1.bkspace", ".keys.row1.k3"}, {"7", "", "3"}, 0, ""},
        {&kTransientGain, {}, {}, XK_5, "5"},
        {&kInstanceName, {".keys.row2.q", ".keys.row2.w"}, {"q", "qw"}, 0, ""},
        {&kChannelLabel, {".keys.row3.k", ".keys.row1.k2"}, {"k", "k2"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field->name);
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        const auto [index, before, field, rect, shown] = openField(instance, *c.field);
        ASSERT_NE(field, nullptr);
        const std::string old = shownText(field);
        fakeHost.recordEdits = true;
        if (c.real != 0) {
            typeKey(instance, c.real);
            x11.idleUntil(instance, [&] { return editText(field) == c.afterReal; });
            EXPECT_EQ(editText(field), c.afterReal);
        }
        clickKeys(instance, field, c.keys, c.typedKeys);
        finish(instance, field, "cancel");
        fakeHost.recordEdits = false;
        EXPECT_TRUE(fakeHost.takeEdits().empty()) << "Cancel reached the host";
        if (index >= 0) {
            EXPECT_EQ(instance.getParameter(index), before);
        }
        EXPECT_EQ(shownText(field), old);
        EXPECT_EQ(settledPixels(instance, rect), shown) << "the field looks other than before the edit";
        instance.dispatch(effEditClose);
        EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    }
}

// The keyboard's space key types a blank: "a", the space key and "b" make the instance name
// "a b", OK takes it, and the state the host keeps holds it: an instance the host gives that
// state shows "a b" as its name.
TEST_F(X11OnScreenKeyboard, TheSpaceKeyTypesABlankThatReachesTheHostWithTheName)
{
    std::vector<char> state;
    {
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        const auto [index, before, field, rect, shown] = openField(instance, kInstanceName);
        ASSERT_NE(field, nullptr);
        clickKeys(instance, field, {".keys.row3.a", ".keys.row5.space", ".keys.row4.b"}, {"a", "a ", "a b"});
        finish(instance, field, "ok");
        EXPECT_EQ(shownText(field), "a b");
        void* data = nullptr;
        const intptr_t size = instance.dispatch(effGetChunk, 0, 0, &data);
        ASSERT_GT(size, 0);
        ASSERT_NE(data, nullptr);
        state.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        instance.dispatch(effEditClose);
        EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    }
    Instance restored(library);
    ASSERT_NE(restored.effect, nullptr);
    ASSERT_EQ(restored.dispatch(effSetChunk, 0, static_cast<intptr_t>(state.size()), state.data()), 1);
    ASSERT_EQ(restored.dispatch(effEditOpen, 0, 0, windowHandle(x11.hostWindow)), 1);
    idleFor(restored, 150);
    brv::CObject* root = mainRoot(restored);
    ASSERT_NE(root, nullptr);
    brv::CTextView* name = fieldAt(root->findObject(brv::CString(kInstanceName.path)));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(shownText(name), "a b") << "the name the host's state holds";
    restored.dispatch(effEditClose);
}

// In a window of its own (the channel labels, opened from the routing window), the keys
// type into the first label and OK makes it the label.
TEST_F(X11OnScreenKeyboard, AChannelLabelTypedOnTheKeyboardIsTheLabelAfterOk)
{
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    const auto [index, before, field, rect, shown] = openField(instance, kChannelLabel);
    ASSERT_NE(field, nullptr);
    clickKeys(instance, field, {".keys.row3.k", ".keys.row2.i", ".keys.row4.c", ".keys.row3.k"},
              {"k", "ki", "kic", "kick"});
    finish(instance, field, "ok");
    EXPECT_EQ(shownText(field), "kick");
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// Under a click-to-focus window manager: the keyboard's window asks for no input focus
// (WM_HINTS input False), so a click on a key leaves the X focus where it was; keys still
// type, OK still commits, and no request of the editor's fails into the host's error handler
// when the keyboard's window goes while the manager names it active.
TEST_F(X11OnScreenKeyboard, UnderAClickToFocusManagerTheKeyboardTakesNoFocusAndKeysStillType)
{
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    const auto [index, before, field, rect, shown] = openField(instance, kTransientGain);
    ASSERT_NE(field, nullptr);
    brv::CWindowRenderer* keyboard = keyboardOf(field);
    XWMHints* hints = XGetWMHints(display, static_cast<Window>(keyboard->window));
    ASSERT_NE(hints, nullptr) << "the keyboard's window has no WM_HINTS";
    EXPECT_NE(hints->flags & InputHint, 0);
    EXPECT_EQ(hints->input, False) << "a manager gives the keyboard's window the focus on a click";
    XFree(hints);

    Window focusBefore = 0;
    int revert = 0;
    XGetInputFocus(display, &focusBefore, &revert);
    fakeHost.recordEdits = true;
    clickKeys(instance, field, {".keys.row1.k4", ".keys.row1.k0"}, {"4", "40"}, true);
    Window focusAfter = 0;
    XGetInputFocus(display, &focusAfter, &revert);
    EXPECT_EQ(focusAfter, focusBefore) << "a key took the X focus";
    // A real key still reaches the field after the keyboard's keys.
    typeKey(instance, XK_BackSpace);
    x11.idleUntil(instance, [&] { return editText(field) == "4"; });
    EXPECT_EQ(editText(field), "4");
    finish(instance, field, "ok", true);
    fakeHost.recordEdits = false;
    expectOneRisingEdit(fakeHost.takeEdits(), index, before);
    EXPECT_EQ(instance.text(effGetParamDisplay, index), "4.0");
    instance.dispatch(effEditClose);
    XSync(display, False);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

} // namespace
