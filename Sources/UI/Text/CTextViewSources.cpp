// The text view's paragraphs from a text source: a dynamic list (one node of it) or a value
// list named by "text-source", refilled at every change of the source.

#include "UI/Text/CTextView.h"

#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CImageSetObject.h"
#include "UI/Params/NAMark.h"

namespace brv {

// Tries the sources in a fixed order: a dynamic list, a value list, then the paragraphs written in
// the view. Both list kinds are looked up through the same "text-source" attribute, and the first
// one found fills the text.
CErrorChain* CTextView::bindTextSource()
{
    wrapper->clear();
    const CString sourceAttr("text-source");
    dynListSource.init(this, CString::emptyString, CString::emptyString, this, sourceAttr);
    if (dynListSource.find() != nullptr) {
        // Both values have to be read before updateTextSource, which finds the node to show from
        // them.
        dynListParentId = getAttrInt(CString("dynamic-list-parent-id"));
        dynListParentItem = getAttrInt(CString("dynamic-list-parent-item"));
        dynListSource.forwardEvent(CString("dynamic-list-updated"), CString("text-source-update"));
        dynListArrowImage = findImageSetRange(CString("is.button"), CString("DynListArrow"), false);
        if (CErrorChain* error = updateTextSource())
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    valueListSource.init(this, CString::emptyString, CString::emptyString, this, sourceAttr);
    valueListSource.logIfMissing = getAttrBool(CString("is-text-source-forced"));
    valueListSource.forwardEvent(CString("values-changed"), CString("text-source-update"));
    if (valueListSource.find() != nullptr) {
        if (CErrorChain* error = updateTextSource())
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    // No list: the paragraphs written inside the view.
    CStringList items;
    // These paragraphs go to the wrapper as they are, without the separator cut, and a later
    // updateTextSource would clear them.
    CValueList::parseContent(this, items);
    for (int32_t i = 0; i < items.count(); ++i)
        wrapper->addParagraph(items[i]);
    if (CErrorChain* error = afterLayout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Shows the part of an item before its last separator: if the separator in "Fast|12" is found at
// 4, the paragraph is "Fast". A negative position means there is none, and the whole item is
// shown.
CString CTextView::itemParagraphText(const CString& item) const
{
    const int32_t cut = CValueList::lastSeparatorAt(item, separatorChar);
    return cut >= 0 ? item.mid(0, cut) : item;
}

// Rebuilds the whole text, both at binding and whenever the source reports a change. The node is
// looked up again each time, because the parent item may by then lead to another sub-list or to
// none.
CErrorChain* CTextView::updateTextSource()
{
    isShowingNoItemsTitle = false;
    wrapper->clear();
    if (CDynList* list = dynListSource.find()) {
        dynListNode = list->getChildListId(dynListParentId, dynListParentItem);
        list->requestItems(dynListNode, sourceItems, 0);
        if (getAttrBool(CString("is-active-item-only"))) {
            // A one-line view of what the list has in use (the quick preset button's preset):
            // its active item alone, or an empty line while it has none.
            const int32_t active = list->getSelectedItem(dynListNode);
            wrapper->addParagraph(active >= 0 && active < sourceItems.count() ? itemParagraphText(sourceItems[active])
                                                                              : CString());
        } else {
            for (int32_t i = 0; i < sourceItems.count(); ++i) {
                const CString text = itemParagraphText(sourceItems[i]);
                // Items with a nonzero state lose their mark in the displayed text only;
                // sourceItems keeps the original, which is what deliverSelection sends.
                wrapper->addParagraph(list->getItemState(dynListNode, i) != 0 ? stripNAMark(text, false) : text);
            }
            // Set after the loop, since the index refers to the paragraphs just added.
            wrapper->setActiveParagraph(list->getSelectedItem(dynListNode));
        }
    } else if (CValueList* list = valueListSource.find()) {
        copyStringList(sourceItems, list->texts);
        const int32_t single = getAttrInt(CString("text-source-single-value"));
        // A negative value shows all the items. Otherwise one line is shown: 2 gives the third
        // item, or an empty line if the list has only two.
        if (single < 0) {
            for (int32_t i = 0; i < sourceItems.count(); ++i)
                wrapper->addParagraph(itemParagraphText(sourceItems[i]));
        } else {
            wrapper->addParagraph(single < sourceItems.count() ? itemParagraphText(sourceItems[single])
                                                               : CString());
        }
    }
    wrapper->update();
    // Paragraphs are counted, not their text, so the empty line of a one-line view still leaves it
    // enabled. The view is disabled only if no paragraph was added at all.
    if (wrapper->paragraphCount() > 0) {
        if (CErrorChain* error = setAttrInt(CString("is-disabled"), 0, true))
            return BRV_PASS(error, fullName);
    } else {
        if (CErrorChain* error = setAttrInt(CString("is-disabled"), 1, true))
            return BRV_PASS(error, fullName);
        // Added after the count, so that the title does not pass for an item; the flag below
        // records that the one paragraph shown is not from the source.
        wrapper->addParagraph(getAttrString(CString("no-items-title")));
        isShowingNoItemsTitle = true;
    }
    if (CErrorChain* error = afterLayout())
        return BRV_PASS(error, fullName);
    updateOverlaySlots();
    invalidate();
    return nullptr;
}

} // namespace brv
