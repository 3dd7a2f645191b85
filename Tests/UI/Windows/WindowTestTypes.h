#pragma once

// Views and window renderers for the window host's tests, until the view and renderer
// classes exist: objects that carry the window host's roles and record what they receive.

#include <map>
#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Core/Support/EventTestTypes.h"
#include "Core/Support/TreeTestSupport.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRole.h"
#include "UI/Windows/CWindowSharedData.h"

namespace windowtest {

/// The events every test object received, in order, as "<full name>:<event>".
std::vector<std::string>& received();

/// A window event a test renderer ran: its full name, the event and its integer attributes.
struct WindowEventRecord
{
    std::string object;
    std::string event;
    std::map<std::string, int32_t> ints;
};
/// The window events (from "activate-window" to "key-release") the test renderers ran.
std::vector<WindowEventRecord>& windowEvents();

/// Type "test:view": a view whose parent view is its parent when that is a test view; its
/// root view is the nearest ancestor (or itself) with "is-root-view"; disabled when it or a
/// parent view has "is-disabled"; focusable with "is-focusable"; its hint is "hint". Its
/// events are recorded; "pre-close-window" answers as "close-answer" says: "confirm" (the
/// default), "deny", "fail" (a failing handler) or "later" (no answer yet). A handler named
/// by "fail-on" fails after recording.
class CTestView : public brv::CObject, public brv::CViewRole
{
public:
    CObject* parentViewObject() override;
    CObject* rootViewObject() override;
    bool isDisabled() override;
    bool isFocusable() override;
    const brv::CString& hintText() override;
    uint64_t ownerWindow() override;
    bool showErrorPopup(brv::CErrorChain* error, const brv::CString& text, bool allowCopy) override;

    /// Answers request queueId of the closer closerName.
    brv::CErrorChain* answer(const char* event, int32_t queueId, const brv::CString& closerName);

    std::vector<std::string> errorPopups;   // first line of each error shown

    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
};

/// Type "test:renderer": a window renderer whose handle is its integer "handle" (and its
/// top-level window "top", else the handle); its origin "x", "y", its size "width",
/// "height", its inner borders "border" on every side, its place in the window order "z"
/// (higher lies above); its view at any point is the view named by "view-at" (a path from
/// the renderer; "hint-view-at" with forHint), else its root view. Records its events
/// ("perform-close-window", "popup-changed") and counts position refreshes.
class CTestRenderer : public brv::CObject, public brv::CWindowRole
{
public:
    uint64_t windowHandle() override;
    uint64_t topWindowHandle() override;
    brv::CErrorChain* updateActualPosition() override;
    void windowOrigin(double& x, double& y) override;
    void contentSize(double& width, double& height) override;
    void innerBorders(float& left, float& top, float& right, float& bottom) override;
    bool isBelow(brv::CWindowRole* other) override;
    brv::CObject* viewAt(double x, double y, bool forHint) override;
    /// Its root view's "is-helper-window".
    bool isHelperWindow() override;
    /// The nearest ancestor's child "window-shared-data".
    brv::CWindowSharedData* windowSharedData() override;
    /// None: each paint gets an attribute set of its own.
    brv::CAttrMap* takePaintAttributes() override { return nullptr; }
    void givePaintAttributes() override {}

    int positionUpdates = 0;

    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
};

/// Registers the test types and the window host's own ("ui:window-shared-data",
/// "ui:window-closer", "ui:window-opener"), once per process.
void registerWindowTypes();

/// An editor tree: EventTree's root > "ui" > "window-shared-data" with its closer and opener.
class EditorTree
{
public:
    EditorTree();

    /// The process's shared root while the editor lives (objects are writable only with
    /// one), holding the run-time templates "core:timer" (the opener's timer) and
    /// "test:popup" (a test view).
    struct SharedRoot
    {
        SharedRoot();
        ~SharedRoot();
        brv::CObject* object = nullptr;
    };
    SharedRoot sharedRoot;
    treetest::SharedRootScope sharedScope{sharedRoot.object};

    /// A window: root view name under parent (default "ui") with its "window-renderer"
    /// (handle), registered with the shared data. modal sets "is-modal-window".
    brv::CObject* window(const char* name, uint64_t handle, bool modal = false, brv::CObject* parent = nullptr);
    /// A view named name under parent.
    CTestView* view(const char* name, brv::CObject* parent);
    /// The renderer of a window made by window().
    brv::CObject* rendererOf(brv::CObject* rootView);

    eventtest::EventTree tree;
    brv::CWindowSharedData* shared = nullptr;
};

} // namespace windowtest
