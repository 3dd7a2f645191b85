// The paragraph model's editing layer: caret, selection, keys, clipboard and undo.

#include <algorithm>
#include <cmath>
#include <string>

#include "Core/App/CClipboard.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

namespace brv {
namespace {

/// Room of a paragraph without a length limit.
constexpr int32_t kUnlimitedLength = 999999999;
/// Where End and the end of the first line are looked for: beyond every line.
constexpr double kFarRight = 9999.0;
/// Lines a Page Up or Page Down moves.
constexpr int32_t kPageLines = 10;
/// The caret is this wide.
constexpr double kCaretWidth = 2.0;
/// A redrawn paragraph reaches this far beyond the text on both sides (the caret at its ends).
constexpr double kParagraphBleed = 4.0;

/// Collects a text unit by unit and makes it a string at once: a string grown a unit at a
/// time copies itself at every step, which a pasted mebibyte cannot afford.
class CUnitBuilder
{
public:
    // One unit above 255 makes the whole text 16-bit, since wide is set here and not reset; the
    // units are stored as 16-bit values either way.
    void add(uint32_t unit)
    {
        units.push_back(static_cast<char16_t>(unit));
        wide = wide || unit > 255;
    }
    void add(const CString& text)
    {
        for (int32_t i = 0; i < text.length(); ++i)
            add(text.unitAt(i));
    }
    void add(const char* text8)
    {
        // The cast through unsigned char keeps a byte above 127 in the range 128 to 255.
        // Sign-extended, it would count as a unit above 255 and make the whole text wide.
        for (const char* c = text8; *c != 0; ++c)
            add(static_cast<unsigned char>(*c));
    }
    /// The text, 8-bit unless a unit needs 16 bits; empty when memory runs out.
    CString take() const
    {
        CString out;
        const auto length = static_cast<int32_t>(units.size());
        // The still empty string is widened before it gets its length, so the loop below finds the
        // buffer in the form that the wide flag calls for.
        if ((wide && !out.widen()) || !out.resize(length, false))
            return CString();
        for (int32_t i = 0; i < length; ++i) {
            if (wide)
                out.text16()[i] = units[static_cast<size_t>(i)];
            else
                out.text8()[i] = static_cast<char>(units[static_cast<size_t>(i)]);
        }
        return out;
    }

private:
    std::u16string units;
    bool wide = false;
};

/// Appends text with every line feed written as the mark-up break.
void addWithBreakTags(CUnitBuilder& out, const CString& text)
{
    // Within a paragraph a line feed is a break, while copySelection separates paragraphs with
    // "\r\n". The tag keeps the two apart, so that pasteText can split at the feeds and
    // pastedPiece can turn the tags back into breaks.
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t c = text.unitAt(i);
        if (c == '\n')
            out.add("[BR]");
        else
            out.add(c);
    }
}

/// A pasted piece: CR removed, every "[BR]" a line feed.
CString pastedPiece(const CString& text, int32_t start, int32_t end)
{
    CUnitBuilder out;
    for (int32_t i = start; i < end; ++i) {
        const uint32_t c = text.unitAt(i);
        if (c == '\r')
            continue;
        // The test i + 3 < end keeps the look-ahead inside the piece. In "a[BR]b" (end 6) the tag
        // is found at i = 1, a feed is added and i becomes 4; the loop's own step then goes on to
        // 'b' at 5.
        if (c == '[' && i + 3 < end && text.unitAt(i + 1) == 'B' && text.unitAt(i + 2) == 'R' &&
            text.unitAt(i + 3) == ']') {
            out.add('\n');
            i += 3;
            continue;
        }
        out.add(c);
    }
    return out.take();
}

/// head + middle + tail.
CString joined(const CString& head, const CString& middle, const CString& tail)
{
    CString out(head);
    out.append(middle);
    out.append(tail);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Places

void CTextWrapper::carry(int32_t& paragraph, int32_t& index)
{
    // Normalises a place so that index lies within its paragraph. Each paragraph boundary counts
    // as one step: with "abc" and "de", (0, 4) becomes (1, 0) and (1, -1) becomes (0, 3). The
    // layout is brought up to date first, which callers such as deleteRange rely on.
    update();
    const int32_t count = paragraphCount();
    if (count == 0) {
        paragraph = 0;
        index = 0;
        return;
    }
    paragraph = std::clamp(paragraph, 0, count - 1);
    // Borrows from the paragraphs before, one length plus the boundary at a time; a place ahead of
    // the whole text ends at (0, 0).
    while (index < 0) {
        if (paragraph <= 0) {
            paragraph = 0;
            index = 0;
            return;
        }
        --paragraph;
        index += paragraphs[static_cast<size_t>(paragraph)]->text.length() + 1;
    }
    while (true) {
        const int32_t length = paragraphs[static_cast<size_t>(paragraph)]->text.length();
        if (index <= length)
            return;
        // Past the end of the last paragraph the index is cut to its length. wordOffset needs this
        // stop, or its walk to the right would not end.
        if (paragraph >= count - 1) {
            index = length;
            return;
        }
        index -= length + 1;
        ++paragraph;
    }
}

// Finds the laid-out line that covers y. Carets and selection ends keep the top of their line
// rather than a pointer, so this is how a stored position gets back to its line after the layout
// has been rebuilt.
CTextLine* CTextWrapper::lineAt(double y, bool withSeparators)
{
    update();
    if (lineMap.empty())
        return nullptr;
    CTextLine* line = nullptr;
    // A single line answers for every y, even the -1 of a position that has no line. With more
    // lines such a position finds nothing.
    if (lineMap.size() == 1) {
        line = lineMap.front().second;
    } else {
        if (y < 0.0)
            return nullptr;
        // Tops follow the keys' order; a vertically centred text has them shifted.
        auto it = std::upper_bound(lineMap.begin(), lineMap.end(), y,
                                   [](double key, const std::pair<double, CTextLine*>& entry) {
                                       return key < entry.second->top;
                                   });
        if (it == lineMap.begin())
            return nullptr;
        // The search gave the first line whose top is beyond y, so the candidate is the one
        // before. With tops 0, 20 and 40, y = 25 stops at 40 and steps back to 20. The height test
        // then rejects a y in a gap or below the last line; a y on the lower edge already belongs
        // to the next line.
        line = std::prev(it)->second;
        if (!(line->top <= y && y < line->top + line->height))
            return nullptr;
    }
    // A paragraph that is a horizontal rule counts as no line unless the caller asks for
    // separators, so a caret cannot be put on it through here.
    if (!withSeparators) {
        static const CString kRule(kHorizontalRuleText);
        if (getParagraph(line->paragraph)->text == kRule)
            return nullptr;
    }
    return line;
}

// Gives the paragraph whose row holds y, or -1 for no row or a horizontal rule. A text of one line
// takes every y, in step with lineAt.
int32_t CTextWrapper::paragraphUnder(double y)
{
    update();
    const int32_t index = lineMap.size() == 1 ? lineMap.front().second->paragraph : rowAt(y);
    if (index < 0)
        return -1;
    static const CString kRule(kHorizontalRuleText);
    return getParagraph(index)->text == kRule ? -1 : index;
}

// Turns a pointer height into a line even where the paragraph's row is taller than its lines:
// above the first line it gives the first, elsewhere outside the lines the last. The paragraph
// check matters because lineAt may answer with a line of another paragraph.
CTextLine* CTextWrapper::lineUnder(double y)
{
    const int32_t index = paragraphUnder(y);
    if (index < 0)
        return nullptr;
    CTextLine* line = lineAt(y, false);
    if (line != nullptr && line->paragraph == index)
        return line;
    const CTextParagraph* paragraph = getParagraph(index);
    if (paragraph->lines.empty())
        return nullptr;
    return y < paragraph->lines.front()->top ? paragraph->lines.front() : paragraph->lines.back();
}

int32_t CTextWrapper::paragraphOf(const CTextPosition& position)
{
    CTextLine* line = lineAt(position.lineTop, false);
    return line != nullptr ? line->paragraph : -1;
}

// Turns a paragraph and character index into a line, an x and an index at which a run begins. With
// redraw set, the caret is invalidated at its old place before the position changes and at its new
// one afterwards, so both spots are repainted.
void CTextWrapper::placeAtIndex(int32_t paragraph, int32_t index, CTextPosition& position, bool redraw,
                                bool setPreferredX, bool backward)
{
    if (redraw)
        redrawCaret(position);
    carry(paragraph, index);
    CTextLine* found = nullptr;
    double x = 0.0;
    if (paragraph < paragraphCount()) {
        const std::vector<CTextLine*>& lines = paragraphs[static_cast<size_t>(paragraph)]->lines;
        // Walks the lines that start at or before index; each one replaces the result of the line
        // before, so an index at which a wrapped line begins ends up on that later line.
        for (size_t l = 0; l < lines.size() && lines[l]->firstChar <= index; ++l) {
            CTextLine& line = *lines[l];
            found = &line;
            x = line.x;
            const bool last = l + 1 == lines.size() || lines[l + 1]->firstChar > index;
            bool stopped = false;
            if (!backward) {
                for (const CTextRun& run : line.runs) {
                    // Going forward, an index inside a run that covers several characters moves on
                    // to the next run. With runs at 0, 1 and 5, index 3 becomes 5.
                    if (run.charIndex >= index) {
                        index = run.charIndex;
                        stopped = true;
                        break;
                    }
                    x += run.advance + (run.isSpace ? line.justifyGap : 0.0);
                }
            } else if (last && !line.runs.empty()) {
                // Going backward, the index settles on the last run that begins at or before it:
                // with runs at 0, 1 and 5, index 4 becomes 1. The forward rule would turn 4 back
                // into 5, and the Left key could not get past that run.
                size_t stop = 0;
                for (size_t k = 0; k < line.runs.size(); ++k)
                    if (line.runs[k].charIndex <= index)
                        stop = k;
                for (size_t k = 0; k < stop; ++k)
                    x += line.runs[k].advance + (line.runs[k].isSpace ? line.justifyGap : 0.0);
                index = line.runs[stop].charIndex;
                stopped = true;
            } else {
                for (const CTextRun& run : line.runs)
                    x += run.advance + (run.isSpace ? line.justifyGap : 0.0);
            }
            if (stopped)
                break;
        }
    }
    // A lineTop of -1 marks a position without a line, as in a text that has no paragraphs.
    position.lineTop = found != nullptr ? found->top : -1.0;
    position.charIndex = index;
    position.x = x;
    // preferredX is the column that Up and Down aim for. Callers that only follow the text leave
    // it alone.
    if (setPreferredX)
        position.preferredX = x;
    if (redraw)
        redrawCaret(position);
}

// The reverse of placeAtIndex: picks the gap between two runs that is nearest to x on a given
// line. Without a line, lineTop is marked as unplaced while the index and x keep their old values.
void CTextWrapper::placeAtX(double x, CTextLine* line, CTextPosition& position, bool redraw, bool setPreferredX)
{
    if (redraw)
        redrawCaret(position);
    if (line == nullptr) {
        position.lineTop = -1.0;
        return;
    }
    position.lineTop = line->top;
    double e = line->x;
    const size_t count = line->runs.size();
    size_t k = 0;
    for (; k < count; ++k) {
        const CTextRun& run = line->runs[k];
        // The middle of a run decides the side. For a run 10 wide starting at 0, x = 4 stops
        // before it (5 > 4), while x = 7 fails this test, e grows to 10, and the caret goes behind
        // the run. The gap added by justification is counted after a space, outside its advance.
        if (0.5 * run.advance + e > x)
            break;
        e += run.advance;
        if (e > x) {
            ++k;
            break;
        }
        if (run.isSpace)
            e += line->justifyGap;
    }
    // An empty line has no run to read an index from, so its first character is taken. Behind the
    // last run, k equals count and the index is one past that run's own.
    if (count == 0)
        position.charIndex = line->firstChar;
    else
        position.charIndex = line->runs[std::min(k, count - 1)].charIndex + (k >= count ? 1 : 0);
    position.x = std::max(0.0, e);
    if (setPreferredX)
        position.preferredX = position.x;
    if (redraw)
        redrawCaret(position);
}

// ---------------------------------------------------------------------------------------
// Redrawing

CTextView* CTextWrapper::overlayOwner()
{
    // The cast is repeated only when the owner changes, since each redrawn rectangle asks for this
    // view. Both fields must change together, or a stale view would be returned.
    if (ownerView != castOwner) {
        castOwner = ownerView;
        textOwner = dynamic_cast<CTextView*>(ownerView);
    }
    return textOwner;
}

void CTextWrapper::redrawRect(double x, double y, double width, double height)
{
    if (ownerView == nullptr)
        return;
    // The overlay is brought up to date with every rectangle, even if several follow one another;
    // refreshCaret goes around this for a hidden caret.
    if (CTextView* view = overlayOwner())
        view->updateOverlaySlots();
    ownerView->invalidateRect(CRealRect{x, y, width, height});
}

void CTextWrapper::redrawCaret(const CTextPosition& position)
{
    if (ownerView == nullptr)
        return;
    if (CTextLine* line = lineAt(position.lineTop, false))
        redrawRect(position.x, line->top, kCaretWidth, line->height);
}

// An index outside the text is ignored, so callers can pass -1 for "no paragraph". Text changes
// call this before and after the edit, because the paragraph's row may differ between the two.
void CTextWrapper::redrawParagraph(int32_t index)
{
    if (ownerView == nullptr || index < 0 || index >= paragraphCount())
        return;
    double top = 0.0;
    double height = 0.0;
    (void)rowOf(index, top, height);
    redrawRect(-kParagraphBleed, top, width + 2.0 * kParagraphBleed, height + 1.0);
}

// Works on the rectangles as last computed. A change of selection therefore needs three steps:
// redraw, updateSelectionRects, redraw. Without the first call the old highlight would stay on
// screen.
void CTextWrapper::redrawSelection()
{
    if (ownerView == nullptr)
        return;
    for (const CRealRect& rect : selectionRects)
        redrawRect(rect.x, rect.y, rect.width, rect.height);
}

// ---------------------------------------------------------------------------------------
// Selection

bool CTextWrapper::isSelectionEmpty() const
{
    // Line and x count as well as the index, because one index can stand both at the end of a
    // wrapped line and at the start of the next.
    return !differs(selectionAnchor.lineTop, selectionEnd.lineTop) &&
           selectionAnchor.charIndex == selectionEnd.charIndex && !differs(selectionAnchor.x, selectionEnd.x);
}

// Covers the selection with up to three rectangles: the rest of the first line, a full-width band
// for the lines between, and the start of the last line. They are cleared first, so an early
// return leaves no highlight behind; a read-only text shows none.
void CTextWrapper::updateSelectionRects()
{
    for (CRealRect& rect : selectionRects)
        rect = CRealRect();
    if (isReadOnly)
        return;
    CTextLine* first = lineAt(selectionAnchor.lineTop, false);
    CTextLine* last = lineAt(selectionEnd.lineTop, false);
    if (first == nullptr || last == nullptr || isSelectionEmpty())
        return;
    double a = selectionAnchor.x;
    double d = selectionEnd.x;
    if (first->paragraph > last->paragraph ||
        (first->paragraph == last->paragraph && selectionAnchor.charIndex > selectionEnd.charIndex)) {
        // The x values change places together with their lines, so that a stays the edge on the
        // earlier line. The stored anchor and end keep their order, which a later extension of the
        // selection depends on.
        std::swap(first, last);
        std::swap(a, d);
    }
    if (first == last) {
        selectionRects[0] = CRealRect{a, first->top, d - a + 1.0, first->height};
        return;
    }
    selectionRects[0] = CRealRect{a, first->top, width - a, first->height};
    selectionRects[2] = CRealRect{0.0, last->top, d + 1.0, last->height};
    const double below = first->top + first->height;
    if (last->top - below >= 0.0)
        selectionRects[1] = CRealRect{0.0, below, width, last->top - below};
}

// Puts both ends of the selection at the caret, so the caret must be moved before this is called.
// With redrawFirst the old highlight is invalidated while its rectangles are still known.
void CTextWrapper::collapseSelection(bool redrawFirst)
{
    if (redrawFirst)
        redrawSelection();
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    redrawSelection();
}

// Selects from the first character to the end of the last paragraph. With moveCaret the caret goes
// to the end of the first line, not to the end of the selection.
void CTextWrapper::selectAll(bool moveCaret)
{
    if (moveCaret) {
        CTextLine* first = lineAt(0.0, false);
        if (first == nullptr && !lineMap.empty())
            first = lineMap.front().second;     // a vertically centred text starts lower
        CTextPosition place = caret;
        placeAtX(kFarRight, first, place, false, false);
        // The new place is worked out on a copy, so an unmoved caret costs no redraw and keeps its
        // preferredX.
        if (differs(place.lineTop, caret.lineTop) || differs(place.x, caret.x) || place.charIndex != caret.charIndex) {
            redrawCaret(caret);
            caret = place;
            caret.preferredX = place.x;
            redrawCaret(caret);
            collapseSelection(true);
        }
    }
    redrawSelection();
    const int32_t last = std::max(paragraphCount() - 1, 0);
    placeAtIndex(0, 0, selectionAnchor, false, false, false);
    placeAtIndex(last, getParagraph(last)->text.length(), selectionEnd, false, false, false);
    updateSelectionRects();
    redrawSelection();
}

// Gives the selection in text order, however it was dragged. It returns false for an empty
// selection or an end without a line; the outputs are then not to be used.
bool CTextWrapper::orderedSelection(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2)
{
    p1 = paragraphOf(selectionAnchor);
    p2 = paragraphOf(selectionEnd);
    if (p1 < 0 || p2 < 0 || isSelectionEmpty())
        return false;
    i1 = selectionAnchor.charIndex;
    i2 = selectionEnd.charIndex;
    carry(p1, i1);
    carry(p2, i2);
    if (p1 > p2 || (p1 == p2 && i1 > i2)) {
        std::swap(p1, p2);
        std::swap(i1, i2);
    }
    return true;
}

// Returns 1 if the selected paragraph changed, otherwise 0. A disabled target falls back to the
// present selection, which leaves things as they are, or to -1 if that one is disabled too.
int32_t CTextWrapper::selectParagraph(int32_t index)
{
    update();
    int32_t target = index;
    if (getParagraph(target)->isDisabled) {
        target = selectedParagraph;
        if (getParagraph(target)->isDisabled)
            target = -1;
    }
    if (!isSelectable || target == selectedParagraph)
        return 0;
    redrawParagraph(selectedParagraph);
    selectedParagraph = target;
    redrawParagraph(target);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Text changes

void CTextWrapper::insertChar(int32_t code, bool advance)
{
    const int32_t paragraph = paragraphOf(caret);
    if (paragraph < 0)
        return;
    const CString& text = paragraphs[static_cast<size_t>(paragraph)]->text;
    // A limit of zero or less means no limit. A full paragraph drops the character without a sign
    // to the caller.
    if (maxParagraphLength > 0 && text.length() >= maxParagraphLength)
        return;
    const int32_t at = std::clamp(caret.charIndex, 0, text.length());
    CString character;
    character.appendUnit(static_cast<uint32_t>(code));
    // The new text is built in full before the change, because text refers to the string inside
    // the paragraph that is about to be replaced.
    const CString changed = joined(text.mid(0, at), character, text.mid(at, -1));
    redrawParagraph(paragraph);
    changeParagraphText(paragraph, changed);
    redrawParagraph(paragraph);
    placeAtIndex(paragraph, advance ? at + 1 : at, caret, true, true, false);
}

void CTextWrapper::insertAtCaret(const CString& text, bool advance)
{
    const int32_t paragraph = paragraphOf(caret);
    if (paragraph < 0)
        return;
    const CString& current = paragraphs[static_cast<size_t>(paragraph)]->text;
    const int32_t room = (maxParagraphLength > 0 ? maxParagraphLength : kUnlimitedLength) - current.length();
    if (room <= 0)
        return;
    // Text that does not fit is cut rather than refused. With a limit of 10 and 8 characters
    // present, the four spaces of a Tab become two, and the caret moves by two.
    const int32_t count = std::min(text.length(), room);
    const int32_t at = std::clamp(caret.charIndex, 0, current.length());
    const CString changed = joined(current.mid(0, at), text.mid(0, count), current.mid(at, -1));
    redrawParagraph(paragraph);
    changeParagraphText(paragraph, changed);
    redrawParagraph(paragraph);
    placeAtIndex(paragraph, advance ? at + count : at, caret, true, true, false);
}

void CTextWrapper::splitParagraph()
{
    const int32_t paragraph = paragraphOf(caret);
    if (paragraph < 0)
        return;
    // A copy, not a reference: the paragraph list grows and the text is replaced before the second
    // half is read. Both halves are then written by number, so it does not matter which of the two
    // is the new paragraph.
    const CString text = paragraphs[static_cast<size_t>(paragraph)]->text;
    const int32_t at = std::clamp(caret.charIndex, 0, text.length());
    redrawParagraph(paragraph);
    insertParagraph(paragraph, CString());
    changeParagraphText(paragraph, text.mid(0, at));
    changeParagraphText(paragraph + 1, text.mid(at, -1));
    redrawParagraph(paragraph);
    redrawParagraph(paragraph + 1);
    placeAtIndex(paragraph + 1, 0, caret, true, true, false);
}

// Removes a range whose ends may come in either order and may lie outside their paragraph.
// Backspace at the start of "de" below "abc" passes (1, 0) and (1, -1); the second becomes (0, 3),
// the ends are swapped, and the result is one paragraph "abcde" with the caret place (0, 3).
void CTextWrapper::deleteRange(int32_t paragraph1, int32_t index1, int32_t paragraph2, int32_t index2,
                               int32_t& outParagraph, int32_t& outIndex)
{
    carry(paragraph1, index1);
    carry(paragraph2, index2);
    // Ordering has to follow carry, since carrying can move an end into another paragraph and
    // reverse the two.
    if (paragraph1 > paragraph2 || (paragraph1 == paragraph2 && index1 > index2)) {
        std::swap(paragraph1, paragraph2);
        std::swap(index1, index2);
    }
    // Set before the early return, so the caller has a place for the caret even when the text has
    // no paragraphs.
    outParagraph = paragraph1;
    outIndex = index1;
    if (paragraph1 >= paragraphCount())
        return;
    // Joined while both end paragraphs still exist; the second one is deleted below when the range
    // spans more than one.
    const CString changed = joined(paragraphs[static_cast<size_t>(paragraph1)]->text.mid(0, index1), CString(),
                                   paragraphs[static_cast<size_t>(paragraph2)]->text.mid(index2, -1));
    redrawCaret(caret);
    redrawParagraph(paragraph1);
    if (paragraph2 > paragraph1) {
        // The removed paragraphs go in one step and are redrawn as one band: a range of many
        // paragraphs costs one pass, not one per paragraph.
        const CTextParagraph* below = getParagraph(paragraph1 + 1);
        const CTextParagraph* last = getParagraph(paragraph2);
        redrawRect(-kParagraphBleed, below->top, width + 2.0 * kParagraphBleed,
                   last->top + last->height - below->top + 1.0);
        // The list holds raw pointers that it owns, so the paragraphs are deleted before their
        // slots are erased. Their lines go with them, which is why the line map may not keep its
        // entries.
        for (int32_t i = paragraph1 + 1; i <= paragraph2; ++i)
            delete paragraphs[static_cast<size_t>(i)];
        paragraphs.erase(paragraphs.begin() + paragraph1 + 1, paragraphs.begin() + paragraph2 + 1);
        // Nothing is queued for parsing here (carry brought the layout up to date), and the
        // map is rebuilt by the positions pass before anything reads it.
        lineMap.clear();
        // Lines and paragraphs are found by number, so those that moved up need new numbers before
        // the layout is used again.
        renumberFrom(paragraph1 + 1);
        positionsDirty = true;
    }
    changeParagraphText(paragraph1, changed);
    redrawParagraph(paragraph1);
}

// With pushUndo the state is stored even if nothing is selected. Tab, Enter and Paste count on
// that: their call here records the text as it was before the insertion that follows.
void CTextWrapper::deleteSelection(bool pushUndo)
{
    if (pushUndo)
        pushUndoState();
    redrawSelection();
    int32_t p1 = 0;
    int32_t i1 = 0;
    int32_t p2 = 0;
    int32_t i2 = 0;
    if (orderedSelection(p1, i1, p2, i2)) {
        int32_t start = 0;
        int32_t index = 0;
        deleteRange(p1, i1, p2, i2, start, index);
        placeAtIndex(start, index, caret, true, true, false);
    }
    collapseSelection(true);
}

// ---------------------------------------------------------------------------------------
// Clipboard

void CTextWrapper::copySelection()
{
    int32_t p1 = 0;
    int32_t i1 = 0;
    int32_t p2 = 0;
    int32_t i2 = 0;
    // Without a selection the clipboard keeps what it holds.
    if (!orderedSelection(p1, i1, p2, i2))
        return;
    if (p1 == p2) {
        CClipboard::setText(paragraphs[static_cast<size_t>(p1)]->text.mid(i1, i2 - i1));
        return;
    }
    CUnitBuilder text;
    // Several paragraphs are written with "\r\n" between them and tags for inner breaks: "ab\nc"
    // followed by "de" becomes "ab[BR]c\r\nde".
    addWithBreakTags(text, paragraphs[static_cast<size_t>(p1)]->text.mid(i1, -1));
    for (int32_t p = p1 + 1; p <= p2; ++p) {
        text.add("\r\n");
        const CString& whole = paragraphs[static_cast<size_t>(p)]->text;
        addWithBreakTags(text, p == p2 ? whole.mid(0, i2) : whole);
    }
    CClipboard::setText(text.take());
}

void CTextWrapper::pasteText()
{
    CString clipboard;
    CClipboard::getText(clipboard);
    CString text;
    if (acceptChars.empty()) {
        text = clipboard;
    } else {
        // The filter runs before the text is split, so a set of accepted characters without the
        // line feed turns a text of several lines into one piece.
        CUnitBuilder accepted;
        for (int32_t i = 0; i < clipboard.length(); ++i)
            if (accepts(clipboard.unitAt(i)))
                accepted.add(clipboard.unitAt(i));
        text = accepted.take();
    }
    std::vector<CString> pieces;
    for (int32_t start = 0; start < text.length();) {
        int32_t end = start;
        while (end < text.length() && text.unitAt(end) != '\n')
            ++end;
        // Nothing between two feeds gives no piece: "a\n\nb" makes two pieces, not three.
        if (end > start)
            pieces.push_back(pastedPiece(text, start, end));
        start = end + 1;
    }
    const int32_t paragraph = paragraphOf(caret);
    if (!pieces.empty() && paragraph >= 0) {
        // The pieces go in as one change: each after the first into a paragraph of its own,
        // the text after the caret moving to the last one. Each piece is cut to the room its
        // paragraph has, as typing it would.
        const CString current = paragraphs[static_cast<size_t>(paragraph)]->text;
        const int32_t at = std::clamp(caret.charIndex, 0, current.length());
        const CString head = current.mid(0, at);
        const CString tail = current.mid(at, -1);
        const int32_t limit = maxParagraphLength > 0 ? maxParagraphLength : kUnlimitedLength;
        // The clamp turns a negative room into 0, so a paragraph that is already over its limit
        // takes nothing.
        auto cut = [](const CString& piece, int32_t room) { return piece.mid(0, std::clamp(room, 0, piece.length())); };
        redrawParagraph(paragraph);
        const size_t count = pieces.size();
        if (count == 1) {
            const CString inserted = cut(pieces[0], limit - head.length() - tail.length());
            changeParagraphText(paragraph, joined(head, inserted, tail));
            redrawParagraph(paragraph);
            placeAtIndex(paragraph, at + inserted.length(), caret, true, true, false);
        } else {
            pieces[0] = joined(head, cut(pieces[0], limit - head.length() - tail.length()), CString());
            for (size_t i = 1; i < count; ++i)
                pieces[i] = cut(pieces[i], limit - tail.length());
            // Read before the tail is appended, so the caret ends up between the pasted text and
            // the tail. Pasting "x\ny" between "ab" and "cd" gives "abx" and "ycd", with the caret
            // at index 1 of the second.
            const int32_t caretIndex = pieces[count - 1].length();
            pieces[count - 1].append(tail);
            changeParagraphText(paragraph, pieces[0]);
            // The slots are opened in one step, so the paragraphs below move once. Until the loop
            // has filled them they hold null, and setParagraphText runs while later slots are
            // still empty: nothing it calls may walk the whole list.
            paragraphs.insert(paragraphs.begin() + paragraph + 1, count - 1, nullptr);
            for (size_t i = 1; i < count; ++i) {
                const auto index = static_cast<size_t>(paragraph) + i;
                paragraphs[index] = new CTextParagraph();
                setParagraphText(static_cast<int32_t>(index), pieces[i]);
            }
            // The paragraphs behind the pasted ones have moved down by count - 1 places and need
            // their new numbers.
            renumberFrom(paragraph + static_cast<int32_t>(count));
            positionsDirty = true;
            if (ownerView != nullptr)
                ownerView->invalidate();
            placeAtIndex(paragraph + static_cast<int32_t>(count) - 1, caretIndex, caret, true, true, false);
        }
    }
    collapseSelection(true);
}

// ---------------------------------------------------------------------------------------
// Undo

std::unique_ptr<CTextUndoState> CTextWrapper::takeSnapshot()
{
    // The caret's line is kept as its ordinal in the chain of lines, because tops and line
    // pointers do not outlive the rebuild in applySnapshot.
    update();
    auto snapshot = std::make_unique<CTextUndoState>();
    snapshot->caret = caret;
    int32_t ordinal = 0;
    if (CTextLine* line = lineAt(caret.lineTop, false))
        for (CTextLine* before = line->prev; before != nullptr; before = before->prev)
            ++ordinal;
    snapshot->lineOrdinal = ordinal;
    snapshot->texts.reserve(paragraphs.size());
    for (const CTextParagraph* paragraph : paragraphs)
        snapshot->texts.push_back(paragraph->text);
    return snapshot;
}

// Compares the texts alone. Moving the caret or the selection is no change here, so it neither
// blocks a redo nor adds a state on undo.
bool CTextWrapper::holdsTextOf(const CTextUndoState& snapshot) const
{
    if (snapshot.texts.size() != paragraphs.size())
        return false;
    for (size_t i = 0; i < paragraphs.size(); ++i)
        if (snapshot.texts[i] != paragraphs[i]->text)
            return false;
    return true;
}

void CTextWrapper::storeSnapshot(std::unique_ptr<CTextUndoState> snapshot)
{
    // Storing a state drops those above the current one, and with them the redo. With four states
    // and undoIndex 1, two remain and the new one becomes index 2; an undoIndex of -1 empties the
    // list.
    undoStates.resize(static_cast<size_t>(undoIndex + 1));
    undoStates.push_back(std::move(snapshot));
    undoIndex = static_cast<int32_t>(undoStates.size()) - 1;
    // One state too many pushes out the oldest, and the index moves down with the rest so that it
    // still names the newest.
    if (undoIndex >= kMaxUndoStates) {
        undoStates.erase(undoStates.begin());
        --undoIndex;
    }
}

void CTextWrapper::pushUndoState()
{
    storeSnapshot(takeSnapshot());
}

// Rebuilds all paragraphs from the snapshot. The reference points into undoStates, so neither
// clear nor addParagraph may touch that list.
void CTextWrapper::applySnapshot(const CTextUndoState& snapshot)
{
    clear();
    for (const CString& text : snapshot.texts)
        addParagraph(text);
    // The lines and their tops must exist before the caret's line can be counted out below.
    update();
    caret.charIndex = snapshot.caret.charIndex;
    caret.x = snapshot.caret.x;
    caret.preferredX = snapshot.caret.preferredX;
    caret.lineTop = -1.0;
    if (!lineMap.empty()) {
        CTextLine* line = nullptr;
        for (const auto& entry : lineMap)
            if (entry.second->prev == nullptr) {
                line = entry.second;
                break;
            }
        // Counts forward from the line that has none before it, the reverse of takeSnapshot. If
        // the layout now has fewer lines, the caret is left without a line.
        for (int32_t i = 0; line != nullptr && i < snapshot.lineOrdinal; ++i)
            line = line->next;
        if (line != nullptr)
            caret.lineTop = line->top;
    }
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    redrawSelection();
    if (ownerView != nullptr)
        ownerView->invalidate();
}

void CTextWrapper::restoreUndoState()
{
    if (undoIndex >= 0 && undoIndex < static_cast<int32_t>(undoStates.size()))
        applySnapshot(*undoStates[static_cast<size_t>(undoIndex)]);
}

// ---------------------------------------------------------------------------------------
// Keys

bool CTextWrapper::accepts(uint32_t code) const
{
    // An empty table accepts everything. Otherwise a code beyond the table is refused, as it is
    // higher than any character in the set.
    return acceptChars.empty() || (code < acceptChars.size() && acceptChars[code] != 0);
}

void CTextWrapper::setAcceptChars(const CString& text)
{
    acceptChars.clear();
    if (text.isEmpty())
        return;
    uint32_t highest = 0;
    for (int32_t i = 0; i < text.length(); ++i)
        highest = std::max(highest, text.unitAt(i));
    // The table reaches to the highest accepted unit: for "09" it has 58 entries, with 48 and 57
    // set.
    acceptChars.assign(highest + 1, 0);
    for (int32_t i = 0; i < text.length(); ++i)
        acceptChars[text.unitAt(i)] = 1;
}

// Closes every caret move by key. With extend the anchor stays where it was and the other end
// follows the caret; without it both ends go to the caret.
void CTextWrapper::endMove(bool extend)
{
    if (!extend) {
        collapseSelection(true);
        return;
    }
    redrawSelection();
    selectionEnd = caret;
    updateSelectionRects();
    redrawSelection();
}

// Returns how far a word step goes from the caret, negative to the left, with a paragraph boundary
// counted as one like in carry. In "ab cd" a step right from 0 gives 2, ahead of the space; a step
// left from 5 gives -2, which is index 3, just behind it.
int32_t CTextWrapper::wordOffset(int32_t step)
{
    int32_t paragraph = paragraphOf(caret);
    // To the left the walk starts one character further on, so a space directly before the caret
    // does not end the step at once.
    int32_t j = step < 0 ? caret.charIndex - 1 : caret.charIndex;
    int32_t n = 0;
    while (true) {
        j += step;
        n += step;
        carry(paragraph, j);
        const CString& text = getParagraph(paragraph)->text;
        if (step < 0 && j <= 0)
            return n - 1;
        // The end of a paragraph's text ends the step too, and the extra one takes the caret past
        // the last character: from 2 in "ab cd" the result is 3, which is index 5.
        if (step > 0 && j >= text.length() - 1)
            return n + 1;
        if (j < text.length() && text.unitAt(j) == ' ')
            return n;
    }
}

void CTextWrapper::moveVertically(int32_t lines, bool down)
{
    update();
    CTextLine* line = lineAt(caret.lineTop, false);
    if (line == nullptr)
        return;
    // On the first or last line there is nowhere to go, so the caret moves to the start or end of
    // that line, and this sets a new preferredX.
    if ((down ? line->next : line->prev) == nullptr) {
        placeAtX(down ? width : 0.0, line, caret, true, true);
        return;
    }
    // A page move stops at the last line it can reach: with three lines below, Page Down moves
    // three.
    for (int32_t i = 0; i < lines; ++i) {
        CTextLine* next = down ? line->next : line->prev;
        if (next == nullptr)
            break;
        line = next;
    }
    // Aims for the remembered column and does not overwrite it, so passing through a short line
    // does not lose the column for the longer lines after it.
    placeAtX(caret.preferredX, line, caret, true, false);
}

void CTextWrapper::onKey(int32_t code, bool ctrl, bool shift, bool& done, bool isCharacter)
{
    // Even a refused key shows the caret. The hold makes blinkCaret skip its next toggle, so the
    // caret does not vanish while someone types.
    caretVisible = true;
    blinkHold = true;
    done = false;
    if (isReadOnly || code < 0 || (isCharacter && !accepts(static_cast<uint32_t>(code))))
        return;
    CTextLine* caretLine = lineAt(caret.lineTop, false);
    if (caretLine == nullptr)
        return;

    if (!isCharacter && code == kKeyRedo) {
        // Only from the text an undo left: after a change the snapshots above are stale.
        if (undoIndex < static_cast<int32_t>(undoStates.size()) - 1 &&
            holdsTextOf(*undoStates[static_cast<size_t>(undoIndex)])) {
            ++undoIndex;
            restoreUndoState();
        }
        return;
    }
    if (!isCharacter && code == kKeyUndo) {
        if (undoIndex < 0)
            return;
        // The text since the last snapshot is kept first, so that a redo brings it back.
        if (!holdsTextOf(*undoStates[static_cast<size_t>(undoIndex)]))
            pushUndoState();
        if (undoIndex <= 0)
            return;
        // With one state A stored and B in the text, B is stored first as state 1; stepping down
        // to 0 then restores A, and a redo finds A in the text and brings B back.
        --undoIndex;
        restoreUndoState();
        return;
    }

    // An empty selection is put at the caret before the key is handled, so that a move with Shift
    // extends from where the caret now stands.
    if (isSelectionEmpty()) {
        redrawSelection();
        selectionAnchor = caret;
        selectionEnd = caret;
        updateSelectionRects();
        redrawSelection();
    }

    if (isCharacter) {
        // A state is stored at each space, so that undo goes back through typed text in words
        // rather than single characters.
        if (code == ' ')
            pushUndoState();
        deleteSelection(false);
        insertChar(code, true);
        collapseSelection(true);
        return;
    }

    // Taken before any case edits the text, since caretLine belongs to the present layout and must
    // not be used after a change.
    const int32_t paragraph = caretLine->paragraph;
    switch (code) {
    case kKeyEscape:
        isCancelled = true;
        done = true;
        collapseSelection(true);
        break;
    case kKeyDelete:
    case kKeyBackspace: {
        pushUndoState();
        if (!isSelectionEmpty()) {
            deleteSelection(false);
            break;
        }
        const int32_t step = code == kKeyDelete ? 1 : -1;
        // The offset may point outside the paragraph; deleteRange carries it into the neighbour,
        // which is how Backspace at the start joins two paragraphs.
        const int32_t offset = ctrl ? wordOffset(step) : step;
        int32_t start = 0;
        int32_t index = 0;
        deleteRange(paragraph, caret.charIndex, paragraph, caret.charIndex + offset, start, index);
        placeAtIndex(start, index, caret, true, true, false);
        collapseSelection(true);
        break;
    }
    case kKeyTab:
        deleteSelection(true);
        insertAtCaret(CString("    "), true);
        collapseSelection(true);
        break;
    case kKeyEnter:
        deleteSelection(true);
        // Ctrl+Enter puts a line feed into the paragraph, a break that keeps it whole; Enter alone
        // makes two paragraphs.
        if (ctrl)
            insertChar('\n', true);
        else
            splitParagraph();
        collapseSelection(true);
        break;
    case kKeyHome:
    case kKeyEnd: {
        CTextLine* line = caretLine;
        if (ctrl)
            while ((code == kKeyHome ? line->prev : line->next) != nullptr)
                line = code == kKeyHome ? line->prev : line->next;
        placeAtX(code == kKeyHome ? 0.0 : width, line, caret, true, true);
        endMove(shift);
        break;
    }
    case kKeyLeft:
    case kKeyRight: {
        const int32_t step = code == kKeyRight ? 1 : -1;
        const int32_t offset = ctrl ? wordOffset(step) : step;
        // Left settles backward on a run, so it can step over a run of several characters. Beyond
        // either end the index is carried into the neighbouring paragraph.
        placeAtIndex(paragraph, caret.charIndex + offset, caret, true, true, code == kKeyLeft);
        caretVisible = true;
        endMove(shift);
        break;
    }
    case kKeyUp:
    case kKeyDown:
        moveVertically(1, code == kKeyDown);
        endMove(shift);
        break;
    case kKeyPageUp:
    case kKeyPageDown:
        moveVertically(kPageLines, code == kKeyPageDown);
        endMove(shift);
        break;
    case kKeySelectAll:
        selectAll(true);
        break;
    case kKeyCut:
        // The copy has to come first, as the deletion collapses the selection it reads.
        copySelection();
        deleteSelection(true);
        break;
    case kKeyCopy:
        copySelection();
        break;
    case kKeyPaste:
        // Stores the undo state and leaves the caret where the selection began; pasteText inserts
        // there.
        deleteSelection(true);
        pasteText();
        if (ownerView != nullptr)
            ownerView->invalidate();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Focus, blinking, pointer

void CTextWrapper::gainFocus(bool selectAllText, bool keepAll)
{
    caretVisible = true;
    blinkHold = true;
    isCancelled = false;
    redrawCaret(caret);
    if (selectAllText && !isReadOnly) {
        keepAllSelected = keepAll;
        selectAll(true);
    }
}

void CTextWrapper::loseFocus()
{
    caretVisible = false;
    blinkHold = false;
    // The old spot is redrawn before the position is reset, because afterwards it is no longer
    // known.
    redrawCaret(caret);
    caret = CTextPosition();
    collapseSelection(true);
}

void CTextWrapper::blinkCaret()
{
    // Uses up the hold set by a key or by gaining focus: one tick passes without a toggle, then
    // blinking goes on.
    if (blinkHold) {
        blinkHold = false;
        return;
    }
    caretVisible = !caretVisible;
    redrawCaret(caret);
}

void CTextWrapper::refreshCaret()
{
    // Places the caret anew from its character index, for when the text or layout under it has
    // changed. A caret without a line stays as it is.
    CTextLine* line = lineAt(caret.lineTop, false);
    if (line == nullptr)
        return;
    // Without an owner this path is taken as well, since the one below uses ownerView unchecked.
    if (caretVisible || ownerView == nullptr) {
        redrawCaret(caret);
        placeAtIndex(line->paragraph, caret.charIndex, caret, true, true, false);
        return;
    }
    // A hidden caret puts nothing into the overlay wherever it stands, so the overlay comes
    // out the same after one refresh as after one per redrawn rectangle; a read-out's text
    // changes at every step of a drag, and with it this refresh. The rectangles the caret
    // leaves and takes are redrawn as before.
    const CRealRect left{caret.x, line->top, kCaretWidth, line->height};
    // Placed without redraw, so the overlay is not refreshed for each rectangle; the old rectangle
    // was saved above because this call overwrites the caret.
    placeAtIndex(line->paragraph, caret.charIndex, caret, false, true, false);
    if (CTextView* view = overlayOwner())
        view->updateOverlaySlots();
    // An owner wholly dirty that holds rectangles takes no more: the new line is not looked up.
    if (ownerView->isWholeDirty && !ownerView->dirtyRects.isEmpty())
        return;
    ownerView->invalidateRect(left);
    if (CTextLine* taken = lineAt(caret.lineTop, false))
        ownerView->invalidateRect(CRealRect{caret.x, taken->top, kCaretWidth, taken->height});
}

void CTextWrapper::mouseMoveAt(double x, double y, bool buttonDown)
{
    if (isHoverable) {
        // Outside the width, over a rule or over a disabled paragraph nothing is hovered. Both
        // paragraphs are redrawn only when the hovered one changes.
        const int32_t under = x < 0.0 || x > width ? -1 : paragraphUnder(y);
        const int32_t hovered = under < 0 || getParagraph(under)->isDisabled ? -1 : under;
        if (hovered != hoveredParagraph) {
            redrawParagraph(hoveredParagraph);
            hoveredParagraph = hovered;
            redrawParagraph(hovered);
        }
    }
    if (buttonDown && !keepAllSelected) {
        CTextLine* line = lineAt(y, false);
        if (line == nullptr)
            return;
        // A drag moves the selection's end and leaves the caret and anchor where the press put
        // them. Where no line lies under the pointer, the selection stays as it was.
        CTextPosition place = selectionEnd;
        placeAtX(x, line, place, false, false);
        redrawSelection();
        selectionEnd = CTextPosition{line->top, place.charIndex, place.x, 0.0};
        updateSelectionRects();
        redrawSelection();
    }
}

bool CTextWrapper::isBlankAt(double, double y)
{
    const int32_t under = paragraphUnder(y);
    return under < 0 || getParagraph(under)->isDisabled;
}

void CTextWrapper::mousePressAt(double x, double y, bool selectAllText)
{
    if (isBlankAt(x, y))
        return;
    if (!isReadOnly) {
        if (selectAllText) {
            selectAll(true);
        } else {
            // lineUnder rather than lineAt, so that a press in a paragraph's row but outside its
            // lines still places the caret.
            placeAtX(x, lineUnder(y), caret, true, true);
            collapseSelection(true);
        }
    }
    if (keepAllSelected)
        selectAll(true);
}

void CTextWrapper::selectParagraphAt(double x, double y)
{
    if (isBlankAt(x, y))
        return;
    selectParagraph(paragraphUnder(y));
    if (keepAllSelected) {
        // The flag is dropped before everything is selected once more; from then on a drag can
        // change the selection again.
        keepAllSelected = false;
        selectAll(true);
    }
}

CString CTextWrapper::joinedText()
{
    update();
    // Paragraphs are joined by a single line feed, the same unit as a break within one, so the
    // result alone does not tell the two apart.
    CUnitBuilder text;
    for (int32_t i = 0; i < paragraphCount(); ++i) {
        if (i > 0)
            text.add('\n');
        text.add(paragraphs[static_cast<size_t>(i)]->text);
    }
    return text.take();
}

} // namespace brv
