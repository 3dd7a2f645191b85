#define BRV_SOURCE_FILE "Sources/UI/Views/CView.cpp"
// The view's side of the popup and window-closing protocols: opening and closing its
// popup through the window opener, taking the popup's result, closing its window and
// answering the window closer, and the error popup.

#include "Core/App/Application.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

// The event attributes that steer "popup-toggle" and are not passed to the popup.
const char* const kToggleOnlyAttributes[] = {"do-showerror", "is-manual-coords", "is-popup-queued", "is-same-width",
                                             "shift-x",      "shift-y",          "tag",             "width-modif"};

/// How many views the "popup-result" now being handled has passed through. Popups live on
/// the one user-interface thread; a thread_local here would put a dynamic TLS block into
/// the plug-in, which hosts load and unload at will.
int32_t g_popupResultDepth = 0;

/// An attribute of an event's set as text; empty when absent. Nothing is inserted.
CString eventText(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(CString(name));
    return node != nullptr ? node->value.getText() : CString::emptyString;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Popups

CErrorChain* CView::onPopupToggle(CAttrMap& attributes)
{
    // A message is told, never toggled: it waits behind a message of the view that stands,
    // which the opener keeps in turn, and takes the place of any other popup.
    const bool queued = CWindowRenderer::eventBool(attributes, "is-popup-queued");
    const auto forgetPopup = [this] {
        popupName = CString::emptyString;
        isPopupOpen = false;
        isPopupQueued = false;
    };
    CString replacedPopup;
    if (!popupName.isEmpty()) {
        CObject* popup = findObject(popupName);
        if (popup == nullptr) {
            // The popup closed by itself meanwhile: this toggle opens a new one.
            forgetPopup();
        } else if (!(queued && isPopupQueued)) {
            replacedPopup = popup->fullName;
            if (CErrorChain* error = popup->runEvent(CString("close-window")))
                return BRV_PASS(error, fullName);
            const bool alwaysCreate = CWindowRenderer::eventBool(attributes, "is-popup-toggle-always-create");
            if (queued || !alwaysCreate)
                forgetPopup();
            if (!queued && !alwaysCreate)
                return nullptr;
        }
    }
    if (CErrorChain* error = requestPopup(attributes, replacedPopup))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::requestPopup(CAttrMap& attributes, const CString& replacedPopup)
{
    const CString popupTag = eventText(attributes, "popup-tag");
    if (popupTag.isEmpty())
        return nullptr;
    CObject* window = getWindowRenderer();
    if (window == nullptr)
        return nullptr;
    const double windowX = window->getAttrReal(CString("actual-x"));
    const double windowY = window->getAttrReal(CString("actual-y"));
    const bool showErrors = CWindowRenderer::eventBool(attributes, "do-showerror");
    const bool queued = CWindowRenderer::eventBool(attributes, "is-popup-queued");
    const double scale = g_uiScale;
    const double shiftX = CWindowRenderer::eventReal(attributes, "shift-x") * scale;
    const double shiftY = CWindowRenderer::eventReal(attributes, "shift-y") * scale;

    CAttrMap request;
    request.copyFrom(attributes);
    for (const char* name : kToggleOnlyAttributes)
        if (CAttrMap::Node* node = request.find(CString(name)))
            request.erase(node);
    request.findOrInsertValue("opener").setText(fullName);

    const CRealRect view = area != nullptr ? area->totalRect : CRealRect();
    if (CWindowRenderer::eventBool(attributes, "is-manual-coords")) {
        request.findOrInsertValue("window-x").setReal(windowX + shiftX);
        request.findOrInsertValue("window-y").setReal(windowY + shiftY);
    } else {
        request.findOrInsertValue("window-x").setReal(windowX + view.x + shiftX);
        request.findOrInsertValue("window-y").setReal(windowY + view.y + view.height + shiftY);
        // A view in the lower half of its window: the popup may go above it instead.
        CView* root = rootAsView();
        const double rootHeight = root->area != nullptr ? root->area->totalRect.height : 0.0;
        if (view.y + 0.5 * view.height > 0.5 * rootHeight)
            request.findOrInsertValue("constrain-y").setReal(windowY + view.y - 2.0 * shiftY);
    }
    if (CWindowRenderer::eventBool(attributes, "is-same-width")) {
        const double widthModif = CWindowRenderer::eventReal(attributes, "width-modif");
        request.findOrInsertValue("popup-width").setReal((view.width + widthModif * scale) / scale);
    } else {
        request.findOrInsertValue("popup-width").setText(CString("compact"));
    }

    CWindowSharedData* shared = windowSharedData.getChecked();
    if (shared == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CView_onPopupToggle_NoWindowSharedData Unable to find the window "
                                   "shared data 'ui.window-shared-data'.");
    ++shared->popupCounter;
    CString name("popup-");
    name.append(CString::fromInt(shared->popupCounter, 1, 10));
    if (CErrorChain* error = shared->requestOpen(fullName, popupTag, name, request, replacedPopup, showErrors, queued))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::onPopupCreated(CAttrMap& attributes)
{
    popupName = eventText(attributes, "window");
    isPopupOpen = CWindowRenderer::eventBool(attributes, "is-popup");
    isPopupQueued = CWindowRenderer::eventBool(attributes, "is-queued");
    return nullptr;
}

CErrorChain* CView::onPopupClosed()
{
    return nullptr;
}

CErrorChain* CView::onPopupResult(CAttrMap& attributes)
{
    // A target that leads back to this view, or a chain of forwards too long to be meant,
    // would forward the result without end.
    if (eventText(attributes, "source") == fullName || g_popupResultDepth >= kMaxPopupResultChain) {
        if (fullName.isEmpty())
            debugLogFormat("%s", "Infinite loop caused by popup-result-target");
        else
            debugLogFormat("%s // %s", "Infinite loop caused by popup-result-target", fullName.narrowed().text8());
        return nullptr;
    }
    if (CErrorChain* error = runCommand(CString("popup-result"), &attributes))
        return BRV_PASS(error, fullName);
    const CString& targetPath = getAttrString(CString("popup-result-target"));
    if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath)) {
        CAttrMap forwarded;
        forwarded.copyFrom(attributes);
        forwarded.findOrInsertValue("source").setText(fullName);
        ++g_popupResultDepth;
        CErrorChain* error = target->runEvent(CString("popup-result"), forwarded);
        --g_popupResultDepth;
        if (error != nullptr)
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    CObject* window = getWindowRenderer();
    if (window == nullptr)
        return nullptr;
    if (CErrorChain* error = window->runEvent(CString("popup-close")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Closing

CErrorChain* CView::onCloseWindow()
{
    CObject* window = getWindowRenderer();
    if (window == nullptr)
        return nullptr;
    if (CErrorChain* error = window->runEvent(CString("close-window")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::onPreCloseWindow(CAttrMap& attributes)
{
    if (CErrorChain* error = answerCloseRequest(attributes, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::answerCloseRequest(CAttrMap& attributes, bool confirm)
{
    const int32_t queueId = CWindowRenderer::eventInt(attributes, "queue-id");
    const CString closerName = eventText(attributes, "window-closer");
    CObject* closer = nullptr;
    if (CErrorChain* error = findObjectChecked(&closer, closerName))
        return BRV_PASS(error, fullName);
    CAttrMap answer;
    answer.findOrInsertValue("queue-id").setInt(queueId);
    answer.findOrInsertValue("window").setText(fullName);
    if (CErrorChain* error = closer->runEvent(CString(confirm ? "confirm-close-window" : "deny-close-window"), answer))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Error popup

bool CView::showErrorPopup(CErrorChain* error, const CString& title, bool allowCopy)
{
    if (error == nullptr)
        return false;
    const CString& popupTag = getAttrString(CString("win-error-message-tag"));
    if (popupTag.isEmpty()) {
        // No error window to open from this view: the report goes to the diagnostic log.
        CErrorChain::logAndFree(error);
        return true;
    }
    CString text;
    const bool allLines = debugLogPath != nullptr && debugLogPath[0] != 0;
    CErrorChain::toText(error, text, allLines);
    CAttrMap request;
    request.findOrInsertValue("do-showerror").setInt(0);
    request.findOrInsertValue("is-popup-toggle-always-create").setInt(1);
    request.findOrInsertValue("popup-tag").setText(popupTag);
    if (!title.isEmpty())
        request.findOrInsertValue("title").setText(title);
    request.findOrInsertValue("is-copy-to-clipboard-hidden").setInt(allowCopy ? 0 : 1);
    request.findOrInsertValue("title-message").setText(text);
    request.findOrInsertValue("owner-window").setText(rootAsView()->fullName);
    if (CErrorChain* failure = runEvent(CString("popup-toggle"), request))
        CErrorChain::logAndFree(failure);
    return true;
}

} // namespace brv
