// The text view's popups: the sub-list of a dynamic-list item, and the on-screen keyboard
// that a focused edit field opens at the bottom of its window.

#include "UI/Text/CTextView.h"

#include "Core/App/Application.h"
#include "Core/Objects/CAttrMap.h"

namespace brv {

// Tells the caller through opened whether the item leads to a sub-list. It stays false without a
// dynamic list or for an item that has no sub-list, and the caller then delivers the item itself.
CErrorChain* CTextView::openItemPopup(int32_t index, bool& opened)
{
    opened = false;
    CDynList* list = dynListSource.find();
    if (list == nullptr)
        return nullptr;
    CAttrMap none;
    // A toggle that names no popup only closes the open one. It comes before the sub-list test, so
    // that choosing an item without a sub-list still closes the popup of the item chosen before.
    if (CErrorChain* error = runEvent(CString("popup-toggle"), none))
        return BRV_PASS(error, fullName);
    if (list->getChildListId(dynListNode, wrapper->selectedParagraph) == -1)
        return nullptr;
    opened = true;
    CAttrMap attributes;
    attributes.findOrInsertValue("popup-tag").setText(CString("ui:window-app-popup-list"));
    attributes.findOrInsertValue("is-popup-window").setInt(0);
    attributes.findOrInsertValue("is-same-width").setInt(0);
    // Resolved by the popup: the opener of a nested list is the first list's opener.
    attributes.findOrInsertValue("original-opener").setText(CString("{original-opener}"));
    // Node and item index together identify the sub-list; updateTextSource turns such a pair into
    // a node through getChildListId.
    attributes.findOrInsertValue("popup-dynamic-list-parent-id").setInt(dynListNode);
    attributes.findOrInsertValue("popup-dynamic-list-parent-item").setInt(index);
    // The sub-list's own current item, not the band of the list it opens from.
    attributes.findOrInsertValue("popup-selected-paragraph")
        .setInt(list->getSelectedItem(list->getChildListId(dynListNode, index)));
    attributes.findOrInsertValue("popup-inner-border").setText(CString("LR6"));
    // This is the name of an attribute, not a path: deliverSelection reads the receiver's path
    // from the attribute so named.
    attributes.findOrInsertValue("popup-result-target-redirect-attr").setText(CString("original-opener"));
    attributes.findOrInsertValue("popup-text-alignment").setText(CString("left"));
    attributes.findOrInsertValue("shift-x").setInt(-5);
    double rowTop = 0.0;
    double rowHeight = 0.0;
    (void)wrapper->rowOf(index, rowTop, rowHeight);
    // The row's top is divided by the interface scale because the shift is given unscaled: a top
    // of 60 at scale 1.5 becomes 40.
    attributes.findOrInsertValue("shift-y").setReal(rowTop / g_uiScale);
    attributes.findOrInsertValue("window-alignment").setText(CString("right"));
    if (CErrorChain* error = runEvent(CString("popup-toggle"), attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Keeps at most one remembered keyboard per window. Its name is stored on the window and not on
// the view, so a view gaining the focus can close the keyboard that another view opened. The
// pending mark is cleared first, so a failure or a missing window does not leave the request
// standing.
CErrorChain* CTextView::openVirtualKeyboard()
{
    virtualKeyboardPending = false;
    CObject* window = getWindowRenderer();
    if (window == nullptr)
        return nullptr;
    const CString last(window->getAttrString(CString("last-virtual-keyboard")));
    if (!last.isEmpty()) {
        // The stored name may outlive its keyboard; a name that finds no object is passed over.
        if (CObject* keyboard = findObject(last))
            if (CErrorChain* error = keyboard->runEvent(CString("close-window")))
                return BRV_PASS(error, fullName);
    }
    CAttrMap attributes;
    attributes.findOrInsertValue("popup-tag").setLiteralText(getAttrString(CString("virtual-keyboard-tag")));
    attributes.findOrInsertValue("is-popup-toggle-always-create").setInt(1);
    attributes.findOrInsertValue("window-alignment").setText(CString("bottom-local-center"));
    if (CErrorChain* error = runEvent(CString("popup-toggle"), attributes))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = window->setAttrLiteralText(CString("last-virtual-keyboard"), popupName, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
