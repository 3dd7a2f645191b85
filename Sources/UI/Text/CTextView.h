#pragma once

#include <cstdint>
#include <memory>

#include "Core/Base/CStringList.h"
#include "Core/Objects/CKeptAttrEntries.h"
#include "Core/Objects/CTarget.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"

namespace brv {

class CImage;

/// Type "ui:textview": the editor's text-drawing view and the base of every text control
/// (labels, read-outs, lists, edit fields). It owns one CTextWrapper, the paragraphs in the
/// text mark-up language, and configures it from its attributes: the font, the title, the
/// colours, alignment, wrapping, spacing, hover and selection.
///
/// Draw slots besides the text's (the main slot): the caret, the hovered row, the selected
/// row and three selection rectangles, placed by updateOverlaySlots after each area update.
/// Colour slots of its table: 0 hover row, 1 selected row, 2 selected text, 3 text,
/// 4 [C1] text, 5 [C2] text.
///
/// The window host's part: "focus" gives its window a short grace period in which a lost
/// focus is kept while the on-screen keyboard is in use, "mouse-move" postpones its window's
/// auto click.
///
/// Owned by its parent in the object tree; owns its wrapper. User-interface thread only.
class CTextView : public CView
{
public:
    CTextView() = default;
    /// Deletes the wrapper; the tab group and edit box belong to the tree.
    ~CTextView() override;

    /// Seconds after a "focus" during which the window keeps a lost focus.
    static constexpr double kFocusGraceSeconds = 0.2;
    /// Colour slots of the view's table.
    enum EColorSlot : int32_t
    {
        kHoverColor = 0, kSelectColor = 1, kSelectTextColor = 2, kTextColor = 3,
    };

    bool isTextView() override { return true; }

    // --- life cycle

    /// CView::init, then the set-up attributes, the overlay draw slots and a new wrapper.
    [[nodiscard]] CErrorChain* init() override;
    /// CView::initChilds, then the text colours, the height limit of "max-item-count", the
    /// selected paragraph, and a compact-size pass after the next layout.
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- events

    /// "mouse-move": the hover (and a drag's selection) follows the pointer; a new hovered
    /// paragraph runs "reset-auto-click" on the window; then the "mouse-move" commands.
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    /// "mouse-exit": removes "hover", runs the "mouse-exit" commands, then clears the
    /// hovered paragraph.
    [[nodiscard]] CErrorChain* onMouseExit() override;
    /// "mouse-top-exit": clears the hovered paragraph.
    [[nodiscard]] CErrorChain* onMouseTopExit() override;

    /// The user changed the text: sends "text-changed" from the view.
    [[nodiscard]] virtual CErrorChain* onTextChanged();

    // --- drawing and layout

    /// Rows, then the lines of the painted rectangle run by run, then the overlays. After
    /// the first paint of a text it asks the framework's allocator for nothing.
    void draw() override;
    /// The view's area update: borders, width and height to the wrapper, the auto height,
    /// the overlay slots.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// The layout's re-measure: afterLayout.
    [[nodiscard]] CErrorChain* updateCompactSize() override;
    /// The text's size as "compact-width" (unwrapped views) and "compact-height", in
    /// document units.
    [[nodiscard]] CErrorChain* afterLayout();
    /// With "is-window-sized-to-text": grows or shrinks the root view's "height" by what the
    /// text's lines (with the inner borders) need beyond or short of the view's visible
    /// height, never below the height the root had at the first call, nor above the work
    /// area of the window's monitor; what that leaves out, the view scrolls to, its scroller
    /// then taking the room "scroller-width" gave it (none while the whole text shows).
    [[nodiscard]] CErrorChain* sizeWindowToText();
    /// A scrollable view's "ratio-x", "ratio-y" from its text and clip, the offsets pulled
    /// back within what is left, and its scroller bars told.
    [[nodiscard]] CErrorChain* updateScrollRatios();
    /// Puts the middle of the selected paragraph's band in the middle of the visible part
    /// ("offset-y") unless its lines are all shown already; past the last paragraph, scrolls
    /// to the end.
    [[nodiscard]] CErrorChain* scrollToSelectedParagraph();
    /// The hover, selected-row, selection and caret slots from the wrapper.
    void updateOverlaySlots();

    // --- attribute handlers, in map order

    [[nodiscard]] virtual CErrorChain* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsParagraphHoverable(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsParagraphSelectable(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsTextWrapped(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrLineHeightModifier(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMaxTextHeight(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrParagraphHoverColor(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrParagraphSelectColor(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrParagraphSelectTextColor(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrParagraphSpacing(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTextAlignment(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTextAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTextColor(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTextColor1(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTextColor2(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTitle(CAttrValue& value);

    // --- keyboard, focus and the editing events (CTextViewKeyboard.cpp, CTextViewKeyFocus.cpp)

    /// "focus": keeps the text (every paragraph, joined by line feeds), blinks the caret
    /// with the window's cursor timer, shows it (selecting all on "is-select-all-on-focus"
    /// or a focus by Tab); with the on-screen keyboard in use, opens it at the next area
    /// update and gives the window a kFocusGraceSeconds grace in which a lost focus is kept.
    [[nodiscard]] CErrorChain* onFocus(CAttrMap& attributes) override;
    /// "blur": closes the on-screen keyboard, hides the caret, then puts the kept text back
    /// (Escape) or reports the change ("text-changed"), and sends "editbox-text-changed"
    /// with the whole text and "is-cancelled".
    [[nodiscard]] CErrorChain* onBlur() override;
    /// "key-press": Enter ends editing ("is-accept-enter"), Tab moves along the tab group,
    /// every other key edits. A code of kFirstSpecialKey or above is a special key only
    /// when the event marks it (CWindowProc::kSpecialKeyAttr); unmarked it is a typed character.
    [[nodiscard]] CErrorChain* onKeyPress(CAttrMap& attributes) override;
    /// "copy": the whole text to the clipboard.
    [[nodiscard]] virtual CErrorChain* onCopy();
    /// "cursor-timer": one blink of the caret.
    [[nodiscard]] virtual CErrorChain* onCursorTimer();
    /// "paste": the clipboard's text replaces the whole text.
    [[nodiscard]] virtual CErrorChain* onPaste();
    /// Asks the window to give the key focus to the view named name (empty: to none).
    [[nodiscard]] CErrorChain* changeKeyFocus(const CString& name, bool isTab);
    /// Gives the key focus (or, to a view that edits on a click, an edit box) to the next
    /// usable member of the tab group of the view being edited, the previous one backwards,
    /// wrapping at the ends.
    [[nodiscard]] CErrorChain* moveTabFocus(bool backwards);
    /// Whether the on-screen keyboard is used for this view: allowed, and shown by the
    /// global settings (not without them).
    bool isVirtualKeyboardInUse();
    /// Enters "copy", "cursor-timer" and "paste" in the handler map.
    static void enterEditingHandlers(CTypeHandlers* handlers);

    /// Keeps the selection on a paragraph that exists and is enabled (the first when none is
    /// selected); with send, "selected-paragraph-changed" goes out before it changes.
    [[nodiscard]] CErrorChain* validateSelectedParagraph(bool send);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    int32_t textDrawSlot = 0;
    std::unique_ptr<CTextWrapper> wrapper;
    double scrollOffsetX = 0.0;
    int32_t caretDrawSlot = -1;
    double disabledParagraphOpacity = 0.0;
    CImage* dynListArrowImage = nullptr;        // borrowed from its image set
    int32_t dynListNode = 0;
    int32_t dynListParentId = 0;
    int32_t dynListParentItem = 0;
    CString editBoxName;
    int32_t editParagraph = -1;
    CObject* editBoxTimer = nullptr;            // borrowed: a child of the tree
    int32_t editingParagraph = -1;              // under the open edit box: not drawn
    CString fontName;
    CTarget<CGlobalSettings*> globalSettings;   // "ui.global-settings"
    bool overlayVisible = false;
    int32_t hoverDrawSlot = -1;
    bool isAcceptEnter = false;
    bool isEditBoxOnClick = false;
    bool ignoreNextRelease = false;             // the press under way times no edit box
    bool isEditBoxOnDblClick = false;
    bool isEditBoxOnSingleClick = false;
    bool hasFocus = false;
    bool isShowingNoItemsTitle = false;
    bool isSelectAllOnFocus = false;
    bool isTextWrapped = false;
    bool isVirtualKeyboardAllowed = false;
    double lastTextHeight = 0.0;
    int32_t maxParagraphLength = 0;
    double maxTextHeight = 0.0;
    bool isWindowSizedToText = false;           // "is-window-sized-to-text", read at init
    double windowBaseHeight = 0.0;              // the root's "height" before the text sized it
    double scrollerRoom = 0.0;                  // "scroller-width" at init, while sized to text
    double windowMostHeight = -1.0;             // pixels: the monitor's work area; 0 unknown, -1 not asked
    bool editBoxPending = false;
    bool virtualKeyboardPending = false;
    CString focusText;
    double compactSizeDeadline = 0.0;           // UI clock
    CRealRect* selectionRects = nullptr;        // the wrapper's three
    int32_t selectedParagraphDrawSlot = -1;
    int32_t selectionDrawSlots[3] = {-1, -1, -1};
    CString separatorChar;
    CString tabGroupPath;
    CStringList sourceItems;
    CString titleText;

    // --- text sources: a dynamic list or a value list named by "text-source" gives one
    // paragraph per item (CTextViewSources.cpp)

    /// Binds the source of a view without "title" and fills the view from it, or from its
    /// content children when "text-source" names no list.
    [[nodiscard]] CErrorChain* bindTextSource();
    /// Refills the paragraphs from the bound source; an empty source shows "no-items-title"
    /// and disables the view (where the wrapper allows no paragraphs).
    [[nodiscard]] CErrorChain* updateTextSource();
    /// The paragraph text of a source item: cut before the last separatorChar.
    CString itemParagraphText(const CString& item) const;

    CTarget<CDynList*> dynListSource;           // "text-source" naming a dynamic list
    CTarget<CValueList*> valueListSource;       // "text-source" naming a value list

    // --- the pointer (CTextViewMouse.cpp)

    /// "mouse-enter": the state "hover", then the "mouse-enter" commands.
    [[nodiscard]] CErrorChain* onMouseEnter() override;
    /// "mouse-press": a read-only view's single or double click asks for its edit box (or
    /// sends "paragraph-dbl-clicked"); the caret goes to the pointer; the commands run.
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    /// "mouse-release" over a paragraph: selects it, announces and delivers a new selection
    /// ("result-target", "popup-result" through the redirect, a sub-list popup), closes the
    /// window on a second click with "is-selected-paragraph-click-cancels", times the edit
    /// box of "is-editbox-on-click"; the commands run. Over no paragraph nothing happens.
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    /// "mouse-release-r": with "is-right-click-selects" first a left release, then the commands.
    [[nodiscard]] CErrorChain* onMouseReleaseR(CAttrMap& attributes) override;
    /// "mouse-cancel": a press released off the view; its commands run.
    [[nodiscard]] CErrorChain* onMouseCancel() override;
    /// "mouse-wheel": a scrollable view scrolls and its hover follows the content.
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;
    /// The release's delivery of a new selection to target: its "result-target-index-attr",
    /// and "popup-result" to the object its "result-target-redirect-attr" names.
    [[nodiscard]] CErrorChain* deliverSelection(CObject* target, int32_t selected);
    /// onMouseMove's work.
    [[nodiscard]] CErrorChain* onPointerMove(CAttrMap& attributes);
    /// The paragraph under the pointer as the hover sees it: -1 past the paragraphs.
    int32_t currentHover();

    // --- the in-place edit box and tab groups (CTextViewEditBox.cpp, CTextViewTabGroup.cpp)

    /// Asks for the edit box over paragraph (-1: the selected one at its creation), made at
    /// the next area update. With ask and an "editbox-can-rename-event", that event runs on
    /// "editbox-can-rename-target" instead, which calls back without ask when it agrees.
    [[nodiscard]] CErrorChain* startParagraphEdit(int32_t paragraph, bool ask);
    /// Stops and releases a running edit-box timer.
    void stopEditBoxTimer();
    /// Has the layout call handleViewAreaUpdate at its next pass, rectangles changed or not:
    /// a pending edit box or keyboard is made there.
    void requestAreaUpdate();

    /// Opens the edit box over paragraph editParagraph (the selected one when negative): a
    /// child "temp-editbox" of type "editbox-popup-tag" whose "readout" edits the text and
    /// reports it with "editbox-text-changed"; the readout takes the key focus. Unless
    /// "is-editbox-full", the box is as wide as the text may run and as high as the
    /// paragraph's lines, moved by "outer-border" onto them.
    [[nodiscard]] CErrorChain* createEditBox();
    /// Releases the open edit box (later, through the event bridge); its paragraph shows again.
    void closeEditBox();
    /// Appends the view's full name to its tab group's value list, made when missing.
    [[nodiscard]] CErrorChain* joinTabGroup();
    /// Leaves the tab group, then the view base's detach.
    void detachFromParent() override;

    // --- named events besides editing's, in map order (CTextViewHandlers.cpp)

    /// Enters "auto-click", "editbox-text-changed", "editbox-timer", "text-source-update"
    /// and "virtual-keyboard-press".
    static void enterEventHandlers(CTypeHandlers* handlers);
    /// "auto-click": selects the paragraph at "x", "y" silently; a changed selection opens
    /// its sub-list popup.
    [[nodiscard]] virtual CErrorChain* onAutoClick(CAttrMap& attributes);
    /// "editbox-text-changed": closes the edit box; unless "is-cancelled", its trimmed "text"
    /// (or "editbox-empty-value") replaces the edited paragraph when it differs. When a press
    /// on the view ended the edit, that press's release times no edit box.
    [[nodiscard]] virtual CErrorChain* onEditBoxTextChanged(CAttrMap& attributes);
    /// "editbox-timer": the click delay ran out; the selected paragraph is edited.
    [[nodiscard]] virtual CErrorChain* onEditBoxTimer();
    /// "text-source-update": updateTextSource.
    [[nodiscard]] virtual CErrorChain* onTextSourceUpdate();
    /// "virtual-keyboard-press": an on-screen key ("key" its caption) typed into the view
    /// as a "key-press"; "Space" types a blank; "CAPS" toggles "is-active" of the object
    /// "caps-button" names.
    [[nodiscard]] virtual CErrorChain* onVirtualKeyboardPress(CAttrMap& attributes);

    // --- popups and the on-screen keyboard (CTextViewPopups.cpp)

    /// After a selection changed to item index: closes the view's open popup and, for a
    /// dynamic-list item with a sub-list, opens "ui:window-app-popup-list" on it beside the
    /// item (opened true); the chosen entry comes back as "popup-result" to the opener.
    [[nodiscard]] CErrorChain* openItemPopup(int32_t index, bool& opened);
    /// The pending on-screen keyboard: the window's last one closes, this view's opens at
    /// the bottom of the window and is noted in the window's "last-virtual-keyboard".
    [[nodiscard]] CErrorChain* openVirtualKeyboard();

private:
    /// Colour slot index's name, then a redraw.
    CErrorChain* setColorSlotName(int32_t index, CAttrValue& value);
    /// The colour of slot index, or null when the slot is not coloured (no name, or a name
    /// the palette lacks).
    const CColor* slotColor(int32_t index);
    /// The colour of a run with an image state: the palette colour state + the layer's
    /// colour suffix.
    const CColor* stateColor(const CString& state, const CImageLayer& layer);
    /// Sets the real attribute kSizeNames[index] unless it already holds value: an unchanged
    /// compact size or ratio queues no layout.
    [[nodiscard]] CErrorChain* setRealIfChanged(int index, double value);
    /// Queues the view's area for another re-measure.
    void queueRemeasure();
    /// setDrawSlotRect of an overlay slot, passed over when the slot has no size and already
    /// holds that rectangle.
    void placeOverlaySlot(int32_t slot, double x, double y, double width, double height);

    /// The sizes setRealIfChanged writes, read after every change of the text (at every
    /// step of a drag that changes a read-out's text): their entries are kept.
    static constexpr const char* kSizeNames[4] = {"compact-width", "compact-height", "ratio-x", "ratio-y"};
    enum
    {
        kCompactWidth,
        kCompactHeight,
        kRatioX,
        kRatioY
    };
    CKeptAttrEntries<4> sizeEntries{kSizeNames};
};

} // namespace brv
