/*
 * Adds one event to the draggable window, which copies the attribute "title-message" to the
 * clipboard.
 */
#include "UI/Controls/CWinErrorMessage.h"

#include "Core/App/CClipboard.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {
namespace {

// The handler map stores plain functions on CObject. The cast relies on this entry being
// registered by CWinErrorMessage's own map, and the call is virtual, so an override is reached.
CErrorChain* onCopyToClipboardEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CWinErrorMessage*>(object)->onCopyToClipboard())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CWinErrorMessage::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWinErrorMessage(), handlers);
}

void CWinErrorMessage::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("copy-to-clipboard"), &onCopyToClipboardEntry);
}

CErrorChain* CWinErrorMessage::onCopyToClipboard()
{
    CClipboard::setText(getAttrString(CString("title-message")));
    return nullptr;
}

} // namespace brv
