#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

class CObject;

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
    virtual CObject* parentView() = 0;
    /// The root view of the view's window (the view itself for a root view).
    virtual CObject* rootView() = 0;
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
};

/// What the window host asks of a window renderer beside CObject (found by cross-cast).
class CWindowRole
{
public:
    virtual ~CWindowRole() = default;

    /// The renderer's system window (Platform/Input.h's PlatformWindow); 0 while none.
    virtual uint64_t windowHandle() = 0;
    /// The top-level system window the renderer's window sits in; 0 while none.
    virtual uint64_t topWindowHandle() = 0;
    /// Refreshes the window's origin from the system.
    [[nodiscard]] virtual CErrorChain* updateActualPosition() = 0;
    /// The window's origin on the screen (pixels), as last known.
    virtual void windowOrigin(double& x, double& y) = 0;
    /// Width and height of the root view's clip rectangle (pixels).
    virtual void contentSize(double& width, double& height) = 0;
    /// The inner border widths of the root view's area, as stored.
    virtual void innerBorders(float& left, float& top, float& right, float& bottom) = 0;
    /// True when other's top-level window is not below this one's in the system's window
    /// order (it lies above, or both share one top-level window).
    virtual bool isBelow(CWindowRole* other) = 0;
    /// The topmost view at (x, y) in window pixels, or with forHint the nearest view there
    /// that has a hint; null for none.
    virtual CObject* viewAt(double x, double y, bool forHint) = 0;
};

} // namespace brv
