/*
 * Turns undo and redo clicks and list choices into position requests to the audio interface
 * client, and copies the client's history back into the child views. The two directions do not
 * meet directly: requestPosition leaves the list and the buttons as they are, and onHistoryChange
 * refreshes them when the client's event arrives. The class keeps no position or count of its own;
 * both are read back from the select button and the list, so updateButtons has to run after these
 * two are filled.
 */
#include "UI/Controls/CHistory.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

// Wraps a member handler as the plain function the event map stores. The handler is a template
// argument, so each event gets its own instance with no extra state. The cast is unchecked, so an
// instance may be registered only for objects that are a CHistory.
template <CErrorChain* (CHistory::*Handler)()>
CErrorChain* historyEvent(CObject* object)
{
    if (CErrorChain* error = (static_cast<CHistory*>(object)->*Handler)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CHistory::~CHistory() = default;

CObject* CHistory::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CHistory(), handlers);
}

void CHistory::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("history-change"), &historyEvent<&CHistory::onHistoryChange>);
    handlers->eventHandlers.setEventHandler(CString("redo-clicked"), &historyEvent<&CHistory::onRedoClicked>);
    handlers->eventHandlers.setEventHandler(CString("undo-clicked"), &historyEvent<&CHistory::onUndoClicked>);
}

CErrorChain* CHistory::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&redoButton, CString(".button-redo")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&selectButton, CString(".button-select")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&undoButton, CString(".button-undo")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&historyList, CString(".history-list")))
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString("history-change"), this, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    // The client's event arrives here under the name that buildHandlerMap binds to
    // onHistoryChange, so a rename must touch both places.
    interfaceClient.forwardEvent(CString("undo-history-changed"), CString("history-change"));
    return nullptr;
}

CErrorChain* CHistory::onHistoryChange()
{
    CAudioInterfaceClient* client = interfaceClient.getChecked();
    if (client == nullptr || historyList == nullptr || selectButton == nullptr)
        return nullptr;
    // Both arrays get the same names in the same order, so an entry's index is also its history
    // position.
    historyList->values.clear();
    historyList->texts.clear();
    for (int32_t i = 0; i < client->undoHistoryNames.count(); ++i) {
        historyList->values.append(client->undoHistoryNames[i]);
        historyList->texts.append(client->undoHistoryNames[i]);
    }
    if (CErrorChain* error = historyList->sendEvent(CString("values-changed")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = selectButton->setAttrInt(CString("selected-item"),
                                                      static_cast<int32_t>(client->undoHistoryPosition), true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateButtons())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CHistory::updateButtons()
{
    if (historyList == nullptr || undoButton == nullptr || redoButton == nullptr)
        return nullptr;
    const int32_t count = historyList->values.count();
    const int32_t selected = currentPosition();
    // A position of -1 counts as none. With four entries, position 3 disables redo and position 0
    // disables undo; with a single entry, position 0 is both ends, so both are disabled.
    const bool known = count != 0 && selected != -1;
    if (CErrorChain* error = redoButton->setAttrInt(CString("is-disabled"), !known || selected == count - 1, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = undoButton->setAttrInt(CString("is-disabled"), !known || selected == 0, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

int32_t CHistory::currentPosition()
{
    return selectButton != nullptr ? selectButton->getAttrInt(CString("selected-item")) : 0;
}

void CHistory::requestPosition(int32_t position)
{
    CAudioInterfaceClient* client = interfaceClient.getChecked();
    if (client == nullptr)
        return;
    const int32_t count = historyList != nullptr ? historyList->values.count() : 0;
    // The clicks pass their neighbour position unchecked and rely on this test: undo at 0 asks for
    // -1, redo at 3 of 4 entries asks for 4, and both are refused. Without the list the count is
    // 0, so no request gets through.
    if (position < 0 || position >= count) {
        CErrorChain::logAndFree(BRV_ERROR(fullName,
                                          "@brvstr_CHistory_requestPosition_OutOfRange Undo history position %1 "
                                          "is outside the history of %2 entries; not requested.",
                                          CString::fromInt(position, 0, 10), CString::fromInt(count, 0, 10)));
        return;
    }
    client->setUndoHistoryPos(position);
}

CErrorChain* CHistory::onUndoClicked()
{
    requestPosition(currentPosition() - 1);
    return nullptr;
}

CErrorChain* CHistory::onRedoClicked()
{
    requestPosition(currentPosition() + 1);
    return nullptr;
}

CErrorChain* CHistory::onPopupResult(CAttrMap& attributes)
{
    int32_t index = 0;
    (void)eventInt(attributes, "index", index);
    requestPosition(index);
    return nullptr;
}

} // namespace brv
