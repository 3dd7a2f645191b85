#pragma once

// The product's editor on an instance the VST adapter made, used through the windows' own
// pointer input as the headless window system reports it: a move, a press and a release at
// a place on screen, never an event run on a view. What the user would see is read back
// from the windows' pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "ProductEditor.h"
#include "Support/TestSupport.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace pointertest {

using namespace brv;
using producteditortest::ProductEditor;

/// A point in a window's pixels.
struct Point
{
    int32_t x = 0;
    int32_t y = 0;
};

/// The editor of a resumed instance; every window it opens is reached and drawn through
/// the headless window system.
class PointerEditor
{
public:
    PointerEditor()
    {
        if (editor.root == nullptr)
            return;
        editor.resume();
        settle();
    }

    CObject* find(const char* path) const
    {
        return editor.root != nullptr ? editor.root->findObject(CString(path)) : nullptr;
    }

    /// Every window renderer of the editor, in tree order.
    std::vector<CWindowRenderer*> windows() const
    {
        std::vector<CWindowRenderer*> found;
        collect(find("ui"), found);
        return found;
    }

    /// Posted work, timers and the audio side's notices run, then frames of every window
    /// until they have drawn and painted what changed.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            for (int turn = 0; turn < 8; ++turn)
                if (windowSystemPump() + pumpRun() == 0)
                    break;
            clienttest::ClientEditor::pump();
            for (CWindowRenderer* window : windows()) {
                CErrorChain* error = window->update();
                EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
            }
            (void)windowSystemPump();
        }
    }

    /// The window view is shown in (through its root view's "window"); null when none.
    static CWindowRenderer* windowOf(CObject* view)
    {
        auto* role = dynamic_cast<CViewRole*>(view);
        CObject* root = role != nullptr ? role->rootViewObject() : nullptr;
        if (root == nullptr)
            return nullptr;
        const CString& name = root->getAttrString(CString("window"));
        return name.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(view->findObject(name));
    }

    /// The centre of the part of view that its window shows, in the window's pixels; false
    /// when nothing of it shows.
    static bool centreOf(CObject* view, Point& at)
    {
        auto* placed = dynamic_cast<CView*>(view);
        if (placed == nullptr || placed->area == nullptr || !placed->area->isVisible)
            return false;
        const CRealRect& clip = placed->area->clipRect;
        if (clip.width < 1.0 || clip.height < 1.0)
            return false;
        at.x = static_cast<int32_t>(clip.x + clip.width / 2.0);
        at.y = static_cast<int32_t>(clip.y + clip.height / 2.0);
        return true;
    }

    /// The record event at (x, y) of window's pixels, handed to the window as the system
    /// hands it; state: the kState bits after it.
    void inject(CWindowRenderer* window, WindowEvent event, Point at, uint32_t state = 0, int32_t button = kButtonLeft)
    {
        ASSERT_NE(window, nullptr);
        int32_t left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(windowBounds(window->window, left, top, width, height)) << pwtest::str(window->fullName);
        injectAtScreen(window, event, left + at.x, top + at.y, state, button);
    }
    void injectAtScreen(CWindowRenderer* window, WindowEvent event, int32_t x, int32_t y, uint32_t state = 0,
                        int32_t button = kButtonLeft)
    {
        WindowRecord record;
        record.event = event;
        record.x = x;
        record.y = y;
        record.button = button;
        record.state = state;
        // Far apart, so that no two presses make a double click.
        clock += 5000;
        record.timeMs = clock;
        ASSERT_TRUE(headlessWindowInject(window->window, record));
    }

    /// The pointer moved onto view's centre and pressed there (modifiers: kState bits);
    /// false when view shows nowhere.
    bool pressAt(CObject* view, uint32_t modifiers = 0, int32_t button = kButtonLeft)
    {
        Point at;
        CWindowRenderer* window = windowOf(view);
        if (window == nullptr || !centreOf(view, at))
            return false;
        const uint32_t held = button == kButtonRight ? kStateRight : kStateLeft;
        inject(window, WindowEvent::PointerMove, at, modifiers);
        inject(window, WindowEvent::ButtonDown, at, modifiers | held, button);
        return true;
    }
    /// A click at view's centre: move, press, release; then the editor settles.
    bool click(CObject* view, uint32_t modifiers = 0)
    {
        Point at;
        CWindowRenderer* window = windowOf(view);
        if (window == nullptr || !centreOf(view, at))
            return false;
        inject(window, WindowEvent::PointerMove, at, modifiers);
        inject(window, WindowEvent::ButtonDown, at, modifiers | kStateLeft);
        inject(window, WindowEvent::ButtonUp, at, modifiers);
        settle();
        return true;
    }

    /// The view that took the press being held (the shared pointer state's), or "".
    std::string pressedView() const
    {
        auto* shared = dynamic_cast<CWindowSharedData*>(find("ui.window-shared-data"));
        return shared != nullptr ? pwtest::str(shared->pressedView) : std::string("<no shared data>");
    }

    /// A pixel of window (0x00RRGGBB) as the window shows it.
    static uint32_t pixel(CWindowRenderer* window, int32_t x, int32_t y)
    {
        return headlessWindowPixel(window->window, x, y);
    }

    ProductEditor editor;
    uint32_t clock = 1000;

private:
    static void collect(CObject* object, std::vector<CWindowRenderer*>& found)
    {
        if (object == nullptr)
            return;
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(object))
            if (renderer->window != kNoPlatformWindow)
                found.push_back(renderer);
        for (CObject* child : object->children)
            collect(child, found);
    }
};

} // namespace pointertest
