#include "UI/Views/CTextView.h"

#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

CErrorChain* focusThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CTextView*>(object)->onFocus(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* mouseMoveThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CTextView*>(object)->onMouseMove(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CTextView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTextView(), handlers);
}

void CTextView::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("focus"), &focusThunk);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("mouse-move"), &mouseMoveThunk);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("auto-click"), &CView::onIgnoredEvent);
}

CErrorChain* CTextView::onFocus(CAttrMap&)
{
    if (auto* window = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
        window->focusGraceDeadline = CUIClock::now() + kFocusGraceSeconds;
    return nullptr;
}

CErrorChain* CTextView::onMouseMove(CAttrMap&)
{
    CObject* window = getWindowRenderer();
    if (window == nullptr)
        return nullptr;
    if (CErrorChain* error = window->runEvent(CString("reset-auto-click")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
