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
    for (CPopupRequest* request : pendingRequests)
        delete request;
}

void CWindowOpener::removeRequestAt(int index)
{
    pendingRequests.removeAt(index);
}

CErrorChain* CWindowOpener::requestPopup(const CString& openerView, const CString& templateTag,
                                         const CString& popupName, CAttrMap& popupAttributes,
                                         const CString& waitFor, bool showErrors)
{
    CPopupRequest* request = nullptr;
    for (CPopupRequest* pending : pendingRequests)
        if (pending->openerView == openerView && pending->templateTag == templateTag)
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
    request->requestedAt = CUIClock::now();
    request->waitTimeout = getAttrReal(CString("wait-timeout"));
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

CErrorChain* CWindowOpener::runPass()
{
    const double now = CUIClock::now();
    for (int i = 0; i < pendingRequests.count();) {
        CPopupRequest* request = pendingRequests[i];
        const bool free = request->waitFor.isEmpty() || findObject(request->waitFor) == nullptr;
        if (!free && !(now - request->requestedAt > request->waitTimeout)) {
            ++i;
            continue;
        }
        // Out of the list before anything runs: a handler of the new popup may ask for
        // another one, and a request whose creation failed is reported once, then dropped,
        // so it cannot hold up the requests behind it.
        removeRequestAt(i);
        CErrorChain* error = free ? createPopup(*request) : nullptr;
        delete request;
        if (error != nullptr) {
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
    if (view == nullptr)
        return nullptr;

    CObject* popup = nullptr;
    if (CErrorChain* error = opener->createChild(&popup, request.templateTag, request.popupName, true,
                                                 &request.popupAttributes, nullptr)) {
        if (request.showErrors == 0)
            return BRV_PASS(error, fullName);
        view->showErrorPopup(error, CString::emptyString, true);
        return nullptr;
    }

    // Texts first: a handler below may destroy the popup.
    const bool isPopup = popup->getAttrBool(CString("is-popup-window"));
    const CString popupName(popup->fullName);
    const CString popupWindow(popup->getAttrString(CString("window")));
    if (isPopup) {
        CObject* root = view->rootViewObject();
        CObject* window = root != nullptr ? findObject(root->getAttrString(CString("window"))) : nullptr;
        if (window != nullptr) {
            CAttrMap changed;
            changed.findOrInsertValue("opener").setText(request.openerView);
            changed.findOrInsertValue("popup").setText(popupName);
            if (CErrorChain* error = window->runEvent(CString("popup-changed"), changed))
                return BRV_PASS(error, fullName);
        }
    }
    opener = findObject(request.openerView);
    if (opener == nullptr)
        return nullptr;
    CAttrMap created;
    created.findOrInsertValue("is-popup").setInt(isPopup ? 1 : 0);
    created.findOrInsertValue("window").setText(popupWindow);
    if (CErrorChain* error = opener->runEvent(CString("popup-created"), created))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowOpener::syncTimer()
{
    if (pendingRequests.isEmpty()) {
        if (updateTimer != nullptr) {
            unlistenObject(updateTimer->fullName, CString("tick"));
            CObject* timer = updateTimer;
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
    updateTimer = timer;
    listenObject(timer->fullName, CString("tick"), CString("update-timer"));
    return nullptr;
}

} // namespace brv
