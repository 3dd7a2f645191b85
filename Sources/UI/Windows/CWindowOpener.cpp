/*
 * Keeps popup requests until they can be carried out, then creates each popup under the view that
 * asked. New requests and timer ticks both lead to runPass, which walks the pending list in
 * arrival order, hands ready requests to createPopup and ends by having syncTimer start or stop
 * the timer. The records of standing queued popups, read together with the pending list, decide
 * whose turn it is. Events sent on the way run handlers that may call back into this object or
 * destroy views, so lists are updated before them and objects are looked up again after them.
 */
#include "UI/Windows/CWindowOpener.h"

#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CViewRole.h"

namespace brv {

CObject* CWindowOpener::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWindowOpener(), handlers);
}

void CWindowOpener::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("update-timer"), &CWindowOpener::onUpdateTimerEvent);
}

CErrorChain* CWindowOpener::onUpdateTimerEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CWindowOpener*>(object)->onUpdateTimer())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CWindowOpener::~CWindowOpener()
{
    // Both lists hold bare pointers, so their elements are deleted here.
    for (CPopupRequest* request : pendingRequests)
        delete request;
    for (CQueuedPopup* shown : queuedPopups)
        delete shown;
}

void CWindowOpener::removeRequestAt(int index)
{
    // Only the pointer leaves the list; the caller then owns the request and must delete it.
    pendingRequests.removeAt(index);
}

CErrorChain* CWindowOpener::requestPopup(const CString& openerView, const CString& templateTag,
                                         const CString& popupName, CAttrMap& popupAttributes,
                                         const CString& waitFor, bool showErrors, bool queued)
{
    // A queued request is a message of its own: it neither replaces one nor is replaced.
    CPopupRequest* request = nullptr;
    // Since a match is overwritten in place, at most one unqueued request per view and template is
    // pending, and it keeps its position in the list.
    for (CPopupRequest* pending : pendingRequests)
        if (!queued && !pending->queued && pending->openerView == openerView && pending->templateTag == templateTag)
            request = pending;
    if (request == nullptr) {
        request = new CPopupRequest();
        pendingRequests.append(request);
    }
    request->openerView = openerView;
    request->templateTag = templateTag;
    request->popupName = popupName;
    request->popupAttributes.copyFrom(popupAttributes);
    request->showErrors = showErrors ? 1 : 0;
    request->waitFor = waitFor;
    // A replaced request starts its wait anew. The timeout is read now, so a later change of the
    // attribute affects only later requests.
    request->requestedAt = CUIClock::now();
    request->waitTimeout = getAttrReal(CString("wait-timeout"));
    request->queued = queued;
    // The pass covers the whole list, so an error returned here may belong to an older request
    // than the one just made.
    if (CErrorChain* error = runPass())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowOpener::onUpdateTimer()
{
    if (CErrorChain* error = runPass())
        return BRV_PASS(error, fullName);
    return nullptr;
}

bool CWindowOpener::stands(const CQueuedPopup& shown)
{
    // A window that went with its opener's tree (an editor or window closed under it) was
    // never closed on its own: it holds no turn.
    return findObject(shown.window) != nullptr;
}

bool CWindowOpener::hasQueued(const CString& openerView)
{
    for (const CQueuedPopup* shown : queuedPopups)
        if (shown->openerView == openerView && stands(*shown))
            return true;
    for (const CPopupRequest* pending : pendingRequests)
        if (pending->queued && pending->openerView == openerView)
            return true;
    return false;
}

bool CWindowOpener::waitsItsTurn(const CPopupRequest& request)
{
    for (const CQueuedPopup* shown : queuedPopups)
        if (shown->openerView == request.openerView && stands(*shown))
            return true;
    // The scan stops at the request itself, so only earlier ones hold it back. With messages A and
    // B of one view pending, A meets itself first and may go, while B meets A and waits; once A is
    // shown, its record in queuedPopups holds B instead.
    for (const CPopupRequest* pending : pendingRequests) {
        if (pending == &request)
            return false;
        if (pending->queued && pending->openerView == request.openerView)
            return true;
    }
    return false;
}

CErrorChain* CWindowOpener::windowClosed(const CString& window)
{
    CString openerView;
    for (int i = 0; i < queuedPopups.count(); ++i) {
        if (queuedPopups[i]->window != window)
            continue;
        // Copied before the record is deleted. It stays empty when the closed window was no queued
        // popup, and then nobody is told.
        openerView = queuedPopups[i]->openerView;
        delete queuedPopups[i];
        queuedPopups.removeAt(i);
        break;
    }
    // The next message of the view opens at the next pass, once this window has gone.
    if (openerView.isEmpty() || hasQueued(openerView))
        return nullptr;
    CObject* opener = findObject(openerView);
    // The view may have gone before its popup's window; there is then no one to tell.
    if (opener == nullptr)
        return nullptr;
    if (CErrorChain* error = opener->runEvent(CString("popup-closed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowOpener::runPass()
{
    // Read once, so that the whole pass measures waits against the same moment.
    const double now = CUIClock::now();
    // Records whose window has gone are dropped first. The index stays put after a removal,
    // because the next record moves into that place.
    for (int i = 0; i < queuedPopups.count();) {
        if (stands(*queuedPopups[i])) {
            ++i;
            continue;
        }
        delete queuedPopups[i];
        queuedPopups.removeAt(i);
    }
    for (int i = 0; i < pendingRequests.count();) {
        CPopupRequest* request = pendingRequests[i];
        // A message waits for as long as the user reads the one before it.
        if (request->queued && waitsItsTurn(*request)) {
            ++i;
            continue;
        }
        const bool free = request->waitFor.isEmpty() || findObject(request->waitFor) == nullptr;
        // An unqueued request is given up only when its wait exceeds the timeout: asked at 10.0
        // with a timeout of 2.0, it still waits at 12.0 and is dropped at 12.5. The clock is not
        // consulted once the awaited object is gone.
        if (!free && (request->queued || !(now - request->requestedAt > request->waitTimeout))) {
            ++i;
            continue;
        }
        // Out of the list before anything runs: a handler of the new popup may ask for
        // another one, and a request whose creation failed is reported once, then dropped,
        // so it cannot hold up the requests behind it.
        removeRequestAt(i);
        // A request that reaches this point without being free has timed out, and is deleted
        // without a popup or an error.
        CErrorChain* error = free ? createPopup(*request) : nullptr;
        delete request;
        if (error != nullptr) {
            // The timer is still brought into line, as the requests behind this one need a tick to
            // be tried again. Only one error can be returned, so a timer error is logged and the
            // creation error goes to the caller.
            if (CErrorChain* timerError = syncTimer())
                CErrorChain::logAndFree(timerError);
            return BRV_PASS(error, fullName);
        }
    }
    if (CErrorChain* error = syncTimer())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowOpener::createPopup(CPopupRequest& request)
{
    CObject* opener = findObject(request.openerView);
    CViewRole* view = opener != nullptr ? dynamic_cast<CViewRole*>(opener) : nullptr;
    // When the opener has gone or is no view, the request lapses without an error.
    if (view == nullptr)
        return nullptr;

    CObject* popup = nullptr;
    if (CErrorChain* error = opener->createChild(&popup, request.templateTag, request.popupName, true,
                                                 &request.popupAttributes, nullptr)) {
        // Without showErrors the error ends the pass and reaches the caller. Otherwise the view's
        // popup takes ownership of it, and the null returned lets the pass go on to the next
        // request.
        if (request.showErrors == 0)
            return BRV_PASS(error, fullName);
        view->showErrorPopup(error, CString::emptyString, true);
        return nullptr;
    }

    // Texts first: a handler below may destroy the popup.
    const bool isPopup = popup->getAttrBool(CString("is-popup-window"));
    const CString popupName(popup->fullName);
    const CString popupWindow(popup->getAttrString(CString("window")));
    // Its turn is taken before any handler runs, which may ask for the next message. Out of
    // memory the message stands untracked: the next one may then come over it.
    if (request.queued && !popupWindow.isEmpty())
        if (CQueuedPopup* shown = appendOwned(queuedPopups, new CQueuedPopup())) {
            shown->openerView = request.openerView;
            shown->window = popupWindow;
        }
    if (isPopup) {
        CObject* root = view->rootViewObject();
        // The root view names its renderer in "window"; that object hears of the new popup, and
        // the step is skipped when it cannot be found.
        CObject* window = root != nullptr ? findObject(root->getAttrString(CString("window"))) : nullptr;
        if (window != nullptr) {
            CAttrMap changed;
            changed.findOrInsertValue("opener").setText(request.openerView);
            changed.findOrInsertValue("popup").setText(popupName);
            if (CErrorChain* error = window->runEvent(CString("popup-changed"), changed))
                return BRV_PASS(error, fullName);
        }
    }
    // Looked up again by name, since a "popup-changed" handler may have destroyed the opener; the
    // earlier opener and view pointers must not be used from here on.
    opener = findObject(request.openerView);
    if (opener == nullptr)
        return nullptr;
    CAttrMap created;
    created.findOrInsertValue("is-popup").setInt(isPopup ? 1 : 0);
    created.findOrInsertValue("window").setText(popupWindow);
    created.findOrInsertValue("is-queued").setInt(request.queued ? 1 : 0);
    if (CErrorChain* error = opener->runEvent(CString("popup-created"), created))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowOpener::syncTimer()
{
    // The timer exists only while something is pending: the first request left waiting creates it,
    // and the pass that empties the list releases it.
    if (pendingRequests.isEmpty()) {
        if (updateTimer != nullptr) {
            unlistenObject(updateTimer->fullName, CString("tick"));
            CObject* timer = updateTimer;
            // Cleared before the release, so a call arriving meanwhile does not find the old
            // timer. This code can itself run within a tick of that timer, by way of onUpdateTimer
            // and runPass.
            updateTimer = nullptr;
            timer->releaseBridged();
        }
        return nullptr;
    }
    if (updateTimer != nullptr)
        return nullptr;
    CAttrMap attributes;
    attributes.findOrInsertValue("fps").setInt(getAttrInt(CString("update-fps")));
    CObject* timer = nullptr;
    if (CErrorChain* error = createChild(&timer, getAttrString(CString("timer-tag")), CString("update-timer"), true,
                                         &attributes, nullptr))
        return BRV_PASS(error, fullName);
    // Set only after creation has succeeded, so a failed attempt is repeated at the next sync.
    updateTimer = timer;
    // The timer's "tick" arrives here as "update-timer", the event buildHandlerMap ties to
    // onUpdateTimerEvent.
    listenObject(timer->fullName, CString("tick"), CString("update-timer"));
    return nullptr;
}

} // namespace brv
