// The on-screen keyboard of the hosted editor, followed to its end on the virtual display: the
// editor opened as a host opens it, a field opened by a click at its place on the screen, the
// keyboard's keys clicked at theirs through XTest, and what the field holds and what the host
// hears read back. The library's code is linked in so that the test finds the field, the
// keyboard and their rectangles in the editor's tree. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "HeadlessEditorFixture.h"
#include "X11InProcessFixture.h"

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

/// Where a view lies on the screen, in whole pixels.
struct ScreenRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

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

/// object when it is a text view, else the first text view named "readout" below it (depth
/// first); null for none.
brv::CTextView* fieldAt(brv::CObject* object, bool named = false)
{
    if (object == nullptr)
        return nullptr;
    auto* view = dynamic_cast<brv::CTextView*>(object);
    if (view != nullptr && (!named || str(view->fullName).ends_with(".readout")))
        return view;
    for (brv::CObject* child : object->children)
        if (brv::CTextView* found = fieldAt(child, true))
            return found;
    return nullptr;
}

class X11OnScreenKeyboard : public X11InProcessFixture<testing::Test>
{
protected:
    void SetUp() override
    {
        X11InProcessFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startScale = brv::g_uiScale;
        display = x11.display;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor));
        parkPointer();
    }
    void TearDown() override
    {
        if (display != nullptr) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            parkPointer();
            setScale("1.0");
            brv::g_uiScale = startScale;
        }
        X11InProcessFixture::TearDown();
    }

    void parkPointer()
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), 1000, 700, CurrentTime);
        XSync(display, False);
    }

    /// The scale the next editor opens at, stored and read as start-up reads it.
    static void setScale(const char* scale)
    {
        ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "ui-scale", scale)) << scale;
        brv::readUiScale(&brv::g_uiScale);
    }

    void idleFor(Instance& instance, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        x11.idleUntil(instance, [&] { return std::chrono::steady_clock::now() >= end; });
    }

    /// The main window's root view of the instance's open editor; null without one.
    static brv::CObject* mainRoot(Instance& instance)
    {
        auto* adapter = dynamic_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(instance.effect));
        brv::CAudioWrapperVSTEditor* editor = adapter != nullptr ? adapter->editorObject() : nullptr;
        auto* renderer = editor != nullptr ? dynamic_cast<brv::CWindowRenderer*>(editor->renderer) : nullptr;
        return renderer != nullptr ? renderer->parent : nullptr;
    }

    /// The screen rectangle of view, which lies in the window of renderer.
    ScreenRect screenRectOf(brv::CObject* view, brv::CWindowRenderer* renderer)
    {
        ScreenRect rect;
        auto* role = dynamic_cast<brv::CViewRole*>(view);
        if (role == nullptr || renderer == nullptr || renderer->window == brv::kNoPlatformWindow) {
            ADD_FAILURE() << "no view or no window";
            return rect;
        }
        int originX = 0, originY = 0;
        Window child = 0;
        XTranslateCoordinates(display, static_cast<Window>(renderer->window), DefaultRootWindow(display), 0, 0,
                              &originX, &originY, &child);
        const brv::CRealRect total = role->totalRect();
        rect.x = originX + static_cast<int>(std::lround(total.x));
        rect.y = originY + static_cast<int>(std::lround(total.y));
        rect.width = static_cast<int>(std::lround(total.width));
        rect.height = static_cast<int>(std::lround(total.height));
        return rect;
    }

    /// A left click in the middle of rect, a user's pace apart, the editor served meanwhile.
    /// With a click-to-focus manager standing by, the press also gives the X focus to the
    /// top-level window pressed and makes it the active one, as such managers do, unless the
    /// window's WM_HINTS say it takes no input.
    void clickOn(Instance& instance, const ScreenRect& rect, Window topLevel = 0)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), rect.x + rect.width / 2, rect.y + rect.height / 2,
                             CurrentTime);
        XSync(display, False);
        idleFor(instance, 40);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        if (topLevel != 0 && takesInput(topLevel)) {
            XSetInputFocus(display, topLevel, RevertToParent, CurrentTime);
            const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            long value = static_cast<long>(topLevel);
            XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&value), 1);
            XSync(display, False);
        }
        idleFor(instance, 40);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        idleFor(instance, 60);
    }

    /// Whether a window manager would give window the focus on a click: its WM_HINTS input
    /// field, true when it has none (ICCCM).
    bool takesInput(Window window)
    {
        XWMHints* hints = XGetWMHints(display, window);
        if (hints == nullptr)
            return true;
        const bool input = (hints->flags & InputHint) == 0 || hints->input != False;
        XFree(hints);
        return input;
    }

    /// The pixels of rect as the screen shows them, row by row, 0xRRGGBB; empty when they
    /// cannot be read.
    std::vector<uint32_t> screenPixels(const ScreenRect& rect)
    {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                                  static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), AllPlanes,
                                  ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    /// The pixels of rect once the pointer has left the editor and every fade has ended.
    std::vector<uint32_t> settledPixels(Instance& instance, const ScreenRect& rect)
    {
        parkPointer();
        idleFor(instance, 500);
        return screenPixels(rect);
    }

    /// Types one key of the real keyboard through the server.
    void typeKey(Instance& instance, KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        idleFor(instance, 60);
    }

    /// The view that edits field: the read-out of its edit box, or the field itself while it
    /// holds the key focus (a field that is no read-only view edits in place); null when
    /// the field is not being edited.
    static brv::CTextView* editorOf(brv::CTextView* field)
    {
        if (field == nullptr)
            return nullptr;
        if (field->editBoxName.isEmpty())
            return field->hasFocus ? field : nullptr;
        brv::CString path = field->editBoxName;
        path.append(".readout");
        return dynamic_cast<brv::CTextView*>(field->findObject(path));
    }
    /// What a field being edited shows; empty when it is not being edited.
    static std::string editText(brv::CTextView* field)
    {
        brv::CTextView* editor = editorOf(field);
        return editor != nullptr ? str(editor->wrapper->getParagraph(0)->text) : std::string();
    }
    /// The renderer of the keyboard opened for editing field; null when none is open.
    static brv::CWindowRenderer* keyboardOf(brv::CTextView* field)
    {
        brv::CTextView* editor = editorOf(field);
        if (editor == nullptr || editor->popupName.isEmpty())
            return nullptr;
        auto* renderer = dynamic_cast<brv::CWindowRenderer*>(editor->findObject(editor->popupName));
        return renderer != nullptr && renderer->window != brv::kNoPlatformWindow ? renderer : nullptr;
    }

    /// The text a field shows when it is not being edited.
    static std::string shownText(brv::CTextView* field) { return str(field->wrapper->getParagraph(0)->text); }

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

    /// The screen rectangle of the keyboard's key at path (below the keyboard's root view).
    ScreenRect keyRect(brv::CWindowRenderer* keyboard, const std::string& path)
    {
        brv::CObject* key = keyboard->parent->findObject(brv::CString(path.c_str()));
        if (key == nullptr) {
            ADD_FAILURE() << "no key " << path;
            return ScreenRect{};
        }
        return screenRectOf(key, keyboard);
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

    /// The host index of the parameter hosts name name.
    static int32_t indexOf(Instance& instance, const std::string& name)
    {
        for (int32_t i = 0; i < instance.effect->numParams; ++i)
            if (instance.text(effGetParamName, i) == name)
                return i;
        return -1;
    }

    Display* display = nullptr;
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
        EXPECT_EQ(counted, 44);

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
