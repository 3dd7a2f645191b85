#pragma once

#include "UI/Controls/CWinDrag.h"

namespace brv {

struct CTypeHandlers;

/// Type "ui:win-error-message": the root view of the error-message window that a view opens
/// for a failed operation (CView::showErrorPopup, which sets the window's "title-message"
/// to the error's text). A draggable window with one operation more: "copy-to-clipboard"
/// puts "title-message" on the clipboard exactly as it stands, mark-up tags included.
///
/// Owned by the view that opened it; user-interface thread.
class CWinErrorMessage : public CWinDrag
{
public:
    CWinErrorMessage() = default;

    static CObject* create(CTypeHandlers* handlers);
    /// The view's entries, then the event "copy-to-clipboard".
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The window's "title-message" (empty when absent) on the clipboard as Unicode text;
    /// a clipboard that does not take it is no failure.
    [[nodiscard]] virtual CErrorChain* onCopyToClipboard();
};

} // namespace brv
