#pragma once

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"

namespace brv {

/// One pending popup request of the window opener.
struct CPopupRequest : CPooled
{
    CString openerView;         // full name of the requesting view
    CString templateTag;        // run-time template the popup is made from
    CString popupName;          // object name of the new popup
    CAttrMap popupAttributes;   // owned copy; the new object's override attributes
    uint8_t showErrors = 0;     // a creation failure goes to the view's error popup
    CString waitFor;            // full name of an object that must be gone first; empty: none
    double requestedAt = 0.0;   // UI clock, seconds
    double waitTimeout = 0.0;   // seconds
    bool queued = false;        // a message: waits its turn behind the opener view's others
};

/// A popup the opener made from a queued request, while its window stands.
struct CQueuedPopup : CPooled
{
    CString openerView;         // full name of the view that asked for it
    CString window;             // full name of its renderer
};

/// Type "ui:window-opener": creates the popups of one editor instance. A view that replaces
/// its popup cannot create the new one at once (the old one's tree goes later, through the
/// event bridge), so a request waits until the object it names in wait-for is gone: the
/// opener runs a pass at once and then on each tick of its own update timer ("timer-tag",
/// "update-fps"), creates the popup under the requesting view from the run-time template,
/// tells the view ("popup-created") and its window ("popup-changed"), and drops a request
/// that has waited longer than "wait-timeout" seconds.
///
/// A queued request (a message for the user) is never replaced and never dropped for its
/// wait: the queued popups of one opener view are made one at a time, in the order asked,
/// each once the one before it has closed, so that a message that comes while another is
/// read waits for it rather than closing it. When the last of them closes and none waits,
/// the view hears "popup-closed".
///
/// The child "window-opener" of the window shared data; owns its requests, and its update
/// timer is its child while requests wait. User-interface thread only; no lock.
class CWindowOpener : public CObject
{
public:
    CWindowOpener() = default;
    /// Frees the pending requests (the timer goes with the children).
    ~CWindowOpener() override;

    /// Handler of "update-timer": one pass.
    [[nodiscard]] virtual CErrorChain* onUpdateTimer();

    /// Records a request (replacing a pending one of the same opener view and template tag,
    /// in place, unless either is queued), then runs one pass and returns its result.
    [[nodiscard]] CErrorChain* requestPopup(const CString& openerView, const CString& templateTag,
                                            const CString& popupName, CAttrMap& popupAttributes,
                                            const CString& waitFor, bool showErrors, bool queued = false);
    /// The window of renderer name window closes: a queued popup's turn ends there, and its
    /// opener view hears "popup-closed" when no other of its queued popups stands or waits.
    [[nodiscard]] CErrorChain* windowClosed(const CString& window);
    /// Whether a queued popup of openerView stands or waits.
    bool hasQueued(const CString& openerView);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onUpdateTimerEvent(CObject* object);

    CSmallArray<CPopupRequest*, 4> pendingRequests;   // owned, in arrival order
    CSmallArray<CQueuedPopup*, 4> queuedPopups;       // owned: queued popups standing
    CObject* updateTimer = nullptr;                   // the child timer while requests wait

private:
    [[nodiscard]] CErrorChain* runPass();
    [[nodiscard]] CErrorChain* createPopup(CPopupRequest& request);
    /// Whether request, queued, must wait: a queued popup of its view stands, or an earlier
    /// queued request of its view waits.
    bool waitsItsTurn(const CPopupRequest& request);
    /// Whether the window of shown still stands.
    bool stands(const CQueuedPopup& shown);
    [[nodiscard]] CErrorChain* syncTimer();
    void removeRequestAt(int index);
};

} // namespace brv
