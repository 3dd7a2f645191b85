/*
 * Drives one editor window: its set-up under a root view, its place on screen, popups, closing,
 * activation, auto-clicks and keys. Events arrive by name and pass through the handler map, whose
 * thunks call the matching operation and hand back its error chain. The windows of an instance
 * meet in the shared data object, which holds the focus view, the popup and its opener, the main
 * window and the last input state. Set-up has to find the root view, its sector map and an event
 * bridge on the current thread before the window can work. Closing runs the other way:
 * registrations go first, then the system window, then the tree.
 */
#include "UI/Windows/CWindowRenderer.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Other/Graphics/CSectorMap.h"
#include "Platform/Thread.h"
#include "Platform/WindowSystem.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Windows/CUnsavedSettingNotice.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

// Editing codes the key dispatch makes of Ctrl and Shift combinations.
constexpr int32_t kKeyInsert = 0x7F02;
// 32532 is 0x7F14, one past Shift's 0x7F13 in the named keys of CWindowProc, and the commands run
// on to 32537 (0x7F19), so no command shares a value with a named key.
constexpr int32_t kKeySelectAll = 32532;
constexpr int32_t kKeyCut = 32533;
constexpr int32_t kKeyCopy = 32534;
constexpr int32_t kKeyPaste = 32535;
constexpr int32_t kKeyUndo = 32536;
constexpr int32_t kKeyRedo = 32537;
// No entry of the named key table in CWindowProc carries these two codes. dispatchKey drops them
// when marked as special; the same values unmarked are typed characters and pass.
constexpr int32_t kKeyDropped1 = 0x7F0F;
constexpr int32_t kKeyDropped2 = 0x7F10;
// Named keys a text view gives a meaning of its own with Ctrl held (word moves, the ends of
// the text, word deletion, a line break, a tab): Delete up to Down.
constexpr int32_t kKeyDelete = 0x7F03;
constexpr int32_t kKeyDown = 0x7F0E;

// --- handler thunks: the map's entries call the renderer's operations
template <CErrorChain* (CWindowRenderer::*Op)()>
CErrorChain* plain(CObject* object)
{
    if (CErrorChain* error = (static_cast<CWindowRenderer*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// The operation is a template argument, so each one yields a plain function the map can hold. The
// cast needs the object to be a CWindowRenderer, which holds as long as these thunks are
// registered only in this class's buildHandlerMap.
template <CErrorChain* (CWindowRenderer::*Op)(CAttrMap&)>
CErrorChain* withAttrs(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CWindowRenderer*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// A press, a release, a turn of the wheel or a key: the change it makes (or the drag it ends)
// may be a setting whose store failed, which this window then tells (CUnsavedSettingNotice) once
// the event is handled. A move does not: a message opened in the middle of a drag would take it.
template <CErrorChain* (CWindowRenderer::*Op)(CAttrMap&)>
CErrorChain* input(CObject* object, CAttrMap& attributes)
{
    auto* renderer = static_cast<CWindowRenderer*>(object);
    CErrorChain* error = (renderer->*Op)(attributes);
    // An operation that failed skips the notice, so at most one error chain comes out of here.
    if (error == nullptr)
        error = renderer->tellUnsavedSettings();
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Accepts an event and reports success without acting on it.
CErrorChain* nothing(CObject*)
{
    return nullptr;
}

// Serves both "x" and "y": the operation receives the new value but not which of the two
// attributes it belongs to.
CErrorChain* positionThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CWindowRenderer*>(object)->onPositionAttr(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CWindowRenderer::~CWindowRenderer()
{
    CDispatchScratch::release(renderDispatch);
}

// A missing entry and one that does not convert both read as false, so senders may leave out flags
// that are not set.
bool CWindowRenderer::eventBool(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(name);
    bool value = false;
    return node != nullptr && node->value.getBool(value) && value;
}

// Missing or unconvertible values read as 0. For "keycode" that means no key at all, which
// dispatchKey drops.
int32_t CWindowRenderer::eventInt(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(name);
    int32_t value = 0;
    return node != nullptr && node->value.getInt(value) ? value : 0;
}

double CWindowRenderer::eventReal(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(name);
    double value = 0.0;
    return node != nullptr && node->value.getReal(value) ? value : 0.0;
}

CObject* CWindowRenderer::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWindowRenderer(), handlers);
}

// The thunk chosen for an event decides two things: whether its attributes reach the operation,
// and whether failed setting stores are told afterwards (input only). A new event needs an entry
// here before its operation can be reached by name.
void CWindowRenderer::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("x"), &positionThunk);
    handlers->attrHandlers.setAttrHandler(CString("y"), &positionThunk);
    CHandlerMap& events = handlers->eventHandlers;
    using R = CWindowRenderer;
    events.setEventHandler(CString("activate-window"), &plain<&R::onActivateWindow>);
    events.setEventHandler(CString("auto-click-timer"), &plain<&R::onAutoClickTimer>);
    events.setEventHandlerWithAttrs(CString("change-key-focus"), &withAttrs<&R::onChangeKeyFocus>);
    events.setEventHandler(CString("close-app"), &plain<&R::onCloseApp>);
    events.setEventHandler(CString("close-window"), &plain<&R::onCloseWindow>);
    events.setEventHandler(CString("constrain-window"), &plain<&R::onConstrainWindow>);
    events.setEventHandler(CString("content-ready"), &plain<&R::onContentReady>);
    events.setEventHandler(CString("deactivate-timer"), &plain<&R::onDeactivateTimer>);
    events.setEventHandler(CString("deactivate-window"), &plain<&R::onDeactivateWindow>);
    events.setEventHandler(CString("focus-lost"), &plain<&R::onFocusLost>);
    events.setEventHandlerWithAttrs(CString("key-press"), &input<&R::onKeyPress>);
    events.setEventHandlerWithAttrs(CString("key-release"), &input<&R::onKeyRelease>);
    events.setEventHandlerWithAttrs(CString("mouse-button"), &input<&R::onMouseButton>);
    events.setEventHandler(CString("mouse-button-reset"), &nothing);
    events.setEventHandler(CString("mouse-exit"), &plain<&R::onMouseExit>);
    events.setEventHandlerWithAttrs(CString("mouse-move"), &withAttrs<&R::onMouseMove>);
    events.setEventHandlerWithAttrs(CString("mouse-wheel"), &input<&R::onMouseWheel>);
    events.setEventHandlerWithAttrs(CString("mouse-xbutton"), &withAttrs<&R::onMouseXButton>);
    events.setEventHandlerWithAttrs(CString("paint"), &withAttrs<&R::onPaint>);
    events.setEventHandler(CString("perform-close-window"), &plain<&R::onPerformCloseWindow>);
    events.setEventHandlerWithAttrs(CString("popup-changed"), &withAttrs<&R::onPopupChanged>);
    events.setEventHandler(CString("popup-close"), &plain<&R::onPopupClose>);
    events.setEventHandler(CString("popup-position-timer"), &nothing);
    events.setEventHandler(CString("render-timer"), &plain<&R::onRenderTimer>);
    events.setEventHandler(CString("reset-auto-click"), &plain<&R::onResetAutoClick>);
    events.setEventHandlerWithAttrs(CString("update-window-bounds"), &withAttrs<&R::onUpdateWindowBounds>);
    events.setEventHandler(CString("update-window-origin"), &plain<&R::onUpdateWindowOrigin>);
    events.setEventHandler(CString("winpos-store-timer"), &plain<&R::onWinposStoreTimer>);
}

// ---------------------------------------------------------------------------------------
// Set-up and tree

CErrorChain* CWindowRenderer::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    frameCounter = 0;
    globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    globalSettings.logIfMissing = true;
    sharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr, CString::emptyString);
    sharedData.logIfMissing = true;
    // Both are looked up at every frame; a change of any name finds them anew.
    globalSettings.keepsFound = true;
    sharedData.keepsFound = true;
    isHoverOwner = 0;
    isPluginVst = getAttrBool(CString("is-plugin-vst")) ? 1 : 0;
    isResizePending = 0;
    isMainWindow = getAttrBool(CString("is-main-window")) ? 1 : 0;

    // The renderer has to be a direct child of the root view: the parent is taken as the root
    // without searching further up.
    CViewRole* root = dynamic_cast<CViewRole*>(parent);
    if (root == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CWindow_init_NoRootView Unable to find root view.");
    rootView = parent;
    rootViewRole = root;
    // This attribute is the way back from a view to its window: windowOfView and onPopupChanged
    // read the name from the root view and look the renderer up with it.
    if (CErrorChain* error = rootView->setAttrText(CString("window"), fullName, true))
        return BRV_PASS(error, fullName);
    constrainY = rootView->getAttrReal(CString("constrain-y"));
    uniqueName = rootView->getAttrString(CString("unique-name"));
    sectorMap = root->tileGrid();
    if (sectorMap == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CWindow_init_NoSectorMap Unable to find sector map.");

    // Missing shared data does not fail the set-up; the window is then simply not registered, and
    // the operations that need the shared data check for null themselves.
    if (CWindowSharedData* shared = sharedData.find())
        if (CErrorChain* error = shared->addWindow(this))
            return BRV_PASS(error, fullName);

    uint32_t bridgeThread = 0;
    CObjectEventBridge* bridge = nullptr;
    // A bridge that belongs to another thread is refused just like a missing one.
    if (findEventBridge(this, bridgeThread, bridge) == nullptr || bridge == nullptr ||
        bridgeThread != currentThreadId())
        return BRV_ERROR(fullName, "@brvstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");
    eventBridge = bridge;

    initialX = rootView->getAttrInt(CString("window-x"));
    initialY = rootView->getAttrInt(CString("window-y"));
    if (CErrorChain* error = setAttrReal(CString("x"), initialX, false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrReal(CString("y"), initialY, false))
        return BRV_PASS(error, fullName);

    helperWindow = rootView->getAttrBool(CString("is-helper-window")) ? 1 : 0;
    isPopupWindow = rootView->getAttrBool(CString("is-popup-window")) ? 1 : 0;
    // A popup registers itself together with its opener. Without an opener name the popup is still
    // registered, with a null opener, and onPerformCloseWindow then has nobody to notify.
    if (isPopupWindow != 0) {
        const CString& openerName = rootView->getAttrString(CString("opener"));
        CObject* opener = openerName.isEmpty() ? nullptr : findObject(openerName);
        if (CWindowSharedData* shared = sharedData.find())
            shared->setPopup(opener, this);
    }
    isPositionStored = rootView->getAttrBool(CString("is-window-position-stored")) ? 1 : 0;
    isPositionStoredGlobally = rootView->getAttrBool(CString("is-window-position-stored-globally")) ? 1 : 0;
    return nullptr;
}

CErrorChain* CWindowRenderer::initContent()
{
    if (CErrorChain* error = CObject::initContent())
        return BRV_PASS(error, fullName);
    // The window was added to the shared data in init; it becomes the main window only at this
    // later stage. onCloseApp finds it through this registration.
    if (isMainWindow != 0)
        if (CWindowSharedData* shared = sharedData.find())
            shared->setMainWindow(this);
    return nullptr;
}

CErrorChain* CWindowRenderer::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    // The timers are looked up as children of this renderer, and only those the window's kind
    // calls for: auto-click with a timeout above zero, deactivation for a popup, rendering for
    // every window. A pointer not looked up here has to be checked for null, as destroyWindow
    // does.
    if (rootView->getAttrReal(CString("auto-click-timeout")) > 0.0)
        if (CErrorChain* error = findObjectChecked(&autoClickTimer, CString(".auto-click-timer")))
            return BRV_PASS(error, fullName);
    if (isPopupWindow != 0)
        if (CErrorChain* error = findObjectChecked(&deactivateTimer, CString(".deactivate-timer")))
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&renderTimer, CString(".render-timer")))
        return BRV_PASS(error, fullName);
    if (isPositionStored != 0) {
        // Unlike the timers above, this one is held through a link that forwards its "tick" as the
        // event "winpos-store-timer", which the handler map leads to onWinposStoreTimer.
        winposStoreTimer.init(this, CString(".winpos-store-timer"), CString::emptyString, nullptr,
                              CString::emptyString);
        winposStoreTimer.logIfMissing = true;
        winposStoreTimer.forwardEvent(CString("tick"), CString("winpos-store-timer"));
    }
    return nullptr;
}

// The order matters: the window leaves the shared data while its handle still exists, then the
// system window goes, then the base class cuts the tie to the tree. Missing shared data is not
// logged here, since it may be gone already when a whole tree is taken down. The method returns
// nothing, so an error is logged and the detaching goes on.
void CWindowRenderer::detachFromParent()
{
    sharedData.logIfMissing = false;
    if (CWindowSharedData* shared = sharedData.find())
        if (CErrorChain* error = shared->removeWindow(this))
            CErrorChain::logAndFree(error);
    destroyWindow(false);
    CObject::detachFromParent();
}

// Can be called more than once: isWindowOpen lets the first call through and turns later ones
// away, so detachFromParent may follow onPerformCloseWindow. With detachTimers the renderer also
// stops listening to its timers and forgets them, so that no tick reaches a closed window.
void CWindowRenderer::destroyWindow(bool detachTimers)
{
    if (isWindowOpen == 0)
        return;
    if (detachTimers) {
        // Holds the addresses of the members, not their values, so that the loop can set the
        // members themselves to null.
        CTimer** timers[] = {&autoClickTimer, &deactivateTimer, &renderTimer};
        for (CTimer** timer : timers)
            if (*timer != nullptr) {
                unlistenObject((*timer)->fullName, CString("tick"));
                *timer = nullptr;
            }
    }
    if (window != kNoPlatformWindow) {
        // The keyboard hook is keyed by the window handle, so it is detached while the handle is
        // still valid. A helper window skips this step.
        if (helperWindow == 0)
            CKeyboardHook::detach(window);
        (void)windowDestroy(window);
        window = kNoPlatformWindow;
    }
    isWindowOpen = 0;
}

// Reads the window's bounds and keeps two positions: the origin is what the system shows now, the
// position is where the window is meant to be. With a request for 300, 200 pending and the system
// still showing 100, 100, the origin becomes 100, 100 while the position stays as it was, until a
// read matches or the grace runs out. If the bounds cannot be read, the last values are kept and
// written to the attributes again.
CErrorChain* CWindowRenderer::updateActualPosition()
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (window != kNoPlatformWindow && windowBounds(window, x, y, width, height)) {
        windowOriginX = x;
        windowOriginY = y;
        // Until the system shows the window where this renderer last asked for it, a read is
        // older than that request (a window manager carries requests out a while later):
        // taken as the window's position, it would move the window back to where it was. A
        // manager that has not shown the window there within the grace has placed it
        // elsewhere of its own accord.
        if (isPlacementUnconfirmed == 0 || (x == placedX && y == placedY) || CUIClock::now() >= placementDeadline) {
            isPlacementUnconfirmed = 0;
            windowPositionX = x;
            windowPositionY = y;
        }
    }
    // A drag keeping the pointer in the window comes here at every step: the entries are
    // kept, and found again only when the set lost one meanwhile.
    if (readOnly)
        return nullptr;
    // Each value is read at its write: an object linked to one of them may move the window.
    double CWindowRenderer::*const values[4] = {&CWindowRenderer::windowOriginX, &CWindowRenderer::windowOriginY,
                                                &CWindowRenderer::windowPositionX, &CWindowRenderer::windowPositionY};
    // The index ties each member to its entry in positionEntries, so the order of the array above
    // has to match the order of the names there.
    for (int i = 0; i < 4; ++i)
        if (CErrorChain* error = setEntryReal(positionEntries.entry(attributes, i), this->*values[i], false))
            return BRV_PASS(error, fullName);
    return nullptr;
}

// Sets a new size at the current window position. The request is noted before the system is asked,
// so that a position read while the call runs is already judged against it.
void CWindowRenderer::requestBounds(double width, double height)
{
    if (window == kNoPlatformWindow)
        return;
    notePlacement(roundToInt32(windowPositionX, 0), roundToInt32(windowPositionY, 0));
    (void)windowSetBounds(window, placedX, placedY, roundToInt32(width, 0), roundToInt32(height, 0));
    confirmPlacement();
}

// Each new request replaces the last one and restarts the grace. A child window is never marked as
// unconfirmed, so updateActualPosition takes over its reads at once.
void CWindowRenderer::notePlacement(int32_t x, int32_t y)
{
    placedX = x;
    placedY = y;
    isPlacementUnconfirmed = isChildWindow == 0 ? 1 : 0;
    placementDeadline = CUIClock::now() + kPlacementGraceSeconds;
}

void CWindowRenderer::confirmPlacement()
{
    // A system that moves windows at once (no window manager between) shows the place now.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Only the place is compared, not the size. A failed or differing read leaves the mark
    // standing, and updateActualPosition settles it later.
    if (window != kNoPlatformWindow && windowBounds(window, x, y, width, height) && x == placedX && y == placedY)
        isPlacementUnconfirmed = 0;
}

// ---------------------------------------------------------------------------------------
// Roles

CViewRole* CWindowRenderer::rootRole()
{
    return rootViewRole;
}

CWindowSharedData* CWindowRenderer::windowSharedData()
{
    return sharedData.find();
}

// Lends the set to one paint at a time. The taker has to call givePaintAttributes afterwards, even
// when the paint failed, as translateRecord does; otherwise later paints would get null and build
// a set of their own each time.
CAttrMap* CWindowRenderer::takePaintAttributes()
{
    if (paintAttributesTaken)
        return nullptr;
    paintAttributesTaken = true;
    return &paintAttributes;
}

// Gives the origin as last read and does not ask the system, so a caller that needs the present
// place runs updateActualPosition first.
void CWindowRenderer::windowOrigin(double& x, double& y)
{
    x = windowOriginX;
    y = windowOriginY;
}

void CWindowRenderer::contentSize(double& width, double& height)
{
    CViewRole* root = rootRole();
    const CRealRect clip = root != nullptr ? root->clipRect() : CRealRect();
    width = clip.width;
    height = clip.height;
}

void CWindowRenderer::innerBorders(float& left, float& top, float& right, float& bottom)
{
    // The root view's inner borders come with the layout engine; until then none.
    left = top = right = bottom = 0.0f;
}

// An unknown order counts as below: without a top-level window of its own, or without another
// window to compare with, the answer is true.
bool CWindowRenderer::isBelow(CWindowRole* other)
{
    if (topWindow == kNoPlatformWindow || other == nullptr)
        return true;
    const PlatformWindow otherTop = other->topWindowHandle();
    return !windowIsAbove(topWindow, otherTop);
}

CObject* CWindowRenderer::viewAt(double x, double y, bool forHint)
{
    if (sectorMap == nullptr)
        return nullptr;
    return dynamic_cast<CObject*>(sectorMap->findViewAt(x, y, forHint));
}

// Gives null for an empty name, an unknown one and an object that is no view, so a caller can use
// the result as a view without checking its kind.
CObject* CWindowRenderer::findView(const CString& name)
{
    if (name.isEmpty())
        return nullptr;
    CObject* found = findObject(name);
    return dynamic_cast<CViewRole*>(found) != nullptr ? found : nullptr;
}

// Goes from the view to its root view and from there, by the "window" name that init stored, to
// the renderer. A null view, a view without a root and a root without a window all give null.
CWindowRenderer* CWindowRenderer::windowOfView(CObject* view)
{
    auto* role = dynamic_cast<CViewRole*>(view);
    if (role == nullptr)
        return nullptr;
    CObject* root = role->rootViewObject();
    if (root == nullptr)
        return nullptr;
    const CString& name = root->getAttrString(CString("window"));
    return name.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(name));
}

bool CWindowRenderer::builtinRefresh()
{
    CObject* settings = globalSettings.find();
    return settings != nullptr && settings->getAttrBool(CString("builtin-refresh"));
}

CErrorChain* CWindowRenderer::setRealNow(const CString& name, double value)
{
    if (CErrorChain* error = setAttrReal(name, value, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Popups and closing

CErrorChain* CWindowRenderer::onPerformCloseWindow()
{
    CWindowSharedData* shared = sharedData.find();
    if (isPopupWindow != 0 && shared != nullptr) {
        // The opener has to be resolved and told before setPopup clears the pair, because
        // popupOpener is the only route to it here.
        if (CObject* opener = shared->resolveView(shared->popupOpener))
            if (CErrorChain* error = opener->runEvent(CString("popup-closed")))
                return BRV_PASS(error, fullName);
        shared->setPopup(nullptr, nullptr);
    }
    if (shared != nullptr)
        shared->popupWindowClosed(fullName);
    destroyWindow(true);
    // Kept as the last step: this renderer is a child of the root view being released, so nothing
    // of it may be used after this call.
    if (rootView != nullptr)
        rootView->releaseBridged();
    return nullptr;
}

// "popup" names the root view of the popup, not its window; the renderer is reached through the
// root's "window" attribute. Empty or unknown names become null, so an event with neither name
// clears the registration.
CErrorChain* CWindowRenderer::onPopupChanged(CAttrMap& attributes)
{
    const CString openerName = attributes.findOrInsertValue("opener").getText();
    const CString popupName = attributes.findOrInsertValue("popup").getText();
    CObject* opener = openerName.isEmpty() ? nullptr : findObject(openerName);
    CObject* popupRoot = popupName.isEmpty() ? nullptr : findObject(popupName);
    CWindowRenderer* popup = nullptr;
    if (popupRoot != nullptr) {
        const CString& windowName = popupRoot->getAttrString(CString("window"));
        popup = windowName.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(windowName));
    }
    if (CWindowSharedData* shared = sharedData.find())
        shared->setPopup(opener, popup);
    return nullptr;
}

// The popup closes itself: whichever window gets this event, the shared data names the popup that
// receives "close-window".
CErrorChain* CWindowRenderer::onPopupClose()
{
    CWindowSharedData* shared = sharedData.find();
    CObject* popup = shared != nullptr ? shared->getPopupWindow() : nullptr;
    if (popup == nullptr)
        return nullptr;
    if (CErrorChain* error = popup->runEvent(CString("close-window")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Nothing is destroyed here; the request goes to the shared data, and the teardown itself is the
// work of onPerformCloseWindow.
CErrorChain* CWindowRenderer::onCloseWindow()
{
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    if (CErrorChain* error = shared->closeWindow(this))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Whichever window reports the close, the request goes to the root view of the main window. A main
// window that is a child window ignores it.
CErrorChain* CWindowRenderer::onCloseApp()
{
    CWindowSharedData* shared = sharedData.find();
    auto* main = dynamic_cast<CWindowRenderer*>(shared != nullptr ? shared->getMainWindow() : nullptr);
    if (main == nullptr || main->isChildWindow != 0 || main->rootView == nullptr)
        return nullptr;
    if (CErrorChain* error = main->rootView->runEvent(CString("close-window")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Activation and the timers

CErrorChain* CWindowRenderer::onActivateWindow()
{
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    CObject* popup = shared->getPopupWindow();
    CObject* popupRoot = shared->getPopupRootView();
    if (popup == nullptr || popupRoot == nullptr || rootView == nullptr)
        return nullptr;
    if (!rootView->isSelfOrDescendantOf(popupRoot->fullName) || popupRoot->fullName.isEmpty())
        return nullptr;
    if (popup->readOnly)
        return nullptr;
    if (CErrorChain* error = popup->setAttrInt(CString("popup-deactivated"), 0, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Only marks the popup; closing waits for the deactivate timer. That leaves time for an activation
// inside the popup's own tree to clear the mark before onDeactivateTimer looks at it.
CErrorChain* CWindowRenderer::onDeactivateWindow()
{
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr || shared->getPopupWindow() != this)
        return nullptr;
    if (CErrorChain* error = setAttrInt(CString("popup-deactivated"), 1, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onDeactivateTimer()
{
    if (!getAttrBool(CString("popup-deactivated")))
        return nullptr;
    if (CErrorChain* error = onCloseWindow())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onResetAutoClick()
{
    const double timeout = rootView != nullptr ? rootView->getAttrReal(CString("auto-click-timeout")) : 0.0;
    autoClickDeadline = CUIClock::now() + timeout;
    return nullptr;
}

CErrorChain* CWindowRenderer::onAutoClickTimer()
{
    const double timeout = rootView != nullptr ? rootView->getAttrReal(CString("auto-click-timeout")) : 0.0;
    const double now = CUIClock::now();
    // A deadline below 1.0 counts as not set yet, so the first tick only starts the wait.
    if (autoClickDeadline < 1.0) {
        autoClickDeadline = timeout + now;
        return nullptr;
    }
    if (autoClickDeadline > now)
        return nullptr;
    // Set anew before the checks below, so an attempt that finds nothing to click also waits a
    // full timeout before the next.
    autoClickDeadline = timeout + now;
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    const double px = shared->inputState.x;
    const double py = shared->inputState.y;
    CObject* view = shared->findViewAt(px, py, false);
    // Climbs past click-through views to the first one that takes clicks; the loop also ends when
    // there is no parent left, as the cast of null gives null.
    while (auto* role = dynamic_cast<CViewRole*>(view)) {
        if (!role->isClickThrough())
            break;
        view = role->parentViewObject();
    }
    auto* role = dynamic_cast<CViewRole*>(view);
    if (role == nullptr || !role->isTextView() || role->isDisabled())
        return nullptr;
    // The shared lookup is not limited to this window, so a view of another window is left to that
    // window's own timer.
    if (windowOfView(view) != this || getAttrBool(CString("is-blocked")))
        return nullptr;
    // A failed update does not stop the click; it is logged, and the coordinates below use the
    // origin held so far.
    if (CErrorChain* error = updateActualPosition())
        CErrorChain::logAndFree(error);
    const CRealRect total = role->totalRect();
    CAttrMap click;
    // Turns the pointer's screen position into one relative to the view: with the pointer at 500,
    // the window at 300 and the view at 50 inside it, x is 150.
    click.findOrInsertValue("x").setReal(px - windowOriginX - total.x);
    click.findOrInsertValue("y").setReal(py - windowOriginY - total.y);
    if (CErrorChain* error = view->runEvent(CString("auto-click"), click))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Key focus and keys

CErrorChain* CWindowRenderer::onChangeKeyFocus(CAttrMap& attributes)
{
    const CString path = attributes.findOrInsertValue("key-focus-view").getText();
    const bool tab = eventBool(attributes, "is-tab");
    CObject* view = findView(path);
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    if (CErrorChain* error = shared->setFocusView(this, view, tab ? 1 : 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onFocusLost()
{
    // A loss at or before the deadline is ignored, the deadline itself included. After it, the
    // focus is cleared for the instance as a whole, not just for this window.
    if (!(CUIClock::now() > focusGraceDeadline))
        return nullptr;
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    if (CErrorChain* error = shared->setFocusView(nullptr, nullptr, 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Does nothing unless a failed store is still untold, the window still has a parent and its
// "is-setting-notice-shown" is set, so a window without that attribute leaves the notice alone.
CErrorChain* CWindowRenderer::tellUnsavedSettings()
{
    if (!CUnsavedSettingNotice::anyUntold() || parent == nullptr ||
        !getAttrBool(CString("is-setting-notice-shown")))
        return nullptr;
    if (CErrorChain* error = CUnsavedSettingNotice::tellUntold(parent))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onKeyPress(CAttrMap& attributes)
{
    // The input state is updated before the blocked check, so it keeps following the keys even
    // while the window passes none on.
    if (CWindowSharedData* shared = sharedData.find())
        shared->inputState.updateFromKeyEvent(attributes);
    if (getAttrBool(CString("is-blocked")))
        return nullptr;
    if (CErrorChain* error = dispatchKey(attributes, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onKeyRelease(CAttrMap& attributes)
{
    if (CWindowSharedData* shared = sharedData.find())
        shared->inputState.updateFromKeyEvent(attributes);
    if (getAttrBool(CString("is-blocked")))
        return nullptr;
    if (CErrorChain* error = dispatchKey(attributes, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Sends a key to the focus view of the shared data, after turning Ctrl and Shift combinations into
// editing codes. Presses and releases take the same path, so with the same modifiers both carry
// the same code.
CErrorChain* CWindowRenderer::dispatchKey(CAttrMap& attributes, bool press)
{
    const bool alt = eventBool(attributes, "is-alt");
    const bool ctrl = eventBool(attributes, "is-ctrl");
    const bool shift = eventBool(attributes, "is-shift");
    int32_t code = eventInt(attributes, "keycode");
    // Only a marked code is a named key or a command; the same value unmarked was typed.
    bool special = eventBool(attributes, CWindowProc::kSpecialKeyAttr);
    CWindowSharedData* shared = sharedData.find();
    CObject* view = shared != nullptr ? shared->resolveView(shared->focusView) : nullptr;
    auto* role = dynamic_cast<CViewRole*>(view);
    // The range 0x7F03 to 0x7F0E also covers the codes keyCodeOfUnit gives for units 8, 9 and 13.
    // In a text view these keep their codes with Ctrl held; elsewhere the switch below turns them
    // to 0.
    const bool textEditing = special && role != nullptr && role->isTextView() && code >= kKeyDelete && code <= kKeyDown;
    if (ctrl && !textEditing) {
        const int32_t typed = code;
        // Ctrl+C may arrive as unit 3, which keyCodeOfUnit turns into 3 + 64 = 67, 'C'; a key that
        // gives the letter itself may come in either case, so both are listed. Other Ctrl
        // combinations become 0 and are dropped.
        switch (code) {
        case 'A': case 'a': code = kKeySelectAll; break;
        case 'C': case 'c': code = kKeyCopy; break;
        case 'V': case 'v': code = kKeyPaste; break;
        case 'X': case 'x': code = kKeyCut; break;
        case 'Y': case 'y': code = kKeyRedo; break;
        case 'Z': case 'z': code = kKeyUndo; break;
        case kKeyInsert: code = special ? kKeyCopy : 0; break;
        default: code = 0; break;
        }
        // A code the switch replaced is now a command and needs the mark: 67 became 32534, so it
        // is set. Without it the view would take the code for a typed character.
        special = special || (code != 0 && code != typed);
    }
    // Runs after the Ctrl step and builds on it: Ctrl+Shift+Z is undo by now and becomes redo,
    // while Ctrl+Shift+Insert is already copy and stays so. Shift+Insert alone becomes paste.
    if (shift && special) {
        if (code == kKeyInsert)
            code = kKeyPaste;
        else if (code == kKeyUndo)
            code = kKeyRedo;
    }
    if (code == 0 || (special && (code == kKeyDropped1 || code == kKeyDropped2)))
        return nullptr;
    if (role == nullptr || role->isDisabled())
        return nullptr;
    // The view gets a set of its own with the translated code and mark, so the attributes of the
    // incoming event stay as they were.
    CAttrMap key;
    key.findOrInsertValue("is-alt").setInt(alt ? 1 : 0);
    key.findOrInsertValue("is-ctrl").setInt(ctrl ? 1 : 0);
    key.findOrInsertValue("is-shift").setInt(shift ? 1 : 0);
    key.findOrInsertValue("keycode").setInt(code);
    if (special)
        key.findOrInsertValue(CWindowProc::kSpecialKeyAttr).setInt(1);
    if (CErrorChain* error = view->runEvent(CString(press ? "key-press" : "key-release"), key))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
