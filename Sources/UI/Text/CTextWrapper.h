#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextPosition.h"
#include "UI/Text/CTextUndoState.h"

namespace brv {

class CFont;
class CFontObject;
class CTextView;
class CView;

/// The paragraph model of a text view: a list of paragraphs written in the text mark-up
/// language, laid out lazily into lines of runs (one per drawn character or inline image)
/// with pixel positions, using the five styled fonts of a font object.
///
/// Mark-up: [B] [/B] bold, [I] [/I] italic, [C1] [/C1] and [C2] [/C2] the two extra colours
/// (C2 wins), [SUP] [/SUP] superscript (wins over bold and italic), [BR] or a line feed a
/// line break inside the paragraph, [IMG=set#image:state] an inline image (set "is.button"
/// with image "HR" is a horizontal rule). Styles are switches, not a stack, and every
/// paragraph starts with all of them off. Anything else in brackets, a '[' without a ']'
/// after it and an image tag whose set is missing are shown as text. "[N/A]" at the very
/// start marks the paragraph disabled and is not shown.
///
/// Wrapped text breaks at the last blank that fits; a word longer than the line (a path, say)
/// is broken inside, after a '/' where it can, so that every character is drawn within the
/// width (see wordBreak). A line broken inside a word drops no character: the next line's
/// first character follows the last one of the line before.
///
/// Two levels of staleness: parsing (queued paragraphs, or all of them) and positions. Every
/// reader (getParagraph, getTextSize, lineMap after update) brings the layout up to date
/// first, so a change costs at most one parse of what it touched and one positions pass.
///
/// Owned by its view; user-interface thread only.
class CTextWrapper
{
public:
    /// Font styles by slot, in the font object's order.
    enum EStyle : int32_t
    {
        kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4, kStyleCount = 5,
    };
    /// Horizontal alignments.
    enum EAlign : int32_t
    {
        kAlignCenter = 0, kAlignLeft = 1, kAlignRight = 2, kAlignJustify = 3,
    };

    /// The separator paragraph: a rule image alone, whose line the image alone makes high.
    static const char* const kHorizontalRuleText;
    /// The mark that makes a paragraph disabled when its text begins with it.
    static const char* const kDisabledMark;

    /// Whether a real setting or layout value a changed to b: by more than 2^-52.
    static bool differs(double a, double b);

    /// owner: the view whose layout an active-paragraph change asks for (null: none).
    explicit CTextWrapper(CView* owner);
    ~CTextWrapper();

    // --- paragraphs

    /// Appends a paragraph with text; its index.
    int32_t addParagraph(const CString& text);
    /// Inserts a paragraph with text at index (0 … count).
    void insertParagraph(int32_t index, const CString& text);
    /// Deletes paragraph index (0 … count - 1) and its lines.
    void removeParagraph(int32_t index);
    /// Deletes every paragraph; everything is laid out again.
    void clear();
    /// Sets paragraph index's text (0 … count - 1): the disabled mark is taken off, the text
    /// cut to maxParagraphLength, the paragraph queued for parsing.
    void setParagraphText(int32_t index, const CString& text);
    /// As setParagraphText; false (nothing done) for an index out of range or the stored text.
    bool changeParagraphText(int32_t index, const CString& text);
    /// Paragraph index after the update; emptyParagraph out of range.
    CTextParagraph* getParagraph(int32_t index);
    int32_t paragraphCount() const { return static_cast<int32_t>(paragraphs.size()); }

    // --- layout

    /// Brings lines and positions up to date.
    void update();
    /// The update, then the widest line and the text's height.
    void getTextSize(double& outWidth, double& outHeight);
    /// The line with the greatest key not above y, or the first line when every key is
    /// greater; null without lines. After the update.
    CTextLine* lineFrom(double y);
    /// The index in lineMap of that line (0 without lines). Does not update.
    size_t lineIndexFrom(double y) const;
    /// Where paragraph index's row lies, in the view's pixels (whole numbers), after the
    /// update: the band its hover or selection fills and the stretch the pointer picks it
    /// by, its lines inside. Rows follow one another without a gap: the spacing between two
    /// paragraphs is split between their rows, so each row's lines keep the same room above
    /// and below them (the first row starts at its first line, the last ends at its last).
    /// False, and (0, 0), out of range.
    bool rowOf(int32_t index, double& outTop, double& outHeight);
    /// The paragraph whose row holds y (view pixels), after the update; -1 above the first
    /// row, below the last and without paragraphs.
    int32_t rowAt(double y);
    /// Makes index the paragraph shown with activePrefix; the owner's layout is asked for.
    void setActiveParagraph(int32_t index);
    /// Takes the fonts of fontObject (its regular font for each style it lacks) and the
    /// line metrics from them. Fails without a font object, changing nothing.
    [[nodiscard]] CErrorChain* setFontObject(CFontObject* fontObject);
    void setWidth(double value);
    void setViewHeight(double value);
    void setWrapped(bool value);
    void setAlignment(int32_t value);
    void setAlignmentV(int32_t value);
    /// Lines made from now on are this much higher; positions only.
    void setLineHeightModifier(double value);
    void setParagraphSpacing(double value);
    /// Every paragraph is parsed again at the next read.
    void invalidateLayout() { reparseAll = true; }
    /// Parses and wraps paragraph index (nothing out of range); used by update.
    void parseMarkup(int32_t index);

    // --- selection (read by the drawing and the owners of lists)

    /// Selects paragraph index when paragraphs are selectable: a disabled one is replaced by
    /// the current selection (by -1 when that is disabled too); an index out of range is
    /// stored as it is. The old and new rows are redrawn; 1 when the selection changed.
    int32_t selectParagraph(int32_t index);

    // --- data, in order
    double borderLeft = 0.0;
    double borderRight = 0.0;
    double borderTop = 0.0;
    double borderBottom = 0.0;
    /// Every line by its uncentred top, in increasing order of tops; of two lines with the
    /// same top the later one. Rebuilt in place by the positions pass.
    std::vector<std::pair<double, CTextLine*>> lineMap;
    int32_t maxParagraphLength = 0;         // 0: no limit
    CView* ownerView = nullptr;             // borrowed
    int32_t activeParagraph = -1;
    CString activePrefix;
    double viewHeight = 0.0;
    CTextParagraph emptyParagraph;
    CFont* fonts[kStyleCount] = {};         // borrowed from the font object
    bool positionsDirty = false;
    bool allowNoParagraphs = false;
    bool isPassword = false;
    bool isWrapped = false;
    double lineHeightModifier = 0.0;
    double fontAscent = 0.0;
    double fontDescent = 0.0;
    double fontRaise = 0.0;
    bool reparseAll = false;
    double paragraphSpacing = 0.0;
    std::vector<CTextParagraph*> paragraphs;    // owned
    int32_t alignment = kAlignCenter;
    int32_t alignmentV = 1;                 // 1 top, 0 centred in viewHeight
    double textHeight = 0.0;
    double textWidth = 0.0;
    std::vector<int32_t> changedParagraphs; // queued for parsing, duplicates allowed
    double width = 0.0;

    // The editing state the view reads and sets (hover, selection, caret).
    int32_t hoveredParagraph = -1;
    int32_t selectedParagraph = -1;
    bool isHoverable = false;
    bool isSelectable = false;
    bool isReadOnly = false;
    bool caretVisible = false;
    CRealRect selectionRects[3];

    // --- editing: caret, selection, keys, clipboard, undo (CTextWrapperEditing.cpp)

    /// Key codes of "key-press" below kFirstSpecialKey that are not marked special are
    /// characters; the special ones follow.
    enum EKey : int32_t
    {
        kFirstSpecialKey = 0x7F00,
        kKeyEscape = 0x7F01, kKeyInsert = 0x7F02, kKeyDelete = 0x7F03, kKeyBackspace = 0x7F04,
        kKeyTab = 0x7F05, kKeyEnter = 0x7F06, kKeyHome = 0x7F07, kKeyEnd = 0x7F08, kKeyPageUp = 0x7F09,
        kKeyPageDown = 0x7F0A, kKeyLeft = 0x7F0B, kKeyRight = 0x7F0C, kKeyUp = 0x7F0D, kKeyDown = 0x7F0E,
        kKeyAlt = 0x7F11, kKeyCtrl = 0x7F12, kKeyShift = 0x7F13, kKeySelectAll = 0x7F14, kKeyCut = 0x7F15,
        kKeyCopy = 0x7F16, kKeyPaste = 0x7F17, kKeyUndo = 0x7F18, kKeyRedo = 0x7F19,
    };
    /// Snapshots kept for undo; a further one drops the oldest.
    static constexpr int32_t kMaxUndoStates = 100;

    /// One key: code with ctrl and shift; isCharacter tells a typed character from a special
    /// key of the same code. done is set when editing is finished (Escape).
    void onKey(int32_t code, bool ctrl, bool shift, bool& done, bool isCharacter);
    /// Shows the caret where it is; with selectAll (and not read-only) selects everything,
    /// keepAll then keeping it selected until the first click.
    void gainFocus(bool selectAll, bool keepAll);
    /// Hides and forgets the caret; the selection empties.
    void loseFocus();
    /// One tick of the caret's blinking.
    void blinkCaret();
    /// position = the run boundary nearest index of paragraph (carried across paragraphs),
    /// forward or backward.
    void placeAtIndex(int32_t paragraph, int32_t index, CTextPosition& position, bool redraw, bool setPreferredX,
                      bool backward);
    /// position = the run boundary nearest x on line (null: no line).
    void placeAtX(double x, CTextLine* line, CTextPosition& position, bool redraw, bool setPreferredX);
    /// The line at y (view coordinates), null for none; a separator line only withSeparators.
    /// A text of one line finds it for every y.
    CTextLine* lineAt(double y, bool withSeparators);
    /// The paragraph the pointer at y (view coordinates) is over: the one whose row holds y
    /// (rowAt), the only one of a text of one line for every y; -1 for none and for a
    /// separator.
    int32_t paragraphUnder(double y);
    /// The line of paragraphUnder(y) at y, or the nearest of its lines when y lies in the
    /// row's room above or below them; null for none.
    CTextLine* lineUnder(double y);
    /// The paragraph of position, -1 when it has no line.
    int32_t paragraphOf(const CTextPosition& position);
    void insertChar(int32_t code, bool advance);
    /// Inserts what room maxParagraphLength leaves of text at the caret.
    void insertAtCaret(const CString& text, bool advance);
    void splitParagraph();
    /// Removes the text between the two places (carried, in either order), joining their
    /// paragraphs; the first place is returned.
    void deleteRange(int32_t paragraph1, int32_t index1, int32_t paragraph2, int32_t index2, int32_t& outParagraph,
                     int32_t& outIndex);
    void deleteSelection(bool pushUndo);
    void pushUndoState();
    void restoreUndoState();
    /// The selection to the clipboard: as stored within a paragraph; across paragraphs line
    /// breaks as "[BR]" and paragraphs joined by CR LF.
    void copySelection();
    /// The clipboard's text at the caret: filtered by acceptChars, split into paragraphs at
    /// line feeds (empty pieces dropped), CR removed, "[BR]" a line break.
    void pasteText();
    void updateSelectionRects();
    void collapseSelection(bool redrawFirst);
    void selectAll(bool moveCaret);
    /// Places the caret anew after a layout change.
    void refreshCaret();
    void mouseMoveAt(double x, double y, bool buttonDown);
    void mousePressAt(double x, double y, bool selectAllText);
    void selectParagraphAt(double x, double y);
    bool isBlankAt(double x, double y);
    /// The accepted characters; empty text: every character.
    void setAcceptChars(const CString& text);
    /// Whether the selection is empty (its ends at the same place).
    bool isSelectionEmpty() const;
    /// Every paragraph's source text joined by line feeds.
    CString joinedText();

    CTextPosition caret;
    bool blinkHold = false;
    std::vector<std::unique_ptr<CTextUndoState>> undoStates;
    int32_t undoIndex = -1;
    bool isCancelled = false;
    std::vector<uint8_t> acceptChars;
    bool keepAllSelected = false;
    CTextPosition selectionAnchor;
    CTextPosition selectionEnd;

private:
    /// (paragraph, index) carried so that index lies within the paragraph's text.
    void carry(int32_t& paragraph, int32_t& index);
    bool accepts(uint32_t code) const;
    /// The owner as a text view (null when it is none), cast again only when it changed.
    CTextView* overlayOwner();
    void redrawRect(double x, double y, double width, double height);
    void redrawCaret(const CTextPosition& position);
    void redrawParagraph(int32_t index);
    void redrawSelection();
    /// Ends a caret move: the selection collapses, or with extend its end follows the caret.
    void endMove(bool extend);
    /// The offset of a word move from the caret: +1 right, -1 left.
    int32_t wordOffset(int32_t step);
    void moveVertically(int32_t lines, bool down);
    /// A snapshot of the current text and caret.
    std::unique_ptr<CTextUndoState> takeSnapshot();
    /// Whether the text is the one of snapshot.
    bool holdsTextOf(const CTextUndoState& snapshot) const;
    /// Puts snapshot's texts and caret back.
    void applySnapshot(const CTextUndoState& snapshot);
    /// Stores snapshot above undoIndex, dropping those above and the oldest beyond the limit.
    void storeSnapshot(std::unique_ptr<CTextUndoState> snapshot);
    /// Orders the selection's ends as (paragraph, index) pairs; false when it has no text.
    bool orderedSelection(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2);

private:
    /// The line the scan has built: appended to paragraph index.
    void emitLine(CTextParagraph& paragraph, int32_t index, bool wrapped);
    /// A new paragraph record with text set (not queued).
    void storeText(CTextParagraph& paragraph, const CString& text);
    /// Renumbers the lines of the paragraphs from index on.
    void renumberFrom(int32_t index);
    void positionsPass();
    /// Appends index to changedParagraphs unless it is there already.
    void queueOnce(int32_t index);

    /// A paragraph as new but for its text, which the caller sets, taken from the spares
    /// when there is one.
    CTextParagraph* makeParagraph();
    /// Moves paragraph's lines to the spares (its line list empty, its room kept).
    void recycleLines(CTextParagraph& paragraph);
    /// A line to fill, taken from the spares when there is one (its runs' room kept).
    CTextLine* makeLine();

    // The owner as a text view, whose overlay slots follow every redraw (at every step of a
    // drag that changes a read-out's text): cast again only when ownerView is another.
    CView* castOwner = nullptr;
    CTextView* textOwner = nullptr;

    /// What the scan had reached just before a run was made: where a line broken inside a
    /// word, before that run, ends and the next one starts scanning again.
    struct CScanState
    {
        double x = 0.0;
        double extent = 0.0;
        double height = 0.0;
        double shift = 0.0;
        bool rule = false;
        bool switches[5] = {};  // bold, italic, first colour, second colour, superscript
    };
    /// Where to break a word longer than the line: the number of scanRuns the line keeps,
    /// after the last '/' (or backslash) that fits, else after the last '-', '_' or '.', else
    /// all of them; a natural break that would leave the line less than half full is passed
    /// over. 0 when no run fits.
    size_t wordBreak(const CString& shown, double available) const;

    // The parse's scratch: reused so that a parse allocates only for the lines it emits.
    std::vector<CTextRun> scanRuns;
    std::vector<CScanState> scanStates;     // one per run of scanRuns
    // Paragraphs and lines of an earlier text, kept for the next (owned): a read-out whose
    // text changes at every step of a drag lays it out without asking for memory.
    std::vector<CTextParagraph*> spareParagraphs;
    std::vector<CTextLine*> spareLines;
    int32_t scanLineStart = 0;
    double scanHeight = 0.0;
    double scanShift = 0.0;
    double scanX = 0.0;
    double scanExtent = 0.0;
    int32_t scanBlanks = 0;
    bool scanRule = false;

    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;
};

} // namespace brv
