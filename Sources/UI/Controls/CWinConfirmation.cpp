/*
 * Runs the opener's event once and then closes the window, with isConfirmed as the guard against
 * repeats.
 */
#include "UI/Controls/CWinConfirmation.h"

#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {
namespace {

CErrorChain* onConfirmEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CWinConfirmation*>(object)->onConfirm())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CWinConfirmation::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWinConfirmation(), handlers);
}

void CWinConfirmation::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("confirm"), &onConfirmEntry);
}

CErrorChain* CWinConfirmation::onConfirm()
{
    if (isConfirmed)
        return nullptr;
    // Set before the event runs, so a "confirm" that arrives during the event or the closing
    // already finds it set.
    isConfirmed = true;
    const CString event(getAttrString(CString("confirm-event")));
    const CString openerName(getAttrString(CString("opener")));
    CObject* opener = event.isEmpty() || openerName.isEmpty() ? nullptr : findObject(openerName);
    CErrorChain* failure = opener != nullptr ? opener->runEvent(event) : nullptr;
    // The window closes even when the event failed. Only one error can be returned: if closing
    // fails too, that one is passed on and the event's failure is logged instead.
    if (CErrorChain* error = onCloseWindow()) {
        CErrorChain::logAndFree(failure);
        return BRV_PASS(error, fullName);
    }
    if (failure != nullptr)
        return BRV_PASS(failure, fullName);
    return nullptr;
}

} // namespace brv
