#pragma once

// A user at the hosted editor on the test display: the pointer moved and pressed, and keys
// typed, through XTest at the places the editor's views are drawn on the screen, the host's
// idle calls serving the editor meanwhile; what a field being edited holds, and the keyboard
// opened for it, read back from the editor's tree.

#include "X11InProcessFixture.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRenderer.h"

namespace pwtest {

/// Where a view lies on the screen, in whole pixels.
struct ScreenRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

/// object when it is a text view, else the first text view named "readout" below it (depth
/// first); null for none.
inline brv::CTextView* fieldAt(brv::CObject* object, bool named = false)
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

template <typename Base>
class X11EditorUser : public X11InProcessFixture<Base>
{
protected:
    using Fixture = X11InProcessFixture<Base>;

    void SetUp() override
    {
        Fixture::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        display = this->x11.display;
        ASSERT_TRUE(pwtest::hasXTest(display));
        parkPointer();
    }
    void TearDown() override
    {
        if (display != nullptr) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            parkPointer();
        }
        Fixture::TearDown();
    }

    /// The pointer away from every window of the editor's.
    void parkPointer()
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), 1000, 700, CurrentTime);
        XSync(display, False);
    }

    void idleFor(Instance& instance, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        this->x11.idleUntil(instance, [&] { return std::chrono::steady_clock::now() >= end; });
    }
    /// Idle calls until done() or ms have passed; whether done() came.
    template <typename Done>
    bool idleWithin(Instance& instance, int ms, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        return this->x11.idleUntil(instance, [&] { return done() || std::chrono::steady_clock::now() >= end; }) &&
               done();
    }

    /// The main window's root view of the instance's open editor; null without one.
    static brv::CObject* mainRoot(Instance& instance)
    {
        auto* adapter = dynamic_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(instance.effect));
        brv::CAudioWrapperVSTEditor* editor = adapter != nullptr ? adapter->editorObject() : nullptr;
        auto* renderer = editor != nullptr ? dynamic_cast<brv::CWindowRenderer*>(editor->renderer) : nullptr;
        return renderer != nullptr ? renderer->parent : nullptr;
    }

    /// The window renderer named by view's own "window" attribute: the window of a root view.
    static brv::CWindowRenderer* rendererOf(brv::CObject* root)
    {
        auto* renderer = dynamic_cast<brv::CWindowRenderer*>(root->findObject(root->getAttrString(brv::CString("window"))));
        return renderer != nullptr && renderer->window != brv::kNoPlatformWindow ? renderer : nullptr;
    }
    /// The renderer of the popup view opened, while it is shown; null otherwise.
    static brv::CWindowRenderer* popupOf(brv::CObject* view)
    {
        auto* opener = dynamic_cast<brv::CView*>(view);
        if (opener == nullptr || opener->popupName.isEmpty())
            return nullptr;
        auto* renderer = dynamic_cast<brv::CWindowRenderer*>(opener->findObject(opener->popupName));
        return renderer != nullptr && renderer->window != brv::kNoPlatformWindow ? renderer : nullptr;
    }

    /// The top left of renderer's window on the screen.
    void windowOrigin(brv::CWindowRenderer* renderer, int& x, int& y)
    {
        Window child = 0;
        XTranslateCoordinates(display, static_cast<Window>(renderer->window), DefaultRootWindow(display), 0, 0, &x,
                              &y, &child);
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
        windowOrigin(renderer, originX, originY);
        const brv::CRealRect total = role->totalRect();
        rect.x = originX + static_cast<int>(std::lround(total.x));
        rect.y = originY + static_cast<int>(std::lround(total.y));
        rect.width = static_cast<int>(std::lround(total.width));
        rect.height = static_cast<int>(std::lround(total.height));
        return rect;
    }

    /// A click of button (1 left, 3 right) in the middle of rect, a user's pace apart, the
    /// editor served meanwhile. With a click-to-focus manager standing by, the press also
    /// gives the X focus to the top-level window pressed and makes it the active one, as such
    /// managers do, unless the window's WM_HINTS say it takes no input.
    void clickOn(Instance& instance, const ScreenRect& rect, Window topLevel = 0, unsigned button = 1)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), rect.x + rect.width / 2, rect.y + rect.height / 2,
                             CurrentTime);
        XSync(display, False);
        idleFor(instance, 40);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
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
        XTestFakeButtonEvent(display, button, False, CurrentTime);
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
    /// What a field being edited shows in its first row; empty when it is not being edited.
    static std::string editText(brv::CTextView* field, int32_t row = 0)
    {
        brv::CTextView* editor = editorOf(field);
        return editor != nullptr && row < editor->wrapper->paragraphCount()
                   ? str(editor->wrapper->getParagraph(row)->text)
                   : std::string();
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

    /// The text a field shows in row when it is not being edited.
    static std::string shownText(brv::CTextView* field, int32_t row = 0)
    {
        return row < field->wrapper->paragraphCount() ? str(field->wrapper->getParagraph(row)->text) : std::string();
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

    /// The host index of the parameter hosts name name.
    static int32_t indexOf(Instance& instance, const std::string& name)
    {
        for (int32_t i = 0; i < instance.effect->numParams; ++i)
            if (instance.text(brv::vst::effGetParamName, i) == name)
                return i;
        return -1;
    }

    Display* display = nullptr;
};

} // namespace pwtest
