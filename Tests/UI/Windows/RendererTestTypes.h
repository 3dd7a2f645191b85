#pragma once

// Views and windows for the renderer's tests: a view that paints a flat colour and records
// what it receives, and a tree with the editor's shared objects in which test windows open
// on the headless window system.

#include <map>
#include <string>
#include <vector>

#include "Other/Graphics/CSectorView.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "WindowTestTypes.h"

namespace renderertest {

/// A view event a test view received: the view's full name, the event, "x" and "y" (reals)
/// and its integer attributes.
struct ViewEvent
{
    std::string view;
    std::string event;
    double x = 0.0;
    double y = 0.0;
    std::map<std::string, int32_t> ints;
};
/// Every view event of the test views, in order.
std::vector<ViewEvent>& viewEvents();
/// The names of the events in viewEvents(), as "<last name part>:<event>".
std::vector<std::string> eventNames();

/// Type "test:drawn-view": a view whose draw fills its clip rectangle (as far as the tile's
/// clip lets it) with "fill" (0xRRGGBB), or red in the colour state "hot", and counts its
/// draws; checkDrawInFrame answers drawToday.
class CDrawnView : public brv::CView
{
public:
    void draw() override;
    bool checkDrawInFrame(uint32_t frame) override;
    /// Fails with "layout failed" while "fail-layout" is true, as a layout engine would.
    [[nodiscard]] brv::CErrorChain* performLayout() override;

    int32_t draws = 0;
    int32_t drawTests = 0;
    bool drawToday = true;
    brv::CPixelRect lastClip;
    brv::CLinearBitmap* lastTarget = nullptr;

    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
};

/// Type "test:text-view": a text view whose pointer and key events are recorded.
class CRecordingTextView : public brv::CTextView
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
};

/// Registers the window host's, the views' and the test types, and the "UIWindow" class
/// ("Test UIWindow") and a host window class ("Test Host"); once per process.
void registerRendererTypes();

/// What a test window is.
struct WindowShape
{
    const char* name = "main";
    double width = 256.0;
    double height = 128.0;
    bool main = true;
    bool popup = false;
    int32_t x = 0;
    int32_t y = 0;
    const char* alignment = "bottom";
    const char* opener = "";            // full name of the opening view
    double autoClickTimeout = -1.0;
    brv::CObject* parent = nullptr;     // the object the root view hangs under (default "ui")
    const char* extra = "";             // more root-view attributes, "name=value;..."
};

/// The editor's tree (windowtest::EditorTree) with "ui.global-settings" and a dynamic palette
/// "ui.palette", in which test windows open.
class RendererTree
{
public:
    RendererTree();
    ~RendererTree();

    /// A window: its root view (a CDrawnView, filled black) with its renderer and timers,
    /// opened by "content-ready". Failures are test failures.
    brv::CWindowRenderer* open(const WindowShape& shape);
    /// The window of open(shape) before its "content-ready": initialised with its timers,
    /// no system window yet.
    brv::CWindowRenderer* build(const WindowShape& shape);
    /// A popup window name opened from the view opener (its root view hangs under it), with
    /// the root-view attributes of extra.
    brv::CWindowRenderer* openPopup(brv::CObject* opener, const char* name, const char* extra = "");
    /// A view of type tag named name under parent, with its rectangle (window pixels) and
    /// fill; the attributes of extra ("name=value;...") are set before its init.
    brv::CView* view(const char* name, brv::CObject* parent, brv::CRealRect rect, int32_t fill,
                     const char* extra = "", const char* tag = "test:drawn-view");
    /// A headless window standing for the host's editor frame.
    brv::PlatformWindow hostWindow();

    brv::CGlobalSettings* settings = nullptr;
    windowtest::EditorTree editor;
};

/// The pixel of window (a renderer's) at (x, y), 0x00RRGGBB, after the pending paints.
uint32_t pixelOf(brv::CWindowRenderer* renderer, int32_t x, int32_t y);
/// Runs "name" on renderer with the integer attributes given.
brv::CErrorChain* runWith(brv::CObject* target, const char* name, const std::map<std::string, int32_t>& ints);

} // namespace renderertest
