/*
 * Coordinates the windows of one editor instance: modal blocking, hit testing, closing, popup
 * requests, hover, hints and key focus. State is stored as full names, which resolve, resolveView
 * and rootViewOf turn back into objects when an operation needs them. Registering or removing a
 * window ends in updateBlocking, which under a modal window also resets the hint and the hover.
 * Hover and focus changes run event handlers under a busy flag; a hover request made meanwhile is
 * kept for later, a focus request is dropped. Closing and opening are handed to the closer and
 * opener that initChilds binds.
 */
#include "UI/Windows/CWindowSharedData.h"

#include "UI/Windows/CKeyboardHook.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRole.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"

namespace brv {
namespace {

// Returns the first match or -1. addWindow does not look for duplicates, so a name registered
// twice needs two removals.
int indexOf(const CStringList& list, const CString& name)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == name)
            return i;
    return -1;
}

// CStringList keeps no order of removal: the entries after index move up.
void removeAt(CStringList& list, int index)
{
    // The list is rebuilt from the kept entries, so their relative order survives; hoverChain and
    // windows both depend on order. An index outside the list removes nothing.
    CStringList kept;
    for (int i = 0; i < list.count(); ++i)
        if (i != index)
            kept.append(list[i]);
    list.clear();
    for (int i = 0; i < kept.count(); ++i)
        list.append(kept[i]);
}

void copyList(const CStringList& from, CStringList& to)
{
    // The target is emptied before the source is read, so the two must be different lists: copying
    // a list onto itself would leave it empty.
    to.clear();
    to.reserve(from.count());
    for (int i = 0; i < from.count(); ++i)
        to.append(from[i]);
}

CViewRole* roleOf(CObject* view)
{
    // A cross-cast: the view interface is reached through the object's dynamic type, and an object
    // without it gives null. Callers use that null as the test for "not a view".
    return view != nullptr ? dynamic_cast<CViewRole*>(view) : nullptr;
}

const CString& nameOf(CObject* object)
{
    // Returns a reference into the object, valid no longer than the object itself. Callers that
    // need the name after running handlers store a copy.
    return object != nullptr ? object->fullName : CString::emptyString;
}

} // namespace

CObject* CWindowSharedData::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWindowSharedData(), handlers);
}

void CWindowSharedData::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("is-show-hints"), &CWindowSharedData::onAttrShowHints);
}

CErrorChain* CWindowSharedData::onAttrShowHints(CObject* object, CAttrValue& value)
{
    // The cast is unchecked, so this function may be registered for objects of this class or its
    // subclasses only. The virtual onShowHints lets a subclass react in its own way.
    return static_cast<CWindowSharedData*>(object)->onShowHints(value);
}

CErrorChain* CWindowSharedData::onShowHints(CAttrValue& value)
{
    bool show = false;
    // A failed conversion may leave anything in show, so it is set back to false here.
    if (!value.getBool(show))
        show = false;
    showHints = show ? 1 : 0;
    return nullptr;
}

CErrorChain* CWindowSharedData::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    windowCloser.init(this, CString(".window-closer"), CString::emptyString, nullptr, CString::emptyString);
    windowCloser.logIfMissing = true;
    windowOpener.init(this, CString(".window-opener"), CString::emptyString, nullptr, CString::emptyString);
    windowOpener.logIfMissing = true;
    return nullptr;
}

CObject* CWindowSharedData::resolve(const CString& name)
{
    return name.isEmpty() ? nullptr : findObject(name);
}

CObject* CWindowSharedData::resolveView(const CString& name)
{
    CObject* found = resolve(name);
    return roleOf(found) != nullptr ? found : nullptr;
}

// ---------------------------------------------------------------------------------------
// Windows

CErrorChain* CWindowSharedData::rootViewOf(const CString& name, CObject** rootView)
{
    // The lookup yields the window interface, which has no parent member, so the renderer is cast
    // back to CObject to reach its root view. A renderer without a parent gives a null root and no
    // error; callers must test for it.
    CWindowRole* renderer = nullptr;
    if (CErrorChain* error = findObjectChecked(&renderer, name))
        return BRV_PASS(error, fullName);
    *rootView = dynamic_cast<CObject*>(renderer)->parent;
    return nullptr;
}

CErrorChain* CWindowSharedData::addWindow(CObject* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    // The name is registered before the blocking pass so that the new window takes part in it,
    // either as the modal window or as one to block. It stays registered if that pass fails.
    windows.append(renderer->fullName);
    if (CErrorChain* error = updateBlocking())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowSharedData::removeWindow(CObject* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    const int index = indexOf(windows, renderer->fullName);
    if (index >= 0)
        removeAt(windows, index);
    // Runs even when the name was not listed. Removing the modal window is what unblocks the
    // others: the pass then finds no modal root, or an earlier one, and sets the flags anew.
    if (CErrorChain* error = updateBlocking())
        return BRV_PASS(error, fullName);
    // A stand-alone main window once ended the thread's message loop here; that loop is the
    // host's, so the record only forgets its main window.
    if (!mainWindow.isEmpty() && mainWindow == renderer->fullName)
        mainWindow = CString::emptyString;
    return nullptr;
}

CErrorChain* CWindowSharedData::updateBlocking()
{
    const int count = windows.count();
    if (count == 0)
        return nullptr;
    // Every name is resolved before any attribute changes.
    CSmallArray<CObject*, 4> roots;
    for (int i = 0; i < count; ++i) {
        CObject* root = nullptr;
        if (CErrorChain* error = rootViewOf(windows[i], &root))
            return BRV_PASS(error, fullName);
        roots.append(root);
    }
    // Later entries overwrite earlier ones, so with two modal windows the one registered last
    // decides.
    CString modalRoot;
    for (int i = 0; i < count; ++i)
        if (roots[i] != nullptr && roots[i]->getAttrBool(CString("is-modal-window")))
            modalRoot = roots[i]->fullName;

    const CString blocked("is-blocked");
    // The names of the root views, so that a handler that destroys a window is survived.
    CStringList rootNames;
    // A null root is stored as an empty name, which the next loop resolves to null and skips.
    for (int i = 0; i < count; ++i)
        rootNames.append(nameOf(roots[i]));
    for (int i = 0; i < rootNames.count(); ++i) {
        CObject* root = resolve(rootNames[i]);
        if (root == nullptr)
            continue;
        // With windows A, modal M and N nested in M, the flags become A 1, M 0 and N 0. Without a
        // modal window the first test is true for every root, which clears old flags.
        const bool inside = modalRoot.isEmpty() || root->fullName == modalRoot || root->isDescendantOf(modalRoot);
        if (CErrorChain* error = root->setAttrInt(blocked, inside ? 0 : 1, true))
            return BRV_PASS(error, fullName);
    }
    if (modalRoot.isEmpty())
        return nullptr;
    if (CErrorChain* error = setHintView(nullptr, nullptr))
        return BRV_PASS(error, fullName);
    // If this pass was started by a hover handler, updateHover merely notes the request and
    // carries it out once the running update is done.
    if (CErrorChain* error = updateHover(nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Picks the window first, then asks that window alone for the view. A point on the chosen window's
// border therefore gives null, even if another window lies beneath it.
CObject* CWindowSharedData::findViewAt(double x, double y, bool forHint)
{
    CWindowRole* candidate = nullptr;
    double candidateX = 0.0;
    double candidateY = 0.0;
    double candidateWidth = 0.0;
    double candidateHeight = 0.0;
    for (int i = 0; i < windows.count(); ++i) {
        CObject* object = resolve(windows[i]);
        CWindowRole* renderer = object != nullptr ? dynamic_cast<CWindowRole*>(object) : nullptr;
        // A name that no longer resolves is a window on its way out: it holds nothing.
        if (renderer == nullptr || object->getAttrBool(CString("is-blocked")))
            continue;
        if (CErrorChain* error = renderer->updateActualPosition())
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        double ox = 0.0;
        double oy = 0.0;
        double width = 0.0;
        double height = 0.0;
        renderer->windowOrigin(ox, oy);
        renderer->contentSize(width, height);
        // The right and bottom edges are excluded, so adjoining windows never both claim a point:
        // with ox 100 and width 50, x from 100 up to but not including 150 is inside.
        if (!(ox <= x && x < ox + width && oy <= y && y < oy + height))
            continue;
        // Under the same top-level window the later registered one replaces the candidate. Between
        // different top-level windows, the new one wins only if the candidate reports that it is
        // below it.
        if (candidate != nullptr && candidate->topWindowHandle() != renderer->topWindowHandle()
            && !candidate->isBelow(renderer))
            continue;
        candidate = renderer;
        candidateX = ox;
        candidateY = oy;
        candidateWidth = width;
        candidateHeight = height;
    }
    if (candidate == nullptr)
        return nullptr;
    const double rx = x - candidateX;
    const double ry = y - candidateY;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    candidate->innerBorders(left, top, right, bottom);
    // Both ends are included here. With width 200 and left and right borders of 4, rx may run from
    // 5 to 195.
    if (!(left + 1.0 <= rx && top + 1.0 <= ry && rx <= candidateWidth - 1.0 - right
          && ry <= candidateHeight - 1.0 - bottom))
        return nullptr;
    return candidate->viewAt(rx, ry, forHint);
}

CErrorChain* CWindowSharedData::closeWindow(CObject* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    CWindowCloser* closer = windowCloser.getChecked();
    if (closer == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CWindowSharedData_closeWindow_NoCloser Unable to find window closer.");
    const int32_t queueId = closer->addRequest(renderer->fullName);
    // Left empty when the renderer has no parent; the walk below then adds no confirmers.
    const CString closingRoot(nameOf(renderer->parent));

    // Modal windows answer first, then the others; within each, the newest first.
    for (int pass = 0; pass < 2; ++pass) {
        const bool modal = pass == 0;
        // For A, modal B, C and modal D registered in that order, with B, C and D nested in the
        // closing, non-modal A, the confirmers are added as D, B, C, A. The closing window matches
        // by its own root name, so it is asked too.
        for (int i = windows.count() - 1; i >= 0; --i) {
            CObject* root = nullptr;
            if (CErrorChain* error = rootViewOf(windows[i], &root))
                return BRV_PASS(error, fullName);
            if (root == nullptr || closingRoot.isEmpty())
                continue;
            if (root->fullName != closingRoot && !root->isDescendantOf(closingRoot))
                continue;
            if (root->getAttrBool(CString("is-modal-window")) == modal)
                closer->addConfirmer(queueId, root->fullName);
        }
    }
    // Started last, once the queue holds its confirmers.
    if (CErrorChain* error = closer->closeWindow(queueId))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowSharedData::requestOpen(const CString& openerView, const CString& popupTag,
                                            const CString& popupName, CAttrMap& popupAttributes,
                                            const CString& waitFor, bool showErrors, bool queued)
{
    // A missing opener is an error here, since the popup was asked for; hasQueuedPopup and
    // popupWindowClosed use openerIfAny and accept its absence.
    CWindowOpener* opener = windowOpener.getChecked();
    if (opener == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CWindowSharedData_requestOpen_NoOpener Unable to find window opener.");
    if (CErrorChain* error =
            opener->requestPopup(openerView, popupTag, popupName, popupAttributes, waitFor, showErrors, queued))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CWindowOpener* CWindowSharedData::openerIfAny()
{
    return dynamic_cast<CWindowOpener*>(findObject(CString(".window-opener")));
}

bool CWindowSharedData::hasQueuedPopup(const CString& openerView)
{
    CWindowOpener* opener = openerIfAny();
    return opener != nullptr && opener->hasQueued(openerView);
}

void CWindowSharedData::popupWindowClosed(const CString& window)
{
    // There is no error to return from here, so a failure is logged and freed.
    if (CWindowOpener* opener = openerIfAny())
        if (CErrorChain* error = opener->windowClosed(window))
            CErrorChain::logAndFree(error);
}

void CWindowSharedData::setMainWindow(CObject* renderer)
{
    // A null renderer stores the empty name, which clears the entry. setPopup and setClickWindow
    // work the same way.
    mainWindow = nameOf(renderer);
}

CObject* CWindowSharedData::getMainWindow()
{
    return resolve(mainWindow);
}

void CWindowSharedData::setPopup(CObject* openerView, CObject* renderer)
{
    popupOpener = nameOf(openerView);
    popupWindow = nameOf(renderer);
}

CObject* CWindowSharedData::getPopupWindow()
{
    return resolve(popupWindow);
}

CObject* CWindowSharedData::getPopupRootView()
{
    CObject* renderer = getPopupWindow();
    return renderer != nullptr ? renderer->parent : nullptr;
}

void CWindowSharedData::setClickWindow(CObject* renderer)
{
    clickWindow = nameOf(renderer);
}

CObject* CWindowSharedData::getClickWindow()
{
    return resolve(clickWindow);
}

// ---------------------------------------------------------------------------------------
// Hover

CErrorChain* CWindowSharedData::updateHover(CObject* view)
{
    if (hoverBusy != 0) {
        // The flag is needed beside the name: an empty pending name is a real request, meaning
        // that the pointer left.
        hoverPending = 1;
        pendingHoverView = nameOf(view);
        return nullptr;
    }
    CErrorChain* error = hoverOnce(view);
    // Requests made by the handlers of this update: only the last one runs, now.
    while (error == nullptr && hoverPending != 0) {
        // Cleared before the round runs, so that a handler can set it again for another round. The
        // loop ends when a round makes no new request or fails.
        hoverPending = 0;
        const CString next(pendingHoverView);
        // A pending view destroyed in the meantime resolves to null and counts as the pointer
        // having left.
        error = hoverOnce(resolveView(next));
    }
    if (error != nullptr) {
        // A failing handler drops the request it may have made; the next update starts clean.
        hoverPending = 0;
        return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CWindowSharedData::hoverOnce(CObject* view)
{
    // Comparing the innermost entry is enough to see that the same view is still hovered. A null
    // view with a filled chain goes on, so that the old views get their exit.
    if (hoverChain.count() > 0) {
        if (view != nullptr && resolve(hoverChain[0]) == view)
            return nullptr;
    } else if (view == nullptr) {
        return nullptr;
    }

    hoverBusy = 1;
    CStringList old;
    copyList(hoverChain, old);
    CStringList chain;
    CStringList enter;
    // Climbs from the hovered view to the root. Views found in the old chain too are struck from
    // it and get neither enter nor exit; what remains in old has been left. Moving from a to b,
    // both under p, gives exit a, enter b, and top-exit for p.
    for (CObject* v = view; v != nullptr;) {
        CViewRole* role = roleOf(v);
        if (role == nullptr)
            break;
        chain.append(v->fullName);
        const int at = indexOf(old, v->fullName);
        if (at >= 0)
            removeAt(old, at);
        else if (!role->isDisabled())
            enter.append(v->fullName);
        v = role->parentViewObject();
    }
    CStringList exit;
    for (int i = 0; i < old.count(); ++i) {
        CObject* left = resolve(old[i]);
        if (left == nullptr)
            continue;
        const int at = indexOf(enter, left->fullName);
        if (at >= 0)
            removeAt(enter, at);
        else
            exit.append(left->fullName);
    }
    // Stored before any event runs, so handlers that read hoverChain see the new state.
    copyList(chain, hoverChain);

    // Names are resolved again before each event: a handler may have destroyed a view.
    CErrorChain* error = nullptr;
    for (int i = 0; error == nullptr && i < exit.count(); ++i)
        if (CObject* target = resolve(exit[i]))
            error = target->runEvent(CString("mouse-exit"));
    for (int i = 0; error == nullptr && i < enter.count(); ++i)
        if (CObject* target = resolve(enter[i]))
            error = target->runEvent(CString("mouse-enter"));
    // Starts at 1 because entry 0 is the hovered view itself.
    for (int i = 1; error == nullptr && i < chain.count(); ++i)
        if (CObject* target = resolve(chain[i]))
            error = target->runEvent(CString("mouse-top-exit"));
    // Errors end the loops above instead of returning, so this line is reached on failure as well.
    hoverBusy = 0;
    return error;
}

// ---------------------------------------------------------------------------------------
// Hints

CErrorChain* CWindowSharedData::setHintView(CObject* view, CObject* renderer)
{
    if (showHints == 0)
        return nullptr;
    if (resolveView(hintView) == view)
        return nullptr;
    // Recorded even if no window is found below, in which case nothing is written to a status
    // object.
    hintView = nameOf(view);

    CObject* window = renderer;
    if (window == nullptr && view != nullptr) {
        CObject* root = roleOf(view) != nullptr ? roleOf(view)->rootViewObject() : nullptr;
        if (root != nullptr)
            window = resolve(root->getAttrString(CString("window")));
    }
    // Reached with both arguments null, as from updateBlocking: the text is then cleared in the
    // window that last showed a hint.
    if (window == nullptr)
        window = resolve(hintWindow);
    if (window == nullptr)
        return nullptr;
    hintWindow = window->fullName;
    if (CErrorChain* error = updateHint())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowSharedData::updateHint()
{
    CObject* window = resolve(hintWindow);
    if (window == nullptr)
        return nullptr;
    CObject* root = window->parent;
    CObject* status = nullptr;
    if (root != nullptr) {
        // The leading dot makes the path relative to the root view: "status" becomes ".status".
        CString path(".");
        path.append(root->getAttrString(CString("window-status-path")));
        status = root->findObject(path);
    }
    if (status == nullptr)
        return BRV_ERROR(fullName,
                         "@brvstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");

    // Stays empty when there is no hint view or no ancestor has a text; writing it then clears the
    // title.
    CString text;
    for (CObject* v = resolveView(hintView); v != nullptr;) {
        CViewRole* role = roleOf(v);
        if (role == nullptr)
            break;
        if (!role->hintText().isEmpty()) {
            text = role->hintText();
            break;
        }
        v = role->parentViewObject();
    }
    if (CErrorChain* error = status->setAttrText(CString("title"), text, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Key focus

CErrorChain* CWindowSharedData::setFocusView(CObject* renderer, CObject* view, uint8_t isTab)
{
    // A request from a blur or focus handler is dropped and reported as success, so handlers
    // cannot move the focus in a loop.
    if (focusBusy != 0)
        return nullptr;
    focusBusy = 1;
    CErrorChain* error = changeFocus(renderer, view, isTab);
    // Released on every exit: one failing handler must not stop the focus for good.
    focusBusy = 0;
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowSharedData::changeFocus(CObject* renderer, CObject* view, uint8_t isTab)
{
    CObject* oldWindow = resolve(focusWindow);
    CObject* oldView = resolveView(focusView);
    // Also true when both are null; focusWindow then keeps its value, whatever renderer is.
    if (view == oldView)
        return nullptr;
    const CString newWindow(nameOf(renderer));

    // If the old window is no longer registered, both the blur event and the hook removal are
    // skipped.
    if (oldView != nullptr && oldWindow != nullptr && indexOf(windows, oldWindow->fullName) >= 0) {
        const CString oldWindowName(oldWindow->fullName);
        if (!roleOf(oldView)->isDisabled())
            if (CErrorChain* error = oldView->runEvent(CString("blur")))
                return error;
        // The blur handler may have closed the window: it is looked up again.
        if (CWindowRole* windowRole = dynamic_cast<CWindowRole*>(resolve(oldWindowName)))
            CKeyboardHook::detach(windowRole->windowHandle());
    }
    // Cleared before the new view is examined, so a refused or null view leaves no view focused.
    focusView = CString::emptyString;

    CViewRole* role = roleOf(view);
    if (role != nullptr && role->isFocusable() && !role->isDisabled()) {
        // Set before the event, so that a focus handler already finds the new view recorded.
        focusView = view->fullName;
        if (CWindowRole* windowRole = dynamic_cast<CWindowRole*>(renderer))
            CKeyboardHook::attach(windowRole->windowHandle());
        CAttrMap attributes;
        attributes.findOrInsertValue("is-tab").setInt(isTab);
        if (CErrorChain* error = view->runEvent(CString("focus"), attributes))
            return error;
    }
    focusWindow = newWindow;
    return nullptr;
}

} // namespace brv
