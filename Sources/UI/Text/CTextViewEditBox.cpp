// The in-place edit box of a read-only text view: a temporary child laid over one paragraph
// whose "readout" edits the paragraph's text and reports it back when it loses the focus.

#include "UI/Text/CTextView.h"

#include "Core/App/Application.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

/// The readout of the edit box named box.
CString readoutOf(const CString& box)
{
    CString name(box);
    name.append(".readout");
    return name;
}

} // namespace

CErrorChain* CTextView::startParagraphEdit(int32_t paragraph, bool ask)
{
    const CString& askEvent = getAttrString(CString("editbox-can-rename-event"));
    if (ask && !askEvent.isEmpty()) {
        CObject* target = findObject(getAttrString(CString("editbox-can-rename-target")));
        if (target == nullptr)
            return nullptr;
        if (CErrorChain* error = target->runEvent(CString(askEvent)))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    editParagraph = paragraph;
    editBoxPending = true;
    requestAreaUpdate();
    return nullptr;
}

void CTextView::requestAreaUpdate()
{
    // Told again even where its rectangles stay: the pending work comes with the update.
    if (area != nullptr && area->valueTable != nullptr) {
        area->isForcedNotice = true;
        area->isRectDirty = true;
        area->valueTable->queueChangedLayout(area);
        area->valueTable->queueAreaRelayout(area);
    }
}

void CTextView::stopEditBoxTimer()
{
    if (editBoxTimer == nullptr)
        return;
    unlistenObject(editBoxTimer->fullName, CString("tick"));
    editBoxTimer->releaseBridged();
    editBoxTimer = nullptr;
}

CErrorChain* CTextView::createEditBox()
{
    closeEditBox();
    const int32_t paragraph = editParagraph >= 0 ? editParagraph : wrapper->selectedParagraph;
    editingParagraph = paragraph;
    const CTextParagraph* record = wrapper->getParagraph(paragraph);

    CAttrMap attributes;
    // Texts of the view's own attributes go over as they are; the paragraph's text is the
    // user's and is never read as a number or a reference.
    auto copyText = [&](const char* name, const char* from) {
        attributes.findOrInsertValue(name).setLiteralText(getAttrString(CString(from)));
    };
    copyText("accept-chars", "accept-chars");
    const CString& keyboardTag = getAttrString(CString("virtual-keyboard-tag"));
    attributes.findOrInsertValue("virtual-keyboard-tag")
        .setLiteralText(keyboardTag.isEmpty() ? CString("ui:virtual-keyboard") : keyboardTag);
    attributes.findOrInsertValue("max-paragraph-length").setInt(maxParagraphLength);
    copyText("placement", "editbox-placement");
    attributes.findOrInsertValue("placement-match").setLiteralText(fullName);
    copyText("readout-placement", "editbox-readout-placement");
    attributes.findOrInsertValue("readout-placement-match").setLiteralText(fullName);
    copyText("tab-group", "tab-group");
    copyText("text-alignment", "text-alignment");
    attributes.findOrInsertValue("temp-editbox-owner").setLiteralText(fullName);
    attributes.findOrInsertValue("title").setLiteralText(record->text.isEmpty() ? CString(" ") : record->text);
    // Above the view: a child's z-index counts from its parent's.
    attributes.findOrInsertValue("z-index").setInt(getAttrInt(CString("z-index")) + 10000);
    if (getAttrBool(CString("is-editbox-full"))) {
        attributes.findOrInsertValue("width").setText(CString("100%"));
        attributes.findOrInsertValue("height").setText(CString("100%"));
    } else {
        // The box covers the paragraph's lines from the text's left edge to its right one, so
        // that what is typed lies where the paragraph's text was, on its own row. Document
        // units: pixels at the interface scale.
        const double innerLeft = area != nullptr ? area->value(CViewArea::kInnerBorderLeft) : 0.0;
        const double innerRight = area != nullptr ? area->value(CViewArea::kInnerBorderRight) : 0.0;
        const double innerTop = area != nullptr ? area->value(CViewArea::kInnerBorderTop) : 0.0;
        const double textWidth = area != nullptr ? area->totalRect.width - innerLeft - innerRight : 0.0;
        double top = record->top;
        double height = record->height;
        if (!record->lines.empty()) {
            const CTextLine* last = record->lines.back();
            top = record->lines.front()->top;
            height = last->top + last->height - top;
        }
        if (textWidth >= 1.0 && height >= 1.0) {
            attributes.findOrInsertValue("width").setReal(textWidth / g_uiScale);
            attributes.findOrInsertValue("height").setReal(height / g_uiScale);
        } else {
            attributes.findOrInsertValue("width").setText(CString("compact"));
            attributes.findOrInsertValue("height").setText(CString("compact"));
        }
        CString border("L");
        border.append(CString::fromReal(innerLeft / g_uiScale, 4));
        border.append(" T");
        border.append(CString::fromReal((innerTop + top) / g_uiScale, 4));
        attributes.findOrInsertValue("outer-border").setText(border);
        const CString& inner = getAttrString(CString("editbox-inner-border"));
        if (!inner.isEmpty())
            attributes.findOrInsertValue("inner-border").setText(inner);
    }

    CObject* box = nullptr;
    if (CErrorChain* error = createChild(&box, getAttrString(CString("editbox-popup-tag")), CString("temp-editbox"),
                                         false, &attributes, nullptr))
        return BRV_PASS(error, fullName);
    editBoxName = box->fullName;
    const CString readout = readoutOf(editBoxName);
    // The readout shows the paragraph's text as it stands: a link would read it as a number
    // or a reference.
    if (CObject* readoutView = findObject(readout))
        if (CErrorChain* error = readoutView->setAttrLiteralText(CString("title"), record->text, true))
            return BRV_PASS(error, fullName);
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    if (CErrorChain* error = changeKeyFocus(readout, true))
        return BRV_PASS(error, fullName);
    wrapper->mouseMoveAt(-1.0, -1.0, false);
    invalidate();
    return nullptr;
}

void CTextView::closeEditBox()
{
    if (!editBoxName.isEmpty()) {
        if (CObject* box = findObject(editBoxName)) {
            unlistenObject(readoutOf(editBoxName), CString("editbox-text-changed"));
            box->releaseBridged();
        }
    }
    editBoxName = CString();
    editingParagraph = -1;
    invalidate();
}

} // namespace brv
