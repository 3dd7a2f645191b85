#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorView.h"

namespace brv {

class CObject;
class CSectorMap;

/// What the window host asks of a view: the view class carries this beside CObject, and the
/// window shared data, the closer and the file dialog find it on an object by a run-time
/// cross-cast, so an object without it is no view.
///
/// Ownership: nothing is handed over; the objects returned belong to the view's tree.
/// Threads: the editor's user-interface thread.
class CViewRole
{
public:
    virtual ~CViewRole() = default;

    /// The view this view lies in; null for a window's root view and for a view whose parent
    /// object is no view.
    virtual CObject* parentViewObject() = 0;
    /// The root view of the view's window (the view itself for a root view).
    virtual CObject* rootViewObject() = 0;
    /// True when the view or one of its parent views is disabled.
    virtual bool isDisabled() = 0;
    /// The view takes the key focus ("is-focusable").
    virtual bool isFocusable() = 0;
    /// The view's hint text ("hint"); empty when it has none.
    virtual const CString& hintText() = 0;
    /// The system window that owns dialogs opened for this view: the host's window that
    /// holds the editor, else the view's own window; 0 when the view has no window.
    virtual uint64_t ownerWindow() = 0;
    /// Shows error (owned from now on; null: nothing, false) in the view's error popup, with
    /// text as its title; true when shown or handed on.
    virtual bool showErrorPopup(CErrorChain* error, const CString& text, bool allowCopy) = 0;

    // --- what the renderer's frame and input dispatch read; the defaults describe an object
    // that takes part in neither (no area, no grid, nothing to draw)

    /// The view's total rectangle (the whole view) and clip rectangle, window pixels.
    virtual CRealRect totalRect() { return CRealRect(); }
    virtual CRealRect clipRect() { return CRealRect(); }
    /// "is-click-through": a press passes to the parent view.
    virtual bool isClickThrough() { return false; }
    /// "is-intercepting": after a press the view takes every pointer event until the release;
    /// "is-intercepting-allow-childs": except over its own child views.
    virtual bool isIntercepting() { return false; }
    virtual bool isInterceptingAllowChilds() { return false; }
    /// True for text views: a right press on one keeps the key focus; only they auto-click.
    virtual bool isTextView() { return false; }
    /// A root view's tile grid (owned by it); null for other views and before its init.
    virtual CSectorMap* tileGrid() { return nullptr; }
    /// A root view: runs the window's pending layout; its errors come back.
    [[nodiscard]] virtual CErrorChain* performLayout() { return nullptr; }
    /// A root view: enters every view's redraw request since the last frame into grid as
    /// dirty (a wholly dirty view, or one without rectangles, by its clip rectangle), then
    /// clears the requests.
    virtual void collectRedrawRequests(CSectorMap&) {}
    /// Asks the view's per-frame draw test once per frame number.
    virtual bool isDrawnInFrame(uint32_t) { return false; }
    /// Draws the view into tile (column, row), clipped to clip (tile pixels); scratch: the
    /// instance's three scratch bitmaps, or null.
    virtual void drawInTile(CLinearBitmap&, int32_t, int32_t, const CPixelRect&, CLinearBitmap*) {}
};

} // namespace brv
