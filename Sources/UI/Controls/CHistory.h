#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace brv {

class CAudioInterfaceClient;
class CValueList;

/// Type "ui:history": the editor's undo and redo control. It mirrors the undo history that
/// the editor's interface client ("interface-client") receives from the audio side: the
/// step names go to the child list ".history-list" (which the change log shows), the
/// position (0 the history's start, k the state after the k-th change) to the select
/// button's "selected-item", and the undo and redo buttons are disabled where they would
/// leave the history. "undo-clicked", "redo-clicked" and a change-log choice ("popup-result"
/// with the entry's "index") ask the audio side for another position; the view follows
/// when the audio side reports the move.
///
/// A position outside the history is never sent (logged instead): the audio side is not
/// asked to make sense of it. Without its client the handlers do nothing beyond the
/// reference's log line.
///
/// Children (found by initChilds): ".button-undo", ".button-select", ".button-redo" and the
/// value list ".history-list"; not owned. User-interface thread only.
class CHistory : public CView
{
public:
    CHistory() = default;
    ~CHistory() override;

    /// The view's initChilds, then the children and the client's reference with its
    /// forwarded "undo-history-changed".
    [[nodiscard]] CErrorChain* initChilds() override;
    /// "popup-result": asks for the position of the chosen entry ("index"; none reads 0).
    [[nodiscard]] CErrorChain* onPopupResult(CAttrMap& attributes) override;
    /// "history-change": the list and the position taken from the client, then the buttons.
    [[nodiscard]] virtual CErrorChain* onHistoryChange();
    /// "redo-clicked": asks for the position after the current one.
    [[nodiscard]] virtual CErrorChain* onRedoClicked();
    /// "undo-clicked": asks for the position before the current one.
    [[nodiscard]] virtual CErrorChain* onUndoClicked();
    /// Disables redo at the newest change and undo at the start; both on an empty list or
    /// no position.
    [[nodiscard]] CErrorChain* updateButtons();

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CObject* undoButton = nullptr;      // ".button-undo"
    CObject* selectButton = nullptr;    // ".button-select": "selected-item" is the position
    CObject* redoButton = nullptr;      // ".button-redo"
    CValueList* historyList = nullptr;  // ".history-list"
    CTarget<CAudioInterfaceClient*> interfaceClient;   // "interface-client"

private:
    /// The select button's "selected-item"; 0 without the button.
    int32_t currentPosition();
    /// Sends position to the audio side when it lies in the history; logs it otherwise.
    void requestPosition(int32_t position);
};

} // namespace brv
