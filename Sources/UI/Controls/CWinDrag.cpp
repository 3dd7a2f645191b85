/*
 * Moves the window with the pointer, as a sequence of press, moves and release. The press stores
 * the window's position and starts dragInfo; each move adds dragInfo's travel to that stored
 * position; the release ends the drag and has the window constrained. isDraggable, read at init,
 * gates all three, and isDragging lets moves through only after a press that found the window.
 */
#include "UI/Controls/CWinDrag.h"

namespace brv {

CObject* CWinDrag::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWinDrag(), handlers);
}

CErrorChain* CWinDrag::init()
{
    if (CErrorChain* error = CFrame::init())
        return BRV_PASS(error, fullName);
    CView* root = rootAsView();
    windowRef.init(root, CString::emptyString, CString::emptyString, nullptr, CString("window"));
    windowRef.logIfMissing = true;
    isDraggable = root->isWindowDraggable;
    return nullptr;
}

CErrorChain* CWinDrag::onMousePress(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-press"), &attributes))
        return BRV_PASS(error, fullName);
    if (!isDraggable)
        return nullptr;
    CObject* window = windowRef.find();
    if (window == nullptr)
        return nullptr;
    isDragging = true;
    startX = window->getAttrReal(CString("actual-x"));
    startY = window->getAttrReal(CString("actual-y"));
    if (CErrorChain* error = dragInfo.startDrag(this, nullptr, false, false, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWinDrag::onMouseMove(CAttrMap& attributes)
{
    if (!isDragging || !isDraggable)
        return nullptr;
    if (CErrorChain* error = runCommand(CString("mouse-move"), &attributes))
        return BRV_PASS(error, fullName);
    dragInfo.updateDrag(false);
    CObject* window = windowRef.find();
    if (window == nullptr)
        return nullptr;
    // Counted from the press, not from the last move: with startX 200 and a travel of 35 the
    // window goes to 235, however many moves led there.
    if (CErrorChain* error = window->setAttrReal(CString("x"), startX + dragInfo.posX, false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = window->setAttrReal(CString("y"), startY + dragInfo.posY, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWinDrag::onMouseRelease(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-release"), &attributes))
        return BRV_PASS(error, fullName);
    if (!isDraggable)
        return nullptr;
    isDragging = false;
    // Runs on every release over a draggable window, even when the press found no window and no
    // drag began.
    if (CObject* window = windowRef.find())
        if (CErrorChain* error = window->runEvent(CString("constrain-window")))
            return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
