// The text view's keyboard and focus cycle, and its "copy", "paste" and "cursor-timer" events.

#include "Core/Objects/CAttrMap.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

/// The window's cursor timer, from the root view.
const char* const kCursorTimerPath = ".window-renderer.cursor-timer";

/// A missing attribute of the event reads as false or 0 (and is added empty).
bool eventBool(CAttrMap& attributes, const char* name)
{
    bool out = false;
    return attributes.findOrInsertValue(name).getBool(out) && out;
}

int32_t eventInt(CAttrMap& attributes, const char* name)
{
    int32_t out = 0;
    return attributes.findOrInsertValue(name).getInt(out) ? out : 0;
}

/// The handler entry of a text-view event without attributes: calls the virtual operation
/// and adds this class's location to a failure.
template <CErrorChain* (CTextView::*Op)()>
CErrorChain* textEventThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CTextView*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

void CTextView::enterEditingHandlers(CTypeHandlers* handlers)
{
    auto& events = handlers->eventHandlers;
    events.setEventHandler(CString("copy"), &textEventThunk<&CTextView::onCopy>);
    events.setEventHandler(CString("cursor-timer"), &textEventThunk<&CTextView::onCursorTimer>);
    events.setEventHandler(CString("paste"), &textEventThunk<&CTextView::onPaste>);
}

bool CTextView::isVirtualKeyboardInUse()
{
    if (!isVirtualKeyboardAllowed)
        return false;
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr && settings->isShowVirtualKeyboard;
}

CErrorChain* CTextView::onFocus(CAttrMap& attributes)
{
    hasFocus = true;
    focusText = wrapper->joinedText();
    const CString timer = rootViewObject()->resolveFullName(CString(kCursorTimerPath));
    if (!timer.isEmpty())
        listenObject(timer, CString("tick"), CString("cursor-timer"));
    // The lines must exist before the caret is shown.
    if (CErrorChain* error = CView::performLayout())
        return BRV_PASS(error, fullName);
    const bool selectAll = isSelectAllOnFocus || eventBool(attributes, "is-tab");
    wrapper->gainFocus(selectAll, isSelectAllOnFocus);
    if (isVirtualKeyboardInUse()) {
        virtualKeyboardPending = true;
        // The keyboard's popup window takes the activation as it opens: that focus loss is
        // not the user's.
        if (auto* window = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
            window->focusGraceDeadline = CUIClock::now() + kFocusGraceSeconds;
        requestAreaUpdate();
    }
    if (CErrorChain* error = runCommand(CString("focus"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onBlur()
{
    // The keyboard opened on focus is this view's popup: the toggle closes it (and opens
    // nothing, the event naming no popup).
    if (isVirtualKeyboardInUse()) {
        CAttrMap none;
        if (CErrorChain* error = onPopupToggle(none))
            return BRV_PASS(error, fullName);
    }
    hasFocus = false;
    wrapper->loseFocus();
    const CString timer = rootViewObject()->resolveFullName(CString(kCursorTimerPath));
    if (!timer.isEmpty())
        unlistenObject(timer, CString("tick"));
    const bool cancelled = wrapper->isCancelled;
    if (CErrorChain* error = runCommand(CString("blur"), nullptr))
        return BRV_PASS(error, fullName);
    if (cancelled) {
        // The user's own text: put back as typed, not read as references or numbers.
        if (CErrorChain* error = setAttrLiteralText(CString("title"), focusText, true))
            return BRV_PASS(error, fullName);
    } else if (CErrorChain* error = onTextChanged()) {
        return BRV_PASS(error, fullName);
    }
    CAttrMap report;
    report.findOrInsertValue("text").setLiteralText(wrapper->joinedText());
    report.findOrInsertValue("is-cancelled").setInt(cancelled ? 1 : 0);
    if (CErrorChain* error = sendEventWithAttrs(CString("editbox-text-changed"), report))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::onKeyPress(CAttrMap& attributes)
{
    const bool ctrl = eventBool(attributes, "is-ctrl");
    const bool shift = eventBool(attributes, "is-shift");
    const int32_t code = eventInt(attributes, "keycode");
    const bool isCharacter = !(eventBool(attributes, CWindowProc::kSpecialKeyAttr) && code >= CTextWrapper::kFirstSpecialKey);
    if (!isCharacter && code == CTextWrapper::kKeyEnter && isAcceptEnter) {
        if (CErrorChain* error = changeKeyFocus(CString(), false))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (!isCharacter && code == CTextWrapper::kKeyTab && !ctrl) {
        if (CErrorChain* error = moveTabFocus(shift))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    bool done = false;
    wrapper->onKey(code, ctrl, shift, done, isCharacter);
    if (CErrorChain* error = afterLayout())
        return BRV_PASS(error, fullName);
    if (done) {
        // Escape's own drop of the focus is meant: no grace.
        if (auto* window = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
            window->focusGraceDeadline = 0.0;
        if (CErrorChain* error = dropFocus())
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CTextView::onCopy()
{
    wrapper->selectAll(false);
    wrapper->copySelection();
    wrapper->collapseSelection(true);
    return nullptr;
}

CErrorChain* CTextView::onCursorTimer()
{
    wrapper->blinkCaret();
    return nullptr;
}

CErrorChain* CTextView::onPaste()
{
    // The extra paragraph makes the selection of everything non-empty even for an empty
    // text, so that its deletion places the caret for the paste.
    wrapper->addParagraph(CString());
    wrapper->selectAll(false);
    wrapper->deleteSelection(true);
    wrapper->pasteText();
    if (CErrorChain* error = onTextChanged())
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
