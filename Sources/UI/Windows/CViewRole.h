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

} // namespace brv
