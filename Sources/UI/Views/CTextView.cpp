/*
 * Links a text view to its window's timing: focus stores a deadline in the window renderer, and
 * each pointer move runs the window's auto-click reset.
 */
#include "UI/Views/CTextView.h"

#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

/// "auto-click" is taken; clicking comes with the text views themselves.
CErrorChain* onAutoClick(CObject*, CAttrMap&)
{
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
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("auto-click"), &onAutoClick);
}

CErrorChain* CTextView::onFocus(CAttrMap&)
{
    // The cast also covers null: without a window, or with a window object of another type, focus
    // succeeds and sets no deadline.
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
