/*
 * Shows a paragraph text by driving a CTextWrapper: attribute handlers turn attribute values into
 * wrapper settings, the wrapper lays the lines out, and draw paints their runs and the overlay
 * bands. The wrapper is created in init, and the attribute handlers use it without a test, so init
 * has to come before them. Sizes flow both ways. An area update pushes borders, width and height
 * into the wrapper, while afterLayout publishes the text's extent as compact sizes and scroll
 * ratios. Either side may therefore queue another layout pass, and the comparisons before each
 * write let the passes settle. The wrapper works in scaled pixels and the size attributes in
 * unscaled units, so values are multiplied or divided by g_uiScale where they cross.
 */
#include "UI/Text/CTextView.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CPalette.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewDrawSlot.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

/// A caret or selection rectangle smaller than this shows nothing.
constexpr double kMinOverlayExtent = 0.00001;
/// Seconds after initChilds during which each compact-size pass scrolls the selection in.
constexpr double kScrollSettleSeconds = 1.0;
/// Below this "max-text-height" sets no auto height.
constexpr double kMinAutoHeight = 1.0;
/// A paragraph this close to the visible part's edges counts as shown whole.
constexpr double kVisibleSlack = 0.5;
/// Text up to this much higher than "max-text-height" still grows the view.
constexpr double kAutoHeightTolerance = 8.0;
/// Added to the auto height so that rounding never cuts the last line.
constexpr double kAutoHeightMargin = 0.3;
/// An editable view is this much wider than its text: room for the caret.
constexpr double kCaretRoom = 2.0;
/// Window heights closer than this are the same whole number of pixels.
constexpr double kWholePixel = 0.5;
/// A ratio above this shows the whole content.
constexpr double kWholeRatio = 0.99;

// Uses the wrapper's own comparison, so that the view and the wrapper agree on when a size has
// changed.
bool differs(double a, double b)
{
    return CTextWrapper::differs(a, b);
}

// A value that does not convert counts as false.
bool boolOf(CAttrValue& value)
{
    bool out = false;
    return value.getBool(out) && out;
}

// A value that does not convert counts as 0, whatever the failed conversion left in the output.
double realOf(CAttrValue& value)
{
    double out = 0.0;
    return value.getReal(out) ? out : 0.0;
}

/// The handler entry of a text-view attribute: calls the virtual operation and adds this
/// class's location to a failure.
template <CErrorChain* (CTextView::*Op)(CAttrValue&)>
CErrorChain* textAttrThunk(CObject* object, CAttrValue& value)
{
    // The cast is unchecked: these entries may be registered for CTextView and classes derived
    // from it, nothing else. Calling through the member pointer still reaches a derived class's
    // override.
    if (CErrorChain* error = (static_cast<CTextView*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}


} // namespace

CTextView::~CTextView() = default;

CObject* CTextView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTextView(), handlers);
}

void CTextView::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    auto& attrs = handlers->attrHandlers;
    attrs.setAttrHandler(CString("font-name"), &textAttrThunk<&CTextView::attrFontName>);
    attrs.setAttrHandler(CString("is-paragraph-hoverable"), &textAttrThunk<&CTextView::attrIsParagraphHoverable>);
    attrs.setAttrHandler(CString("is-paragraph-selectable"), &textAttrThunk<&CTextView::attrIsParagraphSelectable>);
    attrs.setAttrHandler(CString("is-text-wrapped"), &textAttrThunk<&CTextView::attrIsTextWrapped>);
    attrs.setAttrHandler(CString("line-height-modifier"), &textAttrThunk<&CTextView::attrLineHeightModifier>);
    attrs.setAttrHandler(CString("max-text-height"), &textAttrThunk<&CTextView::attrMaxTextHeight>);
    attrs.setAttrHandler(CString("paragraph-hover-color"), &textAttrThunk<&CTextView::attrParagraphHoverColor>);
    attrs.setAttrHandler(CString("paragraph-select-color"), &textAttrThunk<&CTextView::attrParagraphSelectColor>);
    attrs.setAttrHandler(CString("paragraph-select-text-color"),
                         &textAttrThunk<&CTextView::attrParagraphSelectTextColor>);
    attrs.setAttrHandler(CString("paragraph-spacing"), &textAttrThunk<&CTextView::attrParagraphSpacing>);
    attrs.setAttrHandler(CString("text-alignment"), &textAttrThunk<&CTextView::attrTextAlignment>);
    attrs.setAttrHandler(CString("text-alignment-v"), &textAttrThunk<&CTextView::attrTextAlignmentV>);
    attrs.setAttrHandler(CString("text-color"), &textAttrThunk<&CTextView::attrTextColor>);
    attrs.setAttrHandler(CString("text-color1"), &textAttrThunk<&CTextView::attrTextColor1>);
    attrs.setAttrHandler(CString("text-color2"), &textAttrThunk<&CTextView::attrTextColor2>);
    attrs.setAttrHandler(CString("title"), &textAttrThunk<&CTextView::attrTitle>);
    enterEventHandlers(handlers);
    enterEditingHandlers(handlers);
}

// ---------------------------------------------------------------------------------------
// Life cycle

CErrorChain* CTextView::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    disabledParagraphOpacity = getAttrReal(CString("disabled-paragraph-opacity"));
    separatorChar = getAttrString(CString("separator-char"));
    // The text goes to the view's main slot. The overlays get slots of their own further down,
    // which can be moved or emptied without touching the text's.
    textDrawSlot = mainDrawSlot;

    isAcceptEnter = getAttrBool(CString("is-accept-enter"));
    isEditBoxOnDblClick = getAttrBool(CString("is-editbox-on-dblclick"));
    // A double-click setting wins over the other two, which are forced off by it. Without it, the
    // single-click and click settings are independent and may both be on.
    isEditBoxOnSingleClick = !isEditBoxOnDblClick && getAttrBool(CString("is-editbox-on-singleclick"));
    isEditBoxOnClick = !isEditBoxOnDblClick && getAttrBool(CString("is-editbox-on-click"));
    isSelectAllOnFocus = getAttrBool(CString("is-select-all-on-focus"));
    isVirtualKeyboardAllowed = getAttrBool(CString("is-virtual-keyboard-allowed"));
    maxParagraphLength = getAttrInt(CString("max-paragraph-length"));
    // A group named a.b lives in the root view's value list "tab-group-value-list-a--b".
    const CString& group = getAttrString(CString("tab-group"));
    tabGroupPath = CString();
    if (!group.isEmpty()) {
        // The dots are doubled into dashes so that the group's name stays one path element. For
        // "a.b" the loop builds ".tab-group-value-list-a--b", whose only dot is the leading one.
        tabGroupPath = CString(".tab-group-value-list-");
        for (int32_t i = 0; i < group.length(); ++i) {
            if (group.unitAt(i) == '.')
                tabGroupPath.append("--");
            else
                tabGroupPath.appendUnit(group.unitAt(i));
        }
        if (CErrorChain* error = joinTabGroup())
            return error;
    }

    // Each overlay needs a slot index of its own, because updateOverlaySlots places them
    // separately and draw fills or highlights them one by one.
    caretDrawSlot = addDrawSlot();
    hoverDrawSlot = addDrawSlot();
    selectedParagraphDrawSlot = addDrawSlot();
    for (int32_t& slot : selectionDrawSlots)
        slot = addDrawSlot();

    wrapper = std::make_unique<CTextWrapper>(this);
    wrapper->isPassword = getAttrBool(CString("is-password"));
    wrapper->isReadOnly = getAttrBool(CString("is-read-only"));
    wrapper->activePrefix = getAttrString(CString("active-paragraph-prefix"));
    wrapper->allowNoParagraphs = getAttrBool(CString("allow-no-paragraphs"));
    // The wrap flag is held twice, here and in the wrapper. attrIsTextWrapped compares against
    // this copy, so the two have to be set together or a later change would be missed.
    isTextWrapped = getAttrBool(CString("is-text-wrapped"));
    wrapper->setWrapped(isTextWrapped);
    isWindowSizedToText = getAttrBool(CString("is-window-sized-to-text"));
    // The configured width has to be remembered now: sizeWindowToText later overwrites the same
    // attribute with 0 while the text fits and with this value while it scrolls.
    if (isWindowSizedToText)
        scrollerRoom = getAttrReal(CString("scroller-width"));
    wrapper->maxParagraphLength = maxParagraphLength;
    wrapper->setAcceptChars(getAttrString(CString("accept-chars")));
    selectionRects = wrapper->selectionRects;

    globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    globalSettings.logIfMissing = true;
    return nullptr;
}

CErrorChain* CTextView::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    // The three text colours take consecutive slots from kTextColor on, because draw adds a run's
    // colorIndex (0, 1 or 2) to kTextColor to find its colour.
    if (colorSlots != nullptr) {
        colorSlots->setColorName(kTextColor, getAttrString(CString("text-color")));
        colorSlots->setColorName(kTextColor + 1, getAttrString(CString("text-color1")));
        colorSlots->setColorName(kTextColor + 2, getAttrString(CString("text-color2")));
    }
    // A view with a title shows it; the others take a text source or their content.
    if (getAttrString(CString("title")).isEmpty())
        if (CErrorChain* error = bindTextSource())
            return BRV_PASS(error, fullName);
    // A list as high as this many items: their lines and the spacings between them.
    const int32_t maxItems = getAttrInt(CString("max-item-count"));
    // With 5 items, a spacing of 4 and a font of 16 (ascent plus descent), the height is 4 * 4 + 5
    // * 16 = 96. A count of 0 or less leaves "max-text-height" as it was set.
    if (maxItems > 0) {
        const double height = (maxItems - 1) * wrapper->paragraphSpacing +
                              maxItems * (wrapper->fontAscent + wrapper->fontDescent);
        if (CErrorChain* error = setAttrReal(CString("max-text-height"), height, true))
            return BRV_PASS(error, fullName);
    }
    wrapper->selectParagraph(getAttrInt(CString("selected-paragraph")));
    // Until this time afterLayout also scrolls to the selected paragraph, so the selection stays
    // in view while the first layouts still change the sizes.
    compactSizeDeadline = CUIClock::now() + kScrollSettleSeconds;
    queueRemeasure();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Events

CErrorChain* CTextView::onMouseMove(CAttrMap& attributes)
{
    return onPointerMove(attributes);
}

CErrorChain* CTextView::onMouseExit()
{
    if (CErrorChain* error = unsetStates(CString("hover"), 0))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = runCommand(CString("mouse-exit"), nullptr))
        return BRV_PASS(error, fullName);
    // Leaving the view also ends the hover of the paragraph under the pointer, which the view's
    // "hover" state does not cover.
    return onMouseTopExit();
}

CErrorChain* CTextView::onMouseTopExit()
{
    // -1 stands for no hovered paragraph. It has to be stored before the overlays are refreshed,
    // since updateOverlaySlots reads it to empty the hover band. When nothing was hovered, no
    // repaint is asked for.
    if (wrapper != nullptr && wrapper->hoveredParagraph != -1) {
        wrapper->hoveredParagraph = -1;
        updateOverlaySlots();
        invalidate();
    }
    return nullptr;
}

CErrorChain* CTextView::onTextChanged()
{
    if (CErrorChain* error = sendEvent(CString("text-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Attributes

CErrorChain* CTextView::attrFontName(CAttrValue& value)
{
    const CString& name = value.getText();
    if (name.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    if (name == fontName)
        return nullptr;
    // Stored before the lookup: a missing font is reported once, not at every setting.
    fontName = name;
    auto* fontObject = dynamic_cast<CFontObject*>(findObject(fontName));
    if (fontObject == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CTextView_attrFontName_NoFont Font '%1' not found.", fontName);
    if (CErrorChain* error = wrapper->setFontObject(fontObject))
        return BRV_PASS(error, fullName);
    // Another font changes the text's extent, so the compact sizes and scroll ratios are published
    // again at once.
    if (CErrorChain* error = afterLayout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::attrIsParagraphHoverable(CAttrValue& value)
{
    wrapper->isHoverable = boolOf(value);
    return nullptr;
}

CErrorChain* CTextView::attrIsParagraphSelectable(CAttrValue& value)
{
    wrapper->isSelectable = boolOf(value);
    return nullptr;
}

CErrorChain* CTextView::attrIsTextWrapped(CAttrValue& value)
{
    const bool wrapped = boolOf(value);
    if (wrapped != isTextWrapped) {
        isTextWrapped = wrapped;
        wrapper->setWrapped(wrapped);
    }
    return nullptr;
}

CErrorChain* CTextView::attrLineHeightModifier(CAttrValue& value)
{
    // The attribute is in unscaled units and the wrapper in pixels: a modifier of 2 at a scale of
    // 1.5 reaches the wrapper as 3.
    wrapper->setLineHeightModifier(realOf(value) * g_uiScale);
    return nullptr;
}

CErrorChain* CTextView::attrMaxTextHeight(CAttrValue& value)
{
    // Kept unscaled, unlike the spacing and the line-height modifier: handleViewAreaUpdate divides
    // the text height by g_uiScale before it compares the two.
    maxTextHeight = realOf(value);
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueChangedLayout(area);
    return nullptr;
}

CErrorChain* CTextView::setColorSlotName(int32_t index, CAttrValue& value)
{
    // Without a colour table the name is not stored here; initChilds enters the three text colours
    // from their attributes once a table exists.
    if (colorSlots != nullptr)
        colorSlots->setColorName(index, value.getText());
    invalidate();
    return nullptr;
}

CErrorChain* CTextView::attrParagraphHoverColor(CAttrValue& value)
{
    return setColorSlotName(kHoverColor, value);
}

CErrorChain* CTextView::attrParagraphSelectColor(CAttrValue& value)
{
    return setColorSlotName(kSelectColor, value);
}

CErrorChain* CTextView::attrParagraphSelectTextColor(CAttrValue& value)
{
    return setColorSlotName(kSelectTextColor, value);
}

CErrorChain* CTextView::attrParagraphSpacing(CAttrValue& value)
{
    wrapper->setParagraphSpacing(realOf(value) * g_uiScale);
    return nullptr;
}

CErrorChain* CTextView::attrTextAlignment(CAttrValue& value)
{
    const CString& text = value.getText();
    // Centre is the fallback: an empty or unknown word is treated like an explicit request for it.
    int32_t alignment = CTextWrapper::kAlignCenter;
    if (text == CString("left"))
        alignment = CTextWrapper::kAlignLeft;
    else if (text == CString("right"))
        alignment = CTextWrapper::kAlignRight;
    else if (text == CString("justify"))
        alignment = CTextWrapper::kAlignJustify;
    if (alignment != wrapper->alignment) {
        wrapper->setAlignment(alignment);
        invalidate();
    }
    return nullptr;
}

CErrorChain* CTextView::attrTextAlignmentV(CAttrValue& value)
{
    // 1 puts the text at the top and 0 centres it vertically, which is also the result of every
    // word but "top". draw relies on the 0 to work out its shift.
    const int32_t alignment = value.getText() == CString("top") ? 1 : 0;
    if (alignment != wrapper->alignmentV) {
        wrapper->setAlignmentV(alignment);
        invalidate();
    }
    return nullptr;
}

CErrorChain* CTextView::attrTextColor(CAttrValue& value)
{
    return setColorSlotName(kTextColor, value);
}

CErrorChain* CTextView::attrTextColor1(CAttrValue& value)
{
    return setColorSlotName(kTextColor + 1, value);
}

CErrorChain* CTextView::attrTextColor2(CAttrValue& value)
{
    return setColorSlotName(kTextColor + 2, value);
}

CErrorChain* CTextView::attrTitle(CAttrValue& value)
{
    // A focused view keeps the text it has. A title that arrives meanwhile is dropped and not kept
    // for later, so it cannot replace what is being typed.
    if (hasFocus)
        return nullptr;
    const CString& text = value.getText();
    // Nothing is laid out again if the text is already shown as the sole paragraph. With two or
    // more paragraphs a matching first one is not enough, because the title replaces them all.
    if (text == wrapper->getParagraph(0)->text && wrapper->paragraphCount() < 2)
        return nullptr;
    titleText = text;
    wrapper->clear();
    wrapper->addParagraph(text);
    if (CErrorChain* error = afterLayout())
        return BRV_PASS(error, fullName);
    invalidate();
    return nullptr;
}

// Brings the selected index into the range of the present paragraphs. With 3 paragraphs, 5 becomes
// 2 and -1 becomes 0; with none the result is -1. When send is set, "selected-paragraph-changed"
// goes out before the index is handed to the wrapper.
CErrorChain* CTextView::validateSelectedParagraph(bool send)
{
    // The paragraph count is read only after pending wrapper work is done, as the index is checked
    // against it.
    wrapper->update();
    const int32_t count = wrapper->paragraphCount();
    const int32_t selected = wrapper->selectedParagraph;
    int32_t valid = selected;
    if (count == 0)
        valid = -1;
    else if (selected < 0)
        valid = 0;
    else if (selected >= count)
        valid = count - 1;
    // An index that is in range still goes on to the event and selectParagraph when its paragraph
    // is disabled. The test for a negative index comes first so that getParagraph is not asked for
    // -1.
    if (valid == selected && (valid < 0 || !wrapper->getParagraph(valid)->isDisabled))
        return nullptr;
    if (send) {
        if (CErrorChain* error = sendEvent(CString("selected-paragraph-changed")))
            return BRV_PASS(error, fullName);
    }
    wrapper->selectParagraph(valid);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Layout

void CTextView::queueRemeasure()
{
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueAreaRelayout(area);
}

// Runs in a fixed order: borders first, as they enter the text's measure, then the automatic
// height, the view's width and height, the window's height, and last the overlays and waiting
// requests, which need the finished layout. Steps that change a size queue another pass instead of
// looping here.
CErrorChain* CTextView::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // An area update may come before init has made the wrapper; there is no text to lay out then.
    if (wrapper == nullptr || area == nullptr)
        return nullptr;
    const double left = area->value(CViewArea::kInnerBorderLeft);
    const double right = area->value(CViewArea::kInnerBorderRight);
    const double top = area->value(CViewArea::kInnerBorderTop);
    const double bottom = area->value(CViewArea::kInnerBorderBottom);
    if (differs(wrapper->borderLeft, left) || differs(wrapper->borderRight, right) ||
        differs(wrapper->borderTop, top) || differs(wrapper->borderBottom, bottom)) {
        wrapper->borderLeft = left;
        wrapper->borderRight = right;
        wrapper->borderTop = top;
        wrapper->borderBottom = bottom;
        // The layout made with the old borders has to be dropped before getTextSize below, or the
        // height taken from it would be out of date.
        wrapper->invalidateLayout();
    }
    double textWidth = 0.0;
    double textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    // The last height is remembered because setting "height" brings the view back here through the
    // queued pass. Without the test each pass would set it and queue the next.
    if (maxTextHeight > kMinAutoHeight && differs(textHeight, lastTextHeight)) {
        lastTextHeight = textHeight;
        // With a maximum of 100, a text 90 high gives 90.3 and one 105 high still grows the view
        // to 105.3, as it lies below 108. A text 120 high gives 100 and has to scroll.
        const double height = textHeight / g_uiScale;
        const double wanted = height < maxTextHeight + kAutoHeightTolerance ? height + kAutoHeightMargin
                                                                            : maxTextHeight;
        if (CErrorChain* error = setAttrReal(CString("height"), wanted, true))
            return BRV_PASS(error, fullName);
        queueRemeasure();
    }
    // A new width can break the lines elsewhere and so change the text height, which was measured
    // above with the old width. The queued pass measures it again.
    if (differs(area->totalRect.width, wrapper->width)) {
        wrapper->setWidth(area->totalRect.width);
        queueRemeasure();
    }
    if (differs(area->totalRect.height, wrapper->viewHeight)) {
        wrapper->setViewHeight(area->totalRect.height);
        queueRemeasure();
    }
    if (CErrorChain* error = sizeWindowToText())
        return BRV_PASS(error, fullName);
    updateOverlaySlots();
    // Requests that waited for this layout: the edit box goes over the laid-out paragraph,
    // the keyboard opens once the field is placed.
    if (editBoxPending) {
        // Cleared before the call, so that an area update caused by creating the edit box does not
        // create a second one.
        editBoxPending = false;
        if (CErrorChain* error = createEditBox())
            return BRV_PASS(error, fullName);
    }
    if (virtualKeyboardPending)
        if (CErrorChain* error = openVirtualKeyboard())
            return BRV_PASS(error, fullName);
    return nullptr;
}

void CTextView::updateOverlaySlots()
{
    if (wrapper == nullptr || area == nullptr)
        return;
    // The rows and line tops read below have to belong to the current text, so pending layout is
    // done first.
    wrapper->update();
    // The text may have become shorter since the pointer last moved; an index past its end is no
    // longer a row.
    if (wrapper->hoveredParagraph >= wrapper->paragraphCount())
        wrapper->hoveredParagraph = -1;
    const double width = area->totalRect.width;
    // The bands lie on the rows the text is drawn on and the pointer picks by.
    double top = 0.0;
    double height = 0.0;
    // The selected paragraph shows its own band alone: hovering it leaves the hover slot empty.
    // The slot is also emptied when the wrapper finds no row for the hovered index.
    if (wrapper->hoveredParagraph == wrapper->selectedParagraph || !wrapper->rowOf(wrapper->hoveredParagraph, top, height))
        placeOverlaySlot(hoverDrawSlot, 0, 0, 0, 0);
    else
        placeOverlaySlot(hoverDrawSlot, 0, top, width, height);
    if (wrapper->rowOf(wrapper->selectedParagraph, top, height))
        placeOverlaySlot(selectedParagraphDrawSlot, 0, top, width, height);
    else
        placeOverlaySlot(selectedParagraphDrawSlot, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // An empty rectangle is placed as well, so that a selection that has gone also leaves its
        // slot. One with a visible extent raises overlayVisible, without which draw skips the
        // highlights.
        const CRealRect& r = wrapper->selectionRects[i];
        placeOverlaySlot(selectionDrawSlots[i], r.x, r.y, r.width, r.height);
        if (r.width >= kMinOverlayExtent && r.height >= kMinOverlayExtent)
            overlayVisible = true;
    }
    // The caret knows its line by the line's top alone. If no line is found there, the caret has
    // nowhere to stand and its slot is emptied below.
    const CTextLine* caretLine = wrapper->caretVisible ? wrapper->lineAt(wrapper->caret.lineTop, false) : nullptr;
    if (caretLine != nullptr) {
        // The caret is 2 pixels wide, the same amount that kCaretRoom adds to the width of an
        // editable text.
        placeOverlaySlot(caretDrawSlot, wrapper->caret.x, caretLine->top, 2.0, caretLine->height);
        if (caretLine->height >= kMinOverlayExtent)
            overlayVisible = true;
    } else {
        placeOverlaySlot(caretDrawSlot, 0, 0, 0, 0);
    }
}

void CTextView::placeOverlaySlot(int32_t slot, double x, double y, double width, double height)
{
    // A slot without size covers no tile whatever its clip: asked for the same rectangle
    // again, it stays as its last update left it. Most overlays are empty (a read-out has
    // none), and every change of the text refreshes them all.
    if (slot > mainDrawSlot && slot < drawSlots.count() && area != nullptr &&
        (!(width >= CRealRect::kMinExtent) || !(height >= CRealRect::kMinExtent))) {
        // The slot's rectangle includes the area's origin while x and y are relative to the view,
        // so the origin is added before comparing. Exact equality is enough: a tiny difference
        // merely leads to the normal update.
        const CRealRect& now = drawSlots[slot]->requestedRect;
        if (now.x == x + area->totalRect.x && now.y == y + area->totalRect.y && now.width == width &&
            now.height == height)
            return;
    }
    setDrawSlotRect(slot, x, y, width, height);
}

CErrorChain* CTextView::sizeWindowToText()
{
    CView* root = rootAsView();
    // The root view cannot size itself this way: the calculation needs the window's height and the
    // height of the text's visible part as two separate things.
    if (!isWindowSizedToText || wrapper == nullptr || area == nullptr || root == this || root->area == nullptr)
        return nullptr;
    // Read once, before this method first changes the root's height. Read later, the attribute
    // would hold the grown height and the window could not shrink back. While it is 0 or less, the
    // next update tries again.
    if (windowBaseHeight <= 0.0)
        windowBaseHeight = root->getAttrReal(CString("height"));
    if (windowBaseHeight <= 0.0)
        return nullptr;
    double textWidth = 0.0;
    double textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    // The whole text as the scroll ratios measure it, so that a text that fits never shows a
    // scroller.
    const double needed = std::ceil(wrapper->borderTop + textHeight + wrapper->borderBottom);
    // The window changes by the gap between the needed and the visible height. A window 400 high
    // showing 200 of a text that needs 260 wants 460; with a text that needs 120 it wants 320,
    // before the lower limit is applied.
    const double rootHeight = root->area->totalRect.height;
    // The rest of the window (its title, its buttons, the frames) keeps its height: the
    // window grows by what the text lacks.
    double wanted = std::ceil(rootHeight + needed - area->clipRect.height);
    // The window does not go below its own configured height. A base of 300 at a scale of 1.5
    // keeps it at 450 even if the text would do with 380.
    wanted = std::max(wanted, std::round(windowBaseHeight * g_uiScale));
    // The monitor's work area is asked once, when the window first has to grow: it is the
    // monitor the window opens on, and an update of a scrolled text asks the system nothing.
    if (wanted > rootHeight + kWholePixel && windowMostHeight < 0.0) {
        int32_t workHeight = 0;
        auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer());
        // A negative value means the monitor has not been asked yet, and 0 that it gave no answer.
        // With 0 the test below sets no upper limit, and the question is not repeated.
        windowMostHeight = renderer != nullptr && renderer->monitorWorkHeight(workHeight) ? workHeight : 0.0;
    }
    const bool scrolls = windowMostHeight > 0.0 && wanted > windowMostHeight;
    if (scrolls)
        wanted = windowMostHeight;
    // The scroller's room narrows the text, which then only grows: taken once the text has to
    // scroll, it stays while it does.
    const double room = scrolls ? scrollerRoom : 0.0;
    if (differs(getAttrReal(CString("scroller-width")), room))
        if (CErrorChain* error = setAttrReal(CString("scroller-width"), room, true))
            return BRV_PASS(error, fullName);
    // Within half a pixel the window already has the wanted height. Stopping here ends the chain
    // in which a new window height brings an area update and that update comes back to this
    // method.
    if (std::fabs(wanted - rootHeight) < kWholePixel)
        return nullptr;
    // The attribute is unscaled, so the pixel height is divided by the scale that the area's
    // layout works with.
    if (CErrorChain* error = root->setAttrReal(CString("height"), wanted / g_uiScale, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::updateCompactSize()
{
    return afterLayout();
}

// Publishes the result of a layout: compact sizes, then scroll ratios and offsets, then the
// caret's place and, shortly after the start, the scroll to the selection. The attribute handlers
// for font and title call it directly, the compact-size pass through updateCompactSize.
CErrorChain* CTextView::afterLayout()
{
    if (wrapper == nullptr)
        return nullptr;
    double textWidth = 0.0;
    double textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    // Wrapped text takes its width from the view, so publishing that width would feed the view's
    // size back into itself. Unwrapped text sets its own: 118 pixels in an editable view at a
    // scale of 2 give (118 + 2) / 2 = 60.
    if (!isTextWrapped) {
        const double width = (textWidth + (wrapper->isReadOnly ? 0.0 : kCaretRoom)) / g_uiScale;
        if (CErrorChain* error = setRealIfChanged(kCompactWidth, width))
            return BRV_PASS(error, fullName);
    }
    const double height = textHeight / g_uiScale;
    if (CErrorChain* error = setRealIfChanged(kCompactHeight, height))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateScrollRatios())
        return BRV_PASS(error, fullName);
    // The caret's stored place comes from an earlier layout, and its line may have moved since.
    wrapper->refreshCaret();
    // Once the deadline has passed, a layout leaves the scroll position to the user.
    if (compactSizeDeadline > CUIClock::now())
        if (CErrorChain* error = scrollToSelectedParagraph())
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::setRealIfChanged(int index, double value)
{
    // Read as getAttrReal reads: an absent attribute or one that does not convert is 0.
    double current = 0.0;
    if (CAttrMap::Node* entry = sizeEntries.found(attributes, index))
        entry->value.getReal(current);
    // An absent attribute counts as 0, so a value of 0 writes nothing for it. A read-only view
    // keeps its entries, and this is not reported as a failure.
    if (!differs(value, current) || readOnly)
        return nullptr;
    return setEntryReal(sizeEntries.entry(attributes, index), value, true);
}

// Works out which share of the content is visible in each direction, pulls the offsets back into
// the range this leaves, and tells the scroller. A view that is not scrollable or has less than
// one pixel of visible height is left alone.
CErrorChain* CTextView::updateScrollRatios()
{
    if (wrapper == nullptr || area == nullptr || !area->isScrollable || area->clipRect.height < 1.0)
        return nullptr;
    double textWidth = 0.0;
    double textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    const double totalWidth = std::round(wrapper->borderLeft + textWidth + wrapper->borderRight);
    const double totalHeight = std::round(wrapper->borderTop + textHeight + wrapper->borderBottom);
    auto ratioOf = [](double visible, double total) {
        // 300 visible of 1200 give 0.25. From just above 0.99 on, the ratio becomes 1, so rounding
        // does not leave a scroller with nothing to scroll. Content of at most one pixel counts as
        // shown whole, which also avoids a division by zero.
        const double r = total > 1.0 ? std::clamp(visible / total, 0.0, 1.0) : 1.0;
        return r > kWholeRatio ? 1.0 : r;
    };
    const double rx = ratioOf(area->clipRect.width, totalWidth);
    const double ry = ratioOf(area->clipRect.height, totalHeight);
    // The offset is a share of the content, and its largest useful value is 1 - ratio: 0.75 when a
    // quarter is visible. After the text gets shorter, an older, larger offset would show empty
    // space past the end. If everything fits, the offset goes back to 0.
    if (getAttrReal(CString("offset-x")) > 1.0 - rx)
        if (CErrorChain* error = setAttrReal(CString("offset-x"), 1.0 - rx, true))
            return BRV_PASS(error, fullName);
    if (getAttrReal(CString("offset-y")) > 1.0 - ry)
        if (CErrorChain* error = setAttrReal(CString("offset-y"), 1.0 - ry, true))
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = setRealIfChanged(kRatioX, rx))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setRealIfChanged(kRatioY, ry))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendUpdateScroller())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::scrollToSelectedParagraph()
{
    if (wrapper == nullptr || area == nullptr)
        return nullptr;
    const int32_t selected = wrapper->selectedParagraph;
    if (selected < 0 || area->totalRect.height < 1.0)
        return nullptr;
    wrapper->update();
    // An area whose value table does not reach as far as the ratio counts as showing everything,
    // which leaves no room to scroll.
    const double ratio = area->valueCountOf() > CViewArea::kRatioY ? area->value(CViewArea::kRatioY) : 1.0;
    double offset = 0.0;
    // An index past the last paragraph scrolls to the very end.
    if (selected >= wrapper->paragraphCount()) {
        offset = 1.0 - ratio;
    } else {
        const double top = wrapper->getParagraph(selected)->top;
        // A paragraph at the very top needs no scrolling here; the offset stays as it is.
        if (top <= 1.0)
            return nullptr;
        // The next paragraph's top serves as the lower edge of this one. The last paragraph has no
        // next, so the 0 is replaced by its own top.
        double next = selected + 1 < wrapper->paragraphCount() ? wrapper->getParagraph(selected + 1)->top : 0.0;
        if (next < 1.0)
            next = top;
        // A row the user sees whole stays where it is: moving it would put another row under
        // the pointer that just chose it.
        const CTextParagraph* paragraph = wrapper->getParagraph(selected);
        if (!paragraph->lines.empty()) {
            // The distance the content is scrolled up, which turns the visible part into the
            // wrapper's coordinates: a clip starting at 50 over content starting at -200 shows the
            // text from 250 on.
            const double shownTop = area->clipRect.y - area->totalRect.y;
            const CTextLine* last = paragraph->lines.back();
            if (paragraph->lines.front()->top >= shownTop - kVisibleSlack &&
                last->top + last->height <= shownTop + area->clipRect.height + kVisibleSlack)
                return nullptr;
        }
        double textWidth = 0.0;
        double textHeight = 0.0;
        wrapper->getTextSize(textWidth, textHeight);
        // Puts the middle of the paragraph at the middle of the visible part, as a share of the
        // text height. A paragraph from 400 to 420 in a view 200 high with a text of 1000 gives
        // (820 - 200) * 0.5 / 1000 = 0.31. The next line limits this to the range from 0 to 1 -
        // ratio.
        const double v = (top + next - area->clipRect.height) * 0.5 / textHeight;
        offset = v < 0.0 ? 0.0 : std::min(v, 1.0 - ratio);
    }
    if (CErrorChain* error = setAttrReal(CString("offset-y"), offset, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendUpdateScroller())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Drawing

const CColor* CTextView::slotColor(int32_t index)
{
    // A slot that is out of range or has no name answers null, so that draw leaves the band out
    // instead of filling it.
    if (colorSlots == nullptr || index >= colorSlots->controlColorNames.count() ||
        colorSlots->controlColorNames[index].isEmpty())
        return nullptr;
    const CColor* colour = colorSlots->getColor(index);
    // The table's default colour counts as no colour too: a band is filled only in a colour of its
    // own.
    return colour == colorSlots->defaultColor() ? nullptr : colour;
}

const CColor* CTextView::stateColor(const CString& state, const CImageLayer& layer)
{
    if (colorSlots == nullptr)
        return nullptr;
    // The layer's colour number picks the state's colour: "Action", "Action[1]", ... State
    // names are short: the name stays in the string's own room.
    CString name(state);
    if (layer.colorSlot != 0) {
        name.append("[");
        name.append(CString::fromInt(static_cast<int32_t>(layer.colorSlot), 0, 10));
        name.append("]");
    }
    // Brought up to date before its palette, root colours and gradient position are read. The
    // palette, if there is one, is the only place searched; otherwise the root's colours are.
    colorSlots->update();
    if (colorSlots->palette != nullptr)
        return colorSlots->palette->findColor(name, colorSlots->gradientPosition);
    return findRootColor(colorSlots->rootColors, name, colorSlots->gradientPosition);
}

void CTextView::draw()
{
    if (wrapper == nullptr || area == nullptr || colorSlots == nullptr)
        return;
    // The bands are filled ahead of the text. A disabled view shows no selection band, though its
    // selected index is kept.
    if (wrapper->selectedParagraph != -1 && !isDisabled())
        if (const CColor* colour = slotColor(kSelectColor))
            fillDrawSlot(selectedParagraphDrawSlot, colour, 255);
    if (const CColor* colour = slotColor(kHoverColor))
        fillDrawSlot(hoverDrawSlot, colour, 255);

    wrapper->update();
    const double areaX = area->totalRect.x;
    const double areaY = area->totalRect.y;
    // The painted span in the same coordinates as the area's rectangle. Text outside it is skipped
    // below, so a small repaint does not walk through the whole text.
    const double paintLeft = drawTileOrigin[0] + drawClip.x;
    const double paintRight = paintLeft + drawClip.width;
    // Lines are keyed by their uncentred tops: look the painted span up in those terms.
    const double shift = wrapper->alignmentV == 0 ? (wrapper->viewHeight - wrapper->textHeight) * 0.5 : 0.0;
    // In a view 100 high with a centred text of 60 the shift is 20, so a paint starting 30 below
    // the view's top looks for lines from 10 on.
    const double top = drawTileOrigin[1] + drawClip.y - areaY - shift;
    const double bottom = top + drawClip.height;
    auto it = wrapper->lineMap.begin() + static_cast<std::ptrdiff_t>(wrapper->lineIndexFrom(top));
    // Line tops are whole pixels, so rounding the origin once keeps the gaps between lines equal
    // even if the view lies at a fractional position.
    const double baseY = std::round(areaY);
    const int32_t selected = wrapper->selectedParagraph;
    // Items of a dynamic list that open a list of their own carry an arrow at the right edge.
    CDynList* arrowList = dynListArrowImage != nullptr ? dynListSource.find() : nullptr;
    // The map is ordered by line top, so the first line at or below the painted bottom ends the
    // walk.
    for (; it != wrapper->lineMap.end() && it->first < bottom; ++it) {
        const CTextLine& line = *it->second;
        // The paragraph being edited is left out, since the edit box lies over its place and shows
        // the text.
        if (line.paragraph == editingParagraph)
            continue;
        const CTextParagraph* paragraph = wrapper->getParagraph(line.paragraph);
        const double opacity = paragraph->isDisabled ? disabledParagraphOpacity : 1.0;
        double penX = scrollOffsetX + line.x + areaX;
        const double lineY = baseY + line.top;
        for (const CTextRun& run : line.runs) {
            // The pen moves to the right along the line, so once it has passed the painted edge
            // the remaining runs lie outside as well.
            if (penX > paintRight)
                break;
            // A rule takes no advance but is drawn across the list: its image's width counts.
            double extent = run.advance;
            if (run.image != nullptr && run.image->layers.count() > 0 && run.image->layers[0] != nullptr)
                extent = std::max(extent, static_cast<double>(run.image->layers[0]->width));
            // A run left of the painted part is not drawn but still moves the pen, or the runs
            // after it would shift to the left.
            if (penX + extent >= paintLeft && run.image != nullptr) {
                const auto x = static_cast<int32_t>(std::round(penX));
                const auto y = static_cast<int32_t>(std::round(line.baselineShift + lineY + run.offsetY));
                for (const CImageLayer* layer : run.image->layers) {
                    if (layer == nullptr)
                        continue;
                    const CColor* colour = nullptr;
                    // The colour is chosen per layer, because a state's colour depends on the
                    // layer's colour number. In the selected paragraph only characters take the
                    // selection's text colour; inline images there keep their state's colour.
                    if (line.paragraph == selected && run.isChar) {
                        colour = colorSlots->getColor(kSelectTextColor);
                    } else if (run.stateIndex != -1) {
                        // A state index past the end of the paragraph's list is looked up as an
                        // empty name instead of reading outside the list.
                        const bool known = run.stateIndex < paragraph->imageStates.count();
                        colour = stateColor(known ? paragraph->imageStates[run.stateIndex] : CString::emptyString,
                                            *layer);
                    } else {
                        colour = colorSlots->getColor(kTextColor + static_cast<int32_t>(run.colorIndex));
                    }
                    blitToDrawSlot(layer, x, y, textDrawSlot, colour, opacity, true, false);
                }
            }
            penX += run.advance;
            // A justified line is widened after its blanks only: with a gap of 4, the word after
            // the second blank stands 8 pixels further right than its advances alone would put it.
            if (run.isSpace)
                penX += line.justifyGap;
        }
        // The paragraph's index serves as the item's index in the dynamic list, and -1 means the
        // item opens no list of its own.
        if (arrowList != nullptr && arrowList->getChildListId(dynListNode, line.paragraph) != -1) {
            const CImageLayer* first = dynListArrowImage->layers.count() > 0 ? dynListArrowImage->layers[0] : nullptr;
            if (first != nullptr) {
                const auto x = static_cast<int32_t>(std::round(areaX + area->totalRect.width - first->width));
                const auto y = static_cast<int32_t>(
                    std::round(line.top + line.baselineShift + (line.height - first->height) * 0.5 + areaY));
                const CColor* colour = colorSlots->getColor(kHoverColor);
                for (const CImageLayer* layer : dynListArrowImage->layers)
                    if (layer != nullptr)
                        blitToDrawSlot(layer, x, y, textDrawSlot, colour, 1.0, true, false);
            }
        }
    }
    // The selection and the caret come last, after the text has been drawn, because they highlight
    // what is already there.
    if (overlayVisible) {
        for (int32_t slot : selectionDrawSlots)
            highlightDrawSlot(slot);
        highlightDrawSlot(caretDrawSlot);
    }
}

} // namespace brv
