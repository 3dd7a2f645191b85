// The text view and the pointer: hover, selecting and delivering list items, placing the
// caret, the in-place edit box's clicks, and the wheel.

#include "UI/Text/CTextView.h"

#include <utility>

#include "Core/Objects/CAttrMap.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

/// Seconds between a click on the selected paragraph and its edit box: a double click
/// inside them edits nothing.
constexpr double kEditBoxDelaySeconds = 0.5;

double eventX(CAttrMap& attributes)
{
    return CWindowRenderer::eventReal(attributes, "x");
}

double eventY(CAttrMap& attributes)
{
    return CWindowRenderer::eventReal(attributes, "y");
}

} // namespace

// A hover index left over from a longer text, say 5 when only 3 paragraphs remain, comes back as
// -1. Callers test for a value of 0 or more before asking the wrapper for that paragraph.
int32_t CTextView::currentHover()
{
    wrapper->update();
    return wrapper->hoveredParagraph < wrapper->paragraphCount() ? wrapper->hoveredParagraph : -1;
}

CErrorChain* CTextView::onMouseEnter()
{
    if (CErrorChain* error = setStates(CString("hover"), 0))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = runCommand(CString("mouse-enter"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// The hover is taken before mouseMoveAt and compared after it. Only a move that changes the
// paragraph under the pointer redraws the view and resets the window's auto click; the
// "mouse-move" command runs for either kind of move.
CErrorChain* CTextView::onPointerMove(CAttrMap& attributes)
{
    const double x = eventX(attributes);
    const double y = eventY(attributes);
    const bool buttonDown = CWindowRenderer::eventBool(attributes, "is-button-l");
    const int32_t hovered = currentHover();
    wrapper->mouseMoveAt(x, y, buttonDown);
    if (wrapper->hoveredParagraph != hovered) {
        updateOverlaySlots();
        invalidate();
        if (CObject* window = getWindowRenderer())
            if (CErrorChain* error = window->runEvent(CString("reset-auto-click")))
                return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = runCommand(CString("mouse-move"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// The edit box and double-click handling applies to a read-only text alone. In each case that does
// not fail, the press still goes on to the wrapper and then to the "mouse-press" command, so
// opening an edit box does not swallow it.
CErrorChain* CTextView::onMousePress(CAttrMap& attributes)
{
    const bool doubleClick = CWindowRenderer::eventBool(attributes, "is-double-click");
    const double x = eventX(attributes);
    const double y = eventY(attributes);
    if (wrapper->isReadOnly && (doubleClick || isEditBoxOnSingleClick)) {
        // A single press opens the edit box wherever it lands in the view, while a double click
        // has to hit a paragraph: over a blank place it opens nothing and sends no event.
        if (!doubleClick) {
            if (CErrorChain* error = startParagraphEdit(0, true))
                return BRV_PASS(error, fullName);
        } else if (!wrapper->isBlankAt(x, y)) {
            if (isEditBoxOnDblClick) {
                if (CErrorChain* error = startParagraphEdit(0, true))
                    return BRV_PASS(error, fullName);
            } else {
                // The first click of the pair has normally selected the paragraph already, so the
                // release ending this double click would look like a click on the selected
                // paragraph and start the edit box timer. The mark is set before the event is
                // sent, so it stands even if a handler fails.
                ignoreNextRelease = true;
                if (CErrorChain* error = sendEvent(CString("paragraph-dbl-clicked")))
                    return BRV_PASS(error, fullName);
            }
        }
    }
    wrapper->mousePressAt(x, y, doubleClick);
    if (CErrorChain* error = runCommand(CString("mouse-press"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Selection happens on the release, by comparing the selected paragraph before and after
// selectParagraphAt. A changed selection is announced and then opens a sub-list or is delivered to
// the target; an unchanged one may close the window or start the delayed edit box. A release over
// a blank place does none of this and does not run the command either.
CErrorChain* CTextView::onMouseRelease(CAttrMap& attributes)
{
    const double x = eventX(attributes);
    const double y = eventY(attributes);
    // The mark belongs to the press that ends here, over a paragraph or not.
    const bool timesNoEditBox = std::exchange(ignoreNextRelease, false);
    if (wrapper->isBlankAt(x, y))
        return nullptr;
    const int32_t old = wrapper->selectedParagraph;
    wrapper->selectParagraphAt(x, y);
    const int32_t selected = wrapper->selectedParagraph;
    const int32_t hovered = currentHover();
    // With paragraph 2 selected before and after, this is a click on the selected one; going from
    // 2 to 4 is not. Equality alone is not enough: both values can be -1, and a disabled paragraph
    // under the pointer must not count even where the selection stayed as it was. The hovered >= 0
    // test has to come before getParagraph.
    const bool clickOnSelected =
        old == selected && selected >= 0 && hovered >= 0 && !wrapper->getParagraph(hovered)->isDisabled;

    if (selected != old) {
        updateOverlaySlots();
        invalidate();
        if (CErrorChain* error = sendEvent(CString("selected-paragraph-changed")))
            return BRV_PASS(error, fullName);
        const CString& targetPath = getAttrString(CString("result-target"));
        CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        bool opened = false;
        // The sub-list gets the first chance. An item that opens one is not a final choice, so
        // nothing is delivered for it; the popup is tried even when there is no target.
        if (CErrorChain* error = openItemPopup(selected, opened))
            return BRV_PASS(error, fullName);
        if (!opened && target != nullptr)
            if (CErrorChain* error = deliverSelection(target, selected))
                return BRV_PASS(error, fullName);
    }

    if (clickOnSelected && getAttrBool(CString("is-selected-paragraph-click-cancels"))) {
        // An item that has a sub-list keeps the window open when clicked again. Without a dynamic
        // list there are no sub-lists, so the click closes the window.
        CDynList* list = dynListSource.find();
        if (list == nullptr || list->getChildListId(dynListNode, selected) == -1)
            if (CErrorChain* error = runEvent(CString("close-window")))
                return BRV_PASS(error, fullName);
    }

    // Stopping comes before the test for a new timer, so the second release of a double click ends
    // the wait begun by the first, and two waits never overlap.
    stopEditBoxTimer();
    if (!timesNoEditBox && clickOnSelected && isEditBoxOnClick) {
        CAttrMap timerAttributes;
        timerAttributes.findOrInsertValue("interval").setReal(kEditBoxDelaySeconds);
        CObject* timer = nullptr;
        if (CErrorChain* error = createChild(&timer, getAttrString(CString("timer-tag")), CString("editbox-timer"),
                                             true, &timerAttributes, nullptr))
            return BRV_PASS(error, fullName);
        editBoxTimer = timer;
        // The timer's tick returns to this view as its own "editbox-timer" event, so the edit
        // starts from there and not from this release.
        listenObject(timer->fullName, CString("tick"), CString("editbox-timer"));
    }
    if (CErrorChain* error = runCommand(CString("mouse-release"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onMouseCancel()
{
    // A press dragged off the view has no release here to take its mark.
    ignoreNextRelease = false;
    if (CErrorChain* error = CView::onMouseCancel())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Hands the choice over in two independent ways: as an index written to an attribute of the
// target, skipped if the target is read-only, and as a "popup-result" event. The receiver of the
// event is found in two steps: the view's attribute names an attribute of the target, and that one
// holds the receiver's path. A missing name, path or object ends the delivery without an error.
CErrorChain* CTextView::deliverSelection(CObject* target, int32_t selected)
{
    const CString& indexAttr = getAttrString(CString("result-target-index-attr"));
    if (!indexAttr.isEmpty() && !target->readOnly)
        if (CErrorChain* error = target->setAttrInt(indexAttr, selected, true))
            return BRV_PASS(error, fullName);
    const CString& redirectAttr = getAttrString(CString("result-target-redirect-attr"));
    if (redirectAttr.isEmpty())
        return nullptr;
    const CString& redirectPath = target->getAttrString(redirectAttr);
    CObject* receiver = redirectPath.isEmpty() ? nullptr : findObject(redirectPath);
    if (receiver == nullptr)
        return nullptr;
    CAttrMap result;
    CDynList* list = dynListSource.find();
    if (list != nullptr) {
        CStringMap<CString> itemAttributes;
        if (CErrorChain* error = list->getItemAttributes(dynListNode, selected, itemAttributes))
            return BRV_PASS(error, fullName);
        // The item's own attributes go in first, so that "list-id", "index" and "text", set below,
        // win over item attributes with the same names.
        for (auto* entry : itemAttributes)
            if (CAttrMap::Node* node = result.findOrInsertString(entry->key))
                node->value.setText(entry->value);
    }
    result.findOrInsertValue("list-id").setInt(list != nullptr ? dynListNode : -1);
    result.findOrInsertValue("index").setInt(selected);
    // The item's text as the list has it: never read as a number or a reference.
    const CString& text = selected >= 0 && selected < sourceItems.count() ? sourceItems[selected]
                                                                         : wrapper->getParagraph(selected)->text;
    // For a list source this is the whole item, including the part after the separator that
    // itemParagraphText cuts from the display. Paragraphs written inside the view are not put into
    // sourceItems, so the wrapper's text serves for them.
    result.findOrInsertValue("text").setLiteralText(text);
    if (CErrorChain* error = receiver->runEvent(CString("popup-result"), result))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// When right clicks select, the complete left-button release runs first, including its
// "mouse-release" command, and "mouse-release-r" follows.
CErrorChain* CTextView::onMouseReleaseR(CAttrMap& attributes)
{
    if (getAttrBool(CString("is-right-click-selects")))
        if (CErrorChain* error = onMouseRelease(attributes))
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = runCommand(CString("mouse-release-r"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onMouseWheel(CAttrMap& attributes)
{
    if (state < 3)
        return nullptr;
    // A text that does not scroll leaves the wheel to the view it lies on.
    if (area == nullptr || !area->isScrollable)
        return CView::onMouseWheel(attributes);
    if (CErrorChain* error = forwardWheelToScroller(attributes))
        return BRV_PASS(error, fullName);
    // Scrolling moves the paragraphs under a resting pointer without a pointer move. The area is
    // laid out first, so that the hover below is worked out from the new scroll position.
    if (CErrorChain* error = area->performLayout())
        return BRV_PASS(error, fullName);
    CPointD point;
    getLocalMousePosition(point, false);
    if (point.x >= 0.0 && point.x < area->totalRect.width && point.y >= 0.0 && point.y < area->totalRect.height) {
        wrapper->mouseMoveAt(point.x, point.y, false);
        updateOverlaySlots();
        invalidate();
    }
    return nullptr;
}

} // namespace brv
