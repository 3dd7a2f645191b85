#pragma once

#include <cstdint>

#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Windows/CInputState.h"

namespace brv {

class CWindowCloser;
class CWindowOpener;

/// Type "ui:window-shared-data": the record that all windows of one editor instance share
/// ("ui.window-shared-data", with its children "window-closer" and "window-opener"). It
/// lists the instance's windows and blocks those a modal window covers, and keeps the main
/// window, the current popup and its opener, the key focus, the hovered views, the shown
/// hint, the pointer state, the pointer capture, the popup counter and three scratch bitmaps
/// for view drawing. Its operations close a window with the windows nested in it and pass
/// popup requests to the opener.
///
/// Windows and views are held by full name, never by pointer, and found again at every
/// use: an empty name, a name that no longer resolves and an object of another kind all
/// count as none. A window is named by its renderer; the renderer is the child of its
/// window's root view, which carries "is-modal-window", "is-blocked" and
/// "window-status-path". Views are objects that carry CViewRole, renderers CWindowRole.
///
/// Owned by the editor's object tree; every operation runs on the editor's user-interface
/// thread, and the record has no lock. Each instance has its own record.
class CWindowSharedData : public CObject
{
public:
    CWindowSharedData() = default;

    /// CObject::initChilds, then binds the closer to ".window-closer" and the opener to
    /// ".window-opener", both logging a missing target.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// Handler of "is-show-hints": showHints = the value as a boolean, 0 when it does not
    /// convert. Never fails.
    [[nodiscard]] virtual CErrorChain* onShowHints(CAttrValue& value);

    // --- windows
    /// Appends the renderer's full name to windows, then updateBlocking.
    [[nodiscard]] CErrorChain* addWindow(CObject* renderer);
    /// Removes the first entry equal to the renderer's full name (none when absent), then
    /// updateBlocking; when it succeeded and the renderer is the main window, clears
    /// mainWindow. No quit is ever posted: the thread's loop is the host's.
    [[nodiscard]] CErrorChain* removeWindow(CObject* renderer);
    /// Sets "is-blocked" on every registered window's root view: with a modal window (the
    /// last whose root view's "is-modal-window" is true) 1 on every window outside it, and
    /// then clears the hint and the hover; without one 0 everywhere. A name that does not
    /// resolve fails before anything changes; the first failing handler stops the walk.
    [[nodiscard]] CErrorChain* updateBlocking();
    /// The view under the screen point (pixels) in the topmost unblocked window of the
    /// instance that holds it (ox <= x < ox + width, the same for y), at least one unit
    /// inside the root view's inner border; with forHint the nearest view there that has a
    /// hint. Null for none. A failed position refresh is logged; the last origin is used.
    CObject* findViewAt(double x, double y, bool forHint);
    /// Closes the renderer's window and every registered window nested in it through one
    /// closer queue: nested modal windows first, then the others, each newest first.
    [[nodiscard]] CErrorChain* closeWindow(CObject* renderer);
    /// Passes a popup request unchanged to the window opener (CWindowOpener::requestPopup).
    [[nodiscard]] CErrorChain* requestOpen(const CString& openerView, const CString& popupTag,
                                           const CString& popupName, CAttrMap& popupAttributes,
                                           const CString& waitFor, bool showErrors, bool queued = false);
    /// Whether a queued popup (a message) of openerView stands or waits its turn.
    bool hasQueuedPopup(const CString& openerView);
    /// The window named window has closed: a message's turn ends with it, and the next one of
    /// its opener may open.
    void popupWindowClosed(const CString& window);

    void setMainWindow(CObject* renderer);
    CObject* getMainWindow();
    /// popupOpener and popupWindow := the full names (empty for none).
    void setPopup(CObject* openerView, CObject* renderer);
    CObject* getPopupWindow();
    /// The root view of the popup window's renderer (its parent); null when none.
    CObject* getPopupRootView();
    void setClickWindow(CObject* renderer);
    CObject* getClickWindow();

    // --- focus, hover and hints
    /// Tracks the view under the pointer (none: the pointer left): "mouse-exit" to the views
    /// left (innermost first), "mouse-enter" to those entered that are not disabled,
    /// "mouse-top-exit" to every ancestor of the hovered view. A request made while an
    /// update runs waits, the last one winning, and runs after it. The busy flag is
    /// released on every exit.
    [[nodiscard]] CErrorChain* updateHover(CObject* view);
    /// Shows the hint of view (or its nearest ancestor with one) in the status object of the
    /// window (renderer, else the view's window, else the hint window). Nothing while hints
    /// are off or for the view already shown.
    [[nodiscard]] CErrorChain* setHintView(CObject* view, CObject* renderer);
    /// Writes the hint view's text into the "title" of the hint window's status object
    /// (the root view's child at "window-status-path"; the root view itself for an empty
    /// path). Fails with "Unable to find window status object." without one.
    [[nodiscard]] CErrorChain* updateHint();
    /// Moves the key focus to view (of renderer's window): the old view gets "blur" (when
    /// its window is still registered and it is not disabled) and loses the keyboard hook;
    /// a focusable view that is not disabled gets it and "focus" {"is-tab"}. focusWindow
    /// becomes renderer's name even when the view was refused. Ignored while a change runs;
    /// the busy flag is released on every exit.
    [[nodiscard]] CErrorChain* setFocusView(CObject* renderer, CObject* view, uint8_t isTab);

    /// The object that full name names, found from this record; null for an empty name.
    CObject* resolve(const CString& name);
    /// The view that name names (an object carrying CViewRole), or null.
    CObject* resolveView(const CString& name);

    /// The factory and the handler-map builder of "ui:window-shared-data" ("is-show-hints",
    /// and CObject's "release-child-bridged").
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onAttrShowHints(CObject* object, CAttrValue& value);

    // --- data, in this order; other window-host code reads and writes them directly
    CString pressedView;
    CString focusView;
    CString focusWindow;
    CInputState inputState;
    CString hintView;
    CString hintWindow;
    CStringList hoverChain;         // hovered view and its ancestors, innermost first
    CString interceptView;
    uint8_t hoverBusy = 0;
    uint8_t hoverPending = 0;
    uint8_t focusBusy = 0;
    uint8_t showHints = 1;
    int32_t captureButton = '?';    // 'L', 'M', 'R', 'X'; '?' (63): none
    CString mainWindow;
    int32_t popupCounter = 0;
    CString popupOpener;
    CString popupWindow;
    CString pendingHoverView;
    CString clickWindow;
    CTarget<CWindowCloser*> windowCloser;
    CTarget<CWindowOpener*> windowOpener;
    CStringList windows;            // registered renderers, in registration order
    // Scratch layers of view drawing, shared by every view of the instance (view drawing
    // runs on this thread only): the first takes a view drawn with partial opacity, the
    // second and third the two states of a cross-fade. They start empty; users size them.
    CLinearBitmap scratchBitmaps[3];

private:
    /// The root view of a registered window: its renderer's parent. Fails with the lookup
    /// messages when name does not resolve.
    [[nodiscard]] CErrorChain* rootViewOf(const CString& name, CObject** rootView);
    [[nodiscard]] CErrorChain* hoverOnce(CObject* view);
    [[nodiscard]] CErrorChain* changeFocus(CObject* renderer, CObject* view, uint8_t isTab);
    /// The window opener, looked up quietly: a tree without one has no messages.
    CWindowOpener* openerIfAny();
};

} // namespace brv
