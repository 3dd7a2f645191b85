// The text view's named events other than editing's: the window's auto click, the in-place
// edit box's report and delay timer, the text source's updates and the on-screen keyboard's
// keys.

#include "UI/Text/CTextView.h"

#include "Core/Objects/CAttrMap.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

/// An attribute of an event's set as text, as it stands; empty when absent.
CString eventText(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(CString(name));
    return node != nullptr ? node->value.getText() : CString::emptyString;
}

template <CErrorChain* (CTextView::*Op)(CAttrMap&)>
CErrorChain* textEventThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CTextView*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CTextView::*Op)()>
CErrorChain* textPlainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CTextView*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// text without leading and trailing blanks, compared as a whole with the same of another.
bool sameTrimmed(const CString& a, const CString& b)
{
    return a.trim() == b.trim();
}

} // namespace

void CTextView::enterEventHandlers(CTypeHandlers* handlers)
{
    auto& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("auto-click"), &textEventThunk<&CTextView::onAutoClick>);
    events.setEventHandlerWithAttrs(CString("editbox-text-changed"),
                                    &textEventThunk<&CTextView::onEditBoxTextChanged>);
    events.setEventHandler(CString("editbox-timer"), &textPlainThunk<&CTextView::onEditBoxTimer>);
    events.setEventHandler(CString("text-source-update"), &textPlainThunk<&CTextView::onTextSourceUpdate>);
    events.setEventHandlerWithAttrs(CString("virtual-keyboard-press"),
                                    &textEventThunk<&CTextView::onVirtualKeyboardPress>);
}

CErrorChain* CTextView::onAutoClick(CAttrMap& attributes)
{
    const int32_t old = wrapper->selectedParagraph;
    wrapper->selectParagraphAt(CWindowRenderer::eventReal(attributes, "x"), CWindowRenderer::eventReal(attributes, "y"));
    if (wrapper->selectedParagraph == old)
        return nullptr;
    bool opened = false;
    if (CErrorChain* error = openItemPopup(wrapper->selectedParagraph, opened))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onEditBoxTextChanged(CAttrMap& attributes)
{
    // A press on this view that ends the edit must not time another box at its release; an
    // edit ended by a key, Tab or a lost focus has no release here to skip, and a flag left
    // for it would swallow the next click on the selected paragraph.
    CWindowSharedData* shared = windowSharedData.find();
    ignoreNextRelease = shared != nullptr && shared->pressedView == fullName;
    closeEditBox();
    if (CWindowRenderer::eventBool(attributes, "is-cancelled"))
        return nullptr;
    // The user's text as typed: "007" stays "007", braces stay braces.
    CString text = eventText(attributes, "text").trim();
    if (text.isEmpty())
        text = getAttrString(CString("editbox-empty-value")).trim();
    const int32_t paragraph = isEditBoxOnDblClick || isEditBoxOnSingleClick ? 0 : wrapper->selectedParagraph;
    if (sameTrimmed(text, wrapper->getParagraph(paragraph)->text))
        return nullptr;
    wrapper->changeParagraphText(paragraph, text);
    if (CErrorChain* error = afterLayout())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = onTextChanged())
        return BRV_PASS(error, fullName);
    invalidate();
    if (CErrorChain* error = sendUpdateScroller())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendEvent(CString("paragraph-text-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onEditBoxTimer()
{
    stopEditBoxTimer();
    if (CErrorChain* error = startParagraphEdit(-1, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onTextSourceUpdate()
{
    if (CErrorChain* error = updateTextSource())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onVirtualKeyboardPress(CAttrMap& attributes)
{
    const CString key = eventText(attributes, "key");
    if (key.isEmpty())
        return nullptr;
    CObject* capsButton = findObject(eventText(attributes, "caps-button"));
    const bool caps = capsButton != nullptr && capsButton->getAttrBool(CString("is-active"));
    int32_t code = -1;
    bool special = true;
    if (key == CString("OK")) {
        code = CTextWrapper::kKeyEnter;
    } else if (key == CString("Cancel")) {
        code = CTextWrapper::kKeyEscape;
    } else if (key == CString("Bkspace")) {
        code = CTextWrapper::kKeyBackspace;
    } else if (key == CString("Tab")) {
        code = CTextWrapper::kKeyTab;
    } else if (key == CString("Space")) {
        // A key's caption is its character, and a blank caption would show an empty key.
        special = false;
        code = ' ';
    } else if (key == CString("CAPS")) {
        // Without its caps key the keyboard has nothing to toggle, and types nothing.
        if (capsButton == nullptr || capsButton->readOnly)
            return nullptr;
        if (CErrorChain* error = capsButton->setAttrInt(CString("is-active"), caps ? 0 : 1, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    } else {
        special = false;
        code = static_cast<int32_t>(key.unitAt(0));
        if (code >= 'A' && code <= 'Z' && !caps)
            code += 32;
    }
    CAttrMap press;
    press.findOrInsertValue("is-ctrl").setInt(0);
    press.findOrInsertValue("is-shift").setInt(0);
    press.findOrInsertValue("keycode").setInt(code);
    press.findOrInsertValue(CWindowProc::kSpecialKeyAttr).setInt(special ? 1 : 0);
    if (CErrorChain* error = onKeyPress(press))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
