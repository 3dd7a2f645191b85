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
};

/// Type "ui:window-opener": creates the popups of one editor instance. A view that replaces
/// its popup cannot create the new one at once (the old one's tree goes later, through the
/// event bridge), so a request waits until the object it names in wait-for is gone: the
/// opener runs a pass at once and then on each tick of its own update timer ("timer-tag",
/// "update-fps"), creates the popup under the requesting view from the run-time template,
/// tells the view ("popup-created") and its window ("popup-changed"), and drops a request
/// that has waited longer than "wait-timeout" seconds.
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
    /// in place), then runs one pass and returns its result.
    [[nodiscard]] CErrorChain* requestPopup(const CString& openerView, const CString& templateTag,
                                            const CString& popupName, CAttrMap& popupAttributes,
                                            const CString& waitFor, bool showErrors);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onUpdateTimerEvent(CObject* object);

    CSmallArray<CPopupRequest*, 4> pendingRequests;   // owned, in arrival order
    CObject* updateTimer = nullptr;                   // the child timer while requests wait

private:
    [[nodiscard]] CErrorChain* runPass();
    [[nodiscard]] CErrorChain* createPopup(CPopupRequest& request);
    [[nodiscard]] CErrorChain* syncTimer();
    void removeRequestAt(int index);
};

} // namespace brv
