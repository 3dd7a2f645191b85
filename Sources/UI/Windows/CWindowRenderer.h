#pragma once

#include <cstdint>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CKeptAttrEntries.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Platform/Input.h"
#include "UI/Windows/CWindowRole.h"

namespace brv {

class CApplicationData;
class CDispatchScratch;
class CObjectEventBridge;
class CSectorMap;
class CTimer;
class CViewRole;
class CWindowSharedData;

/// Type "ui:window-renderer": the object behind one editor window (the plug-in's main window
/// inside the host's editor frame, and every popup or helper window). It is the child
/// "window-renderer" of the window's root view; its own children are the window's timers.
///
/// It owns the system window (Platform/WindowSystem.h) and receives the window's events
/// from the window procedure (CWindowProc); once per frame it advances the UI clock, runs
/// the layout, enters the views that asked to be redrawn into the root view's tile grid,
/// redraws the dirty tiles and has the window repaint them; "paint" copies tiles to the
/// window. Pointer events are dispatched to the views of all windows of the instance
/// through the window shared data; keys go to the view holding the instance's key focus.
///
/// Views are reached through CViewRole (a cross-cast), never by their class: the view
/// classes live above this layer. Views, windows and popups that outlive a call are held by
/// full name and found again at each use.
///
/// Ownership: the renderer owns its three references and its system window (destroyed by
/// destroyWindow, when it closes or leaves its parent). It does not own its root view (its
/// parent), its timers (its children) or the tile grid (the root view's).
///
/// Threads: the editor's user-interface thread, which must have an event bridge (init
/// refuses any other). Life: init, initContent, initChilds while the document is built; the
/// root view's "content-ready" opens the window; frames run from the render timer or the
/// host's idle calls; "perform-close-window" or leaving the parent destroys the window.
class CWindowRenderer : public CObject, public CWindowRole
{
public:
    CWindowRenderer() = default;
    ~CWindowRenderer() override;

    // --- CObject slots
    /// Reads the window's flags from the renderer and its root view, binds the references,
    /// registers the window with the shared data and checks the thread's event bridge.
    /// Fails with "Unable to find root view.", "Unable to find sector map." or "Unable to
    /// locate a suitable event bridge.".
    [[nodiscard]] CErrorChain* init() override;
    /// Runs the queued handlers ("x", "y"); the main window then becomes the instance's.
    [[nodiscard]] CErrorChain* initContent() override;
    /// Finds the child timers the window needs (FindError or CastError when missing).
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Unregisters the window (errors logged), destroys the system window, leaves.
    void detachFromParent() override;

    // --- attribute handler of "x" and "y", then the event handlers in table order
    [[nodiscard]] virtual CErrorChain* onPositionAttr(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onActivateWindow();
    [[nodiscard]] virtual CErrorChain* onAutoClickTimer();
    [[nodiscard]] virtual CErrorChain* onChangeKeyFocus(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onCloseApp();
    [[nodiscard]] virtual CErrorChain* onCloseWindow();
    [[nodiscard]] virtual CErrorChain* onConstrainWindow();
    [[nodiscard]] virtual CErrorChain* onContentReady();
    [[nodiscard]] virtual CErrorChain* onDeactivateTimer();
    [[nodiscard]] virtual CErrorChain* onDeactivateWindow();
    [[nodiscard]] virtual CErrorChain* onFocusLost();
    [[nodiscard]] virtual CErrorChain* onKeyPress(CAttrMap& attributes);
    /// After a press, release, wheel turn or key: with "is-setting-notice-shown", tells the settings whose store
    /// failed and that the user has not heard of (CUnsavedSettingNotice), in this window.
    [[nodiscard]] CErrorChain* tellUnsavedSettings();
    [[nodiscard]] virtual CErrorChain* onKeyRelease(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseButton(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseExit();
    [[nodiscard]] virtual CErrorChain* onMouseMove(CAttrMap& attributes);
    /// "mouse-wheel": dispatched as a move carrying the step; when the step leaves another
    /// view under the pointer (content scrolled under it), a plain move at the same point
    /// follows, so that the hover and the hint go to that view.
    [[nodiscard]] virtual CErrorChain* onMouseWheel(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseXButton(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPaint(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPerformCloseWindow();
    [[nodiscard]] virtual CErrorChain* onPopupChanged(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPopupClose();
    [[nodiscard]] virtual CErrorChain* onRenderTimer();
    [[nodiscard]] virtual CErrorChain* onResetAutoClick();
    [[nodiscard]] virtual CErrorChain* onUpdateWindowBounds(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onUpdateWindowOrigin();
    [[nodiscard]] virtual CErrorChain* onWinposStoreTimer();

    // --- CWindowRole
    uint64_t windowHandle() override { return window; }
    uint64_t topWindowHandle() override { return topWindow; }
    /// Reads the window's rectangle: its corner becomes windowPosition and windowOrigin
    /// (both kept when the system cannot say), then "actual-x", "actual-y", "x", "y" are set
    /// as reals, handlers queued.
    [[nodiscard]] CErrorChain* updateActualPosition() override;
    void windowOrigin(double& x, double& y) override;
    void contentSize(double& width, double& height) override;
    void innerBorders(float& left, float& top, float& right, float& bottom) override;
    bool isBelow(CWindowRole* other) override;
    CObject* viewAt(double x, double y, bool forHint) override;
    bool isHelperWindow() override { return helperWindow; }
    CWindowSharedData* windowSharedData() override;
    CAttrMap* takePaintAttributes() override;
    void givePaintAttributes() override { paintAttributesTaken = false; }

    // --- window, frames and host entries
    /// Creates and shows the system window of width × height pixels: the main window inside
    /// the root object's "ParentWindow" when it names one, else stand-alone at the window
    /// position; any other window as a popup of its parent window. Fails with "Unable to
    /// locate parent window." or "Unable to create window (error %1)."; a failure after the
    /// window exists destroys it again.
    [[nodiscard]] CErrorChain* createWindow(double width, double height);
    /// The renderer of the window whose view holds this window's root view; null for none.
    CWindowRenderer* findParentWindow();
    /// The height (pixels) of the work area of the monitor the window shows on: where it is
    /// once open, before that where it opens (beside its opener); false when the system
    /// cannot say.
    bool monitorWorkHeight(int32_t& height);
    /// The host's idle call: the frame update of the plug-in's main window while
    /// "builtin-refresh" is on (errors logged).
    void onIdle();
    /// The host's wheel call: "mouse-wheel" at the last known pointer; always true.
    bool onHostMouseWheel(bool negative);
    /// The frame update: counts the frame, sends "render", advances the UI clock, runs the
    /// layout, draws the dirty tiles, applies pending bounds and invalidates the tiles drawn.
    [[nodiscard]] CErrorChain* update();
    /// Redraws the tiles of the grid's dirty list (the tile pass of the frame update).
    void drawDirtyTiles();
    /// Destroys the system window when one is open; detachTimers also stops listening to the
    /// timers. Detaches the key forwarding unless this is a helper window.
    void destroyWindow(bool detachTimers);

    // --- placement
    [[nodiscard]] CErrorChain* openWindow();
    [[nodiscard]] CErrorChain* applyWindowBounds(bool move);
    /// Asks the system for the window at the window position, width × height (rounded),
    /// and notes the place asked for: reads that do not show it yet are not taken as a move.
    void requestBounds(double width, double height);
    /// Notes (x, y) as the place the window was asked to go; reads that differ are older than
    /// the request until the system shows it there or the grace has passed.
    void notePlacement(int32_t x, int32_t y);
    /// Ends the wait when the system already shows the window at the place noted.
    void confirmPlacement();
    [[nodiscard]] CErrorChain* placeWindow();
    /// Whether the window is a popup pulled above its opener: "constrain-y" is not negative and
    /// the alignment is one of the two that open under the opener view ("bottom",
    /// "bottom-local-center"). Placement and every bounds update then put the window's bottom
    /// edge at "constrain-y".
    bool isPulledAboveOpener();
    [[nodiscard]] CErrorChain* constrainToMonitor();
    [[nodiscard]] CErrorChain* restoreWindowPosition();

    /// The view that name names (an object carrying CViewRole), or null.
    CObject* findView(const CString& name);
    /// The renderer of view's window (through its root view's "window"), or null.
    CWindowRenderer* windowOfView(CObject* view);

    /// The factory and the handler-map builder of "ui:window-renderer": "release-child-bridged",
    /// the attribute handlers "x" and "y" and the 28 events of the window.
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in this order
    PlatformWindow topWindow = kNoPlatformWindow;    // the host's window when hosted, else window
    PlatformWindow paintWindow = kNoPlatformWindow;  // the window being painted, during "paint"
    uint8_t isLeaveTracked = 0;
    PlatformWindow window = kNoPlatformWindow;
    double autoClickDeadline = 0.0;                  // UI clock; below 1: not armed
    CTimer* autoClickTimer = nullptr;                // child; not owned
    CObjectEventBridge* eventBridge = nullptr;       // the thread's; not owned
    double constrainY = 0.0;
    CTimer* deactivateTimer = nullptr;               // child; not owned
    CTarget<CObject*> globalSettings;                // "ui.global-settings"
    double focusGraceDeadline = 0.0;                 // UI clock; a focus loss before it is kept
    uint8_t helperWindow = 0;
    uint8_t isChildWindow = 0;                       // hosted inside the host's window
    uint8_t isMainWindow = 0;
    uint8_t isHoverOwner = 0;
    uint8_t isPluginVst = 0;
    uint8_t isPopupWindow = 0;
    uint8_t isWindowOpen = 0;
    uint8_t isResizePending = 0;
    uint8_t isPositionStored = 0;
    uint8_t isPositionStoredGlobally = 0;
    uint8_t isPositionChanged = 0;
    uint32_t frameCounter = 0;
    CTimer* renderTimer = nullptr;                   // child; not owned
    CObject* rootView = nullptr;                     // the parent, a view
    CSectorMap* sectorMap = nullptr;                 // the root view's
    CString uniqueName;                              // the root view's "unique-name"
    double windowOriginX = 0.0;                      // screen pixels, as last read
    double windowOriginY = 0.0;
    double initialX = 0.0;                           // the root view's "window-x", "window-y"
    double initialY = 0.0;
    double windowPositionX = 0.0;                    // where the window goes
    double windowPositionY = 0.0;
    // Where the window was last asked to go (screen pixels), whether the system has not yet
    // been read showing it there, and until when (UI clock) reads that differ are taken as
    // older than the request.
    int32_t placedX = 0;
    int32_t placedY = 0;
    uint8_t isPlacementUnconfirmed = 0;
    double placementDeadline = 0.0;
    static constexpr double kPlacementGraceSeconds = 0.5;
    CTarget<CWindowSharedData*> sharedData;          // "ui.window-shared-data"
    CTarget<CObject*> winposStoreTimer;              // ".winpos-store-timer" when stored
    CAttrMap paintAttributes;                        // handed to each "paint" (takePaintAttributes)
    bool paintAttributesTaken = false;

    /// An attribute of an event's set, read as the type; absent or not convertible: false,
    /// 0, 0.0. Nothing is inserted.
    static bool eventBool(CAttrMap& attributes, const char* name);
    static int32_t eventInt(CAttrMap& attributes, const char* name);
    static double eventReal(CAttrMap& attributes, const char* name);

private:
    /// The store of the window's position: the maker's when stored globally, else the
    /// product's.
    CApplicationData& positionStore();
    /// The item of the window's stored position: "winpos-", the parent window's id and "-"
    /// when parentWindow is given, then the window's own id.
    CString positionItem(CWindowRenderer* parentWindow);
    /// The root view as CViewRole; null before init.
    CViewRole* rootRole();
    /// "builtin-refresh" of the global settings; false without them.
    bool builtinRefresh();
    /// Sends a key to the key-focus view after the Ctrl and Shift translation.
    [[nodiscard]] CErrorChain* dispatchKey(CAttrMap& attributes, bool press);
    /// Delivers the view event of a button (the dispatch's steps 8 to 12).
    [[nodiscard]] CErrorChain* deliverButton(CAttrMap& attributes, CObject* hit, int32_t button, bool down);
    /// Sets attribute name to a real, runs its handler now and passes it to linked objects.
    [[nodiscard]] CErrorChain* setRealNow(const CString& name, double value);

    /// The "render" sends' kept storage (CDispatchScratch::send), owned: a frame allocates nothing
    /// for its dispatch, and the storage goes with the window.
    CDispatchScratch* renderDispatch = nullptr;
    /// The root view as CViewRole, cast once by init: the root view is the parent, which a
    /// renderer keeps for life.
    CViewRole* rootViewRole = nullptr;
    /// The name of the event every frame sends, made once.
    const CString renderEvent{"render"};
    /// The attributes the origin update writes, at every step of a drag that keeps the
    /// pointer in the window: their entries are kept between updates.
    static constexpr const char* kPositionNames[4] = {"actual-x", "actual-y", "x", "y"};
    CKeptAttrEntries<4> positionEntries{kPositionNames};

    CWindowRenderer(const CWindowRenderer&) = delete;
    CWindowRenderer& operator=(const CWindowRenderer&) = delete;
};

} // namespace brv
