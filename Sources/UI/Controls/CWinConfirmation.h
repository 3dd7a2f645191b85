#pragma once

#include "UI/Controls/CWinDrag.h"

namespace brv {

struct CTypeHandlers;

/// Type "ui:win-confirmation": the root view of the window that asks the user to confirm an
/// action before a view runs it. The view that opens it ("opener", set by the popup request)
/// passes the event to run on itself as "confirm-event". "confirm" runs that event on the
/// opener at most once, however often it arrives (a double click on the confirming button
/// sends two releases before the window is gone), then closes the window; an opener that no
/// longer exists gets nothing. Closing the window any other way runs nothing.
///
/// Owned by the view that opened it; user-interface thread.
class CWinConfirmation : public CWinDrag
{
public:
    CWinConfirmation() = default;

    static CObject* create(CTypeHandlers* handlers);
    /// The view's entries, then the event "confirm".
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The first call: "confirm-event" run on the opener (when it still exists and the event
    /// is named), then the window closed. Later calls do nothing. A failure of the opener's
    /// event is returned after the window was asked to close.
    [[nodiscard]] virtual CErrorChain* onConfirm();

    bool isConfirmed = false;
};

} // namespace brv
