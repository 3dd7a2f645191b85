// The "Global Plug-In Settings" window on a real X server: the "Drag Precision:" knob dragged
// by a user through XTest hides the pointer while the drag lasts, puts it back on the knob at
// the release, and the maker's setting holds the new value. Runs only on a display named for
// it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "X11ProductEditorTest.h"

#include <X11/keysym.h>

#include <cmath>
#include <string>

#include "Core/App/CGlobalData.h"
#include "Core/Base/CDataBuffer.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

class X11GlobalSettings : public producttest::X11ProductEditorTest
{
protected:
    /// Releases the pointer on a button as a click ends; the renderer of the window it
    /// opened, served from then on.
    CWindowRenderer* clickOpen(CObject* button)
    {
        auto* view = dynamic_cast<CView*>(button);
        EXPECT_NE(view, nullptr);
        if (view == nullptr)
            return nullptr;
        CAttrMap release;
        CErrorChain* error = view->runEvent(CString("mouse-release"), release);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        auto* opened = view->popupName.isEmpty()
                           ? nullptr
                           : dynamic_cast<CWindowRenderer*>(view->findObject(view->popupName));
        if (opened != nullptr)
            windows.push_back(opened);
        return opened;
    }
};

} // namespace

// The knob pressed and carried 28 pixels right, then again with SHIFT held (the knob follows
// at the finer precision, so the pointer ends right of it): the pointer is hidden from the
// first move to the release, then stands on the knob where the drag left it; the setting
// holds the value the knob shows, in the editor and in the maker's store.
TEST_F(X11GlobalSettings, DraggingTheDragPrecisionKnobHidesThePointerAndLeavesItOnTheKnob)
{
    ASSERT_TRUE(pwtest::storeTextSetting(CGlobalData::instance(), "drag-precision", "0.8"));
    ASSERT_TRUE(pwtest::storeTextSetting(CGlobalData::instance(), "shift-key-precision", "0.5"));
    openEditor();
    ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
    CWindowRenderer* settingsRenderer = clickOpen(editor->find<CView>("ui.main-window.title-strip.settings"));
    ASSERT_NE(settingsRenderer, nullptr);
    serveFor(100);
    CWindowRenderer* globalRenderer =
        clickOpen(settingsRenderer->parent->findObject(CString(".page.credits.button-global-settings")));
    ASSERT_NE(globalRenderer, nullptr);
    auto* surface = dynamic_cast<CControlSurface*>(
        globalRenderer->parent->findObject(CString(".page.settings.drag-precision.slider-row.surface")));
    ASSERT_NE(surface, nullptr);
    CObject* setting = editor->find<CObject>("ui.global-data.drag-precision");
    ASSERT_NE(setting, nullptr);

    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(serveUntil([&] {
        return windowBounds(globalRenderer->window, left, top, width, height) && width > 0 &&
               surface->shownPoints.size() == 1 && surface->plotWidth > 0.0;
    }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, static_cast<Window>(globalRenderer->window), &attributes));
    ASSERT_EQ(attributes.map_state, IsViewable);
    // The knob on the screen, where the window shows it now.
    const auto knobOnScreen = [&](double& x, double& y) {
        ASSERT_TRUE(windowBounds(globalRenderer->window, left, top, width, height));
        x = left + surface->totalRect().x + surface->shownPoints.at(0).x;
        y = top + surface->totalRect().y + surface->shownPoints.at(0).y;
    };
    CWindowSharedData* shared = globalRenderer->windowSharedData();
    ASSERT_NE(shared, nullptr);
    const CInputState& input = shared->inputState;
    const KeyCode shiftKey = XKeysymToKeycode(host, XK_Shift_L);
    ASSERT_NE(shiftKey, 0);

    auto* preferences = editor->find<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(preferences, nullptr);
    ASSERT_LT(preferences->shiftKeyPrecision, 0.9) << "SHIFT makes the drag finer";
    constexpr int kTravel = 28;
    const struct
    {
        bool shift;
        double knobTravel;   // pixels the knob moves for the pointer's kTravel
    } rows[] = {{false, kTravel}, {true, preferences->shiftKeyPrecision * kTravel}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shift ? "with SHIFT" : "plain");
        ASSERT_TRUE(pwtest::storeTextSetting(CGlobalData::instance(), "drag-precision", "0.8"));
        ASSERT_TRUE(serveUntil([&] { return std::fabs(surface->layerAt(0)->pointAt(0).x - 0.8) < 1e-9; }));
        serveFor(50);
        double knobX = 0.0, knobY = 0.0;
        knobOnScreen(knobX, knobY);
        const int startX = static_cast<int>(std::lround(knobX));
        const int startY = static_cast<int>(std::lround(knobY));
        XTestFakeMotionEvent(host, DefaultScreen(host), startX, startY, CurrentTime);
        serveFor(150);
        EXPECT_EQ(input.isCursorVisible, 1);
        if (row.shift)
            XTestFakeKeyEvent(host, shiftKey, True, CurrentTime);
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        ASSERT_TRUE(serveUntil([&] { return surface->dragInfo.active; })) << "the press on the knob starts a drag";

        bool hiddenThroughout = true;
        for (int dx = 4; dx <= kTravel; dx += 4) {
            XTestFakeMotionEvent(host, DefaultScreen(host), startX + dx, startY, CurrentTime);
            serveFor(40);
            hiddenThroughout = hiddenThroughout && input.isCursorVisible == 0;
        }
        EXPECT_TRUE(hiddenThroughout) << "the pointer is hidden while the knob is carried";
        const double expected = 0.8 + row.knobTravel / surface->plotWidth;
        EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, expected, 1e-3);

        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        if (row.shift)
            XTestFakeKeyEvent(host, shiftKey, False, CurrentTime);
        ASSERT_TRUE(serveUntil([&] { return !surface->dragInfo.active && input.isCursorVisible == 1; }))
            << "the release ends the drag and shows the pointer again";
        serveFor(100);

        double newKnobX = 0.0, newKnobY = 0.0;
        knobOnScreen(newKnobX, newKnobY);
        EXPECT_NEAR(newKnobX - knobX, row.knobTravel, 1.0) << "the knob followed the pointer";
        int x = 0, y = 0;
        pointer(x, y);
        EXPECT_NEAR(x, newKnobX, 1.0) << "the pointer stands on the knob";
        EXPECT_NEAR(y, newKnobY, 1.0);

        const std::string shown = pwtest::str(setting->getAttrString(CString("drag-precision")));
        ASSERT_FALSE(shown.empty());
        EXPECT_NEAR(std::stod(shown), expected, 1e-3);
        // The maker's store holds the same text, read again from its file.
        CDataBuffer payload;
        CGlobalData::instance().load(CString("drag-precision"), payload, CApplicationData::tagOf("dstr"), true);
        EXPECT_GT(payload.size(), 0);
        EXPECT_EQ(pwtest::str(CGlobalData::instance().loadString(CString("drag-precision"), CString("none"))), shown);
    }
}
