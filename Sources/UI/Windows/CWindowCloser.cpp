/*
 * Collects the consent of a set of views before a window closes. A request is built with
 * addRequest and addConfirmer, then closeWindow puts the question to its views one by one. Answers
 * arrive as events, and setAnswer enters them in arrays parallel to the view list; tryPerformClose
 * acts once nothing is outstanding. An event handler may finish or cancel the request while it
 * runs, so methods pass queue ids around and look the request up afresh.
 */
#include "UI/Windows/CWindowCloser.h"

#include "UI/Windows/CViewRole.h"

namespace brv {
namespace {

void readAnswer(CAttrMap& attributes, int32_t& queueId, CString& view)
{
    // A missing or unreadable id becomes 0, which addRequest never starts from, so the answer then
    // matches no request and is ignored.
    queueId = 0;
    if (CAttrMap::Node* node = attributes.find(CString("queue-id")))
        if (!node->value.getInt(queueId))
            queueId = 0;
    if (CAttrMap::Node* node = attributes.find(CString("window")))
        view = node->value.getText();
}

} // namespace

CObject* CWindowCloser::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CWindowCloser(), handlers);
}

void CWindowCloser::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("confirm-close-window"), &CWindowCloser::onConfirmEvent);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("deny-close-window"), &CWindowCloser::onDenyEvent);
}

// The cast is unchecked: it relies on buildHandlerMap entering this function for closers only.
CErrorChain* CWindowCloser::onConfirmEvent(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CWindowCloser*>(object)->onConfirmCloseWindow(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CWindowCloser::onDenyEvent(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CWindowCloser*>(object)->onDenyCloseWindow(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CWindowCloser::~CWindowCloser()
{
    for (CIntMap<CCloseRequest*>::Node* node : requests)
        delete node->value;
    requests.clear();
}

CCloseRequest* CWindowCloser::findRequest(int32_t queueId)
{
    CIntMap<CCloseRequest*>::Node* node = requests.find(queueId);
    return node != nullptr ? node->value : nullptr;
}

void CWindowCloser::removeRequest(int32_t queueId)
{
    CIntMap<CCloseRequest*>::Node* node = requests.find(queueId);
    if (node == nullptr)
        return;
    // The pointer is taken out first, since the node is gone after erase.
    CCloseRequest* request = node->value;
    requests.erase(node);
    delete request;
}

int32_t CWindowCloser::addRequest(const CString& window)
{
    CCloseRequest* request = new CCloseRequest();
    request->queueId = nextQueueId;
    request->window = window;
    requests.findOrInsert(nextQueueId)->value = request;
    // The first call returns 1 and leaves 2 for the next.
    return nextQueueId++;
}

void CWindowCloser::addConfirmer(int32_t queueId, const CString& view)
{
    CCloseRequest* request = findRequest(queueId);
    if (request == nullptr)
        return;
    // The three lists grow together, so one index means the same view in each.
    request->confirmingViews.append(view);
    request->answered.append(0);
    request->confirmed.append(0);
}

CErrorChain* CWindowCloser::closeWindow(int32_t queueId)
{
    // The request and its count are read anew each round, because the view just asked may have
    // answered inside its handler. If the first of two views denies at once, the request is
    // removed and round 1 ends at the null check.
    for (int i = 0;; ++i) {
        CCloseRequest* request = findRequest(queueId);
        if (request == nullptr)
            return nullptr;
        if (i >= request->confirmingViews.count())
            break;
        CViewRole* view = nullptr;
        if (CErrorChain* error = findObjectChecked(&view, request->confirmingViews[i]))
            return BRV_PASS(error, fullName);
        CAttrMap question;
        question.findOrInsertValue("queue-id").setInt(queueId);
        question.findOrInsertValue("window-closer").setText(fullName);
        // CViewRole does not derive from CObject, so a cross-cast leads back to the object that
        // takes events.
        if (CErrorChain* veto = dynamic_cast<CObject*>(view)->runEvent(CString("pre-close-window"), question)) {
            // A failing handler is a veto, and says nothing more.
            delete veto;
            removeRequest(queueId);
            return nullptr;
        }
    }
    // With no confirmers this closes the window at once; while answers are outstanding it has no
    // effect, and a later confirmation completes the request.
    if (CErrorChain* error = tryPerformClose(queueId))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowCloser::tryPerformClose(int32_t queueId)
{
    CCloseRequest* request = findRequest(queueId);
    if (request == nullptr)
        return nullptr;
    for (int i = 0; i < request->confirmingViews.count(); ++i)
        if (request->answered[i] == 0 || request->confirmed[i] == 0)
            return nullptr;
    CObject* window = nullptr;
    if (CErrorChain* error = findObjectChecked(&window, request->window))
        return BRV_PASS(error, fullName);
    // Removed before the event runs, so an answer sent from its handler finds no request and
    // cannot close the window twice. The window was looked up first: if that fails, the request
    // stays.
    removeRequest(queueId);
    if (CErrorChain* error = window->runEvent(CString("perform-close-window")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CWindowCloser::setAnswer(int32_t queueId, const CString& view, bool confirm)
{
    CCloseRequest* request = findRequest(queueId);
    if (request == nullptr)
        return;
    for (int i = 0; i < request->confirmingViews.count(); ++i) {
        // Only the first entry of that name is marked, so a view belongs in a request once. A
        // second answer overwrites the first.
        if (request->confirmingViews[i] == view) {
            request->answered[i] = 1;
            request->confirmed[i] = confirm ? 1 : 0;
            return;
        }
    }
}

bool CWindowCloser::hasDenial(int32_t queueId)
{
    CCloseRequest* request = findRequest(queueId);
    if (request == nullptr)
        return false;
    // A denial counts only when the views before it have answered: answered {0,1} with confirmed
    // {0,0} gives false at index 0, while {1,1} with {1,0} gives true at index 1.
    for (int i = 0; i < request->confirmingViews.count(); ++i) {
        if (request->answered[i] == 0)
            return false;
        if (request->confirmed[i] == 0)
            return true;
    }
    return false;
}

CErrorChain* CWindowCloser::onConfirmCloseWindow(CAttrMap& attributes)
{
    int32_t queueId = 0;
    CString view;
    readAnswer(attributes, queueId, view);
    setAnswer(queueId, view, true);
    if (CErrorChain* error = tryPerformClose(queueId))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowCloser::onDenyCloseWindow(CAttrMap& attributes)
{
    int32_t queueId = 0;
    CString view;
    readAnswer(attributes, queueId, view);
    setAnswer(queueId, view, false);
    if (hasDenial(queueId)) {
        removeRequest(queueId);
        return nullptr;
    }
    // A denial waiting behind an unanswered view keeps its 0 in confirmed, so this call does not
    // close the window.
    if (CErrorChain* error = tryPerformClose(queueId))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
