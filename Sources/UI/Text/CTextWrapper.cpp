/*
 * Turns paragraphs of mark-up text into lines of positioned runs, and tells which line or row lies
 * at a given height. Text changes queue a paragraph index, and the setters raise reparseAll or
 * positionsDirty; nothing is laid out until update runs. It first parses what is stale, which
 * fills a paragraph's lines, then lets positionsPass stack the lines of the whole text, link them
 * and rebuild lineMap. The scan fields are scratch shared by parseMarkup, wordBreak and emitLine:
 * the parse builds one line in them, and emitLine copies it out and resets them. Dropped lines and
 * paragraphs go to small spare lists that later texts draw on.
 */
#include "UI/Text/CTextWrapper.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSetObject.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

/// Reals closer than this are the same setting.
constexpr double kSameReal = 2.220446049250313e-16;

/// Whole pixels, halves away from zero.
double roundPixels(double value)
{
    return std::round(value);
}

/// What a tag between brackets does.
enum ETag
{
    kTagNone, kTagBold, kTagBoldOff, kTagItalic, kTagItalicOff, kTagColor1, kTagColor1Off, kTagColor2,
    kTagColor2Off, kTagSup, kTagSupOff, kTagBreak, kTagImage,
};

// Looks the name up as a whole in the table, so a tag with anything added to it falls through to
// kTagNone and its bracket is drawn as text. The image tag carries data after its '=', which is
// why it is matched by pattern and last.
ETag matchTag(const CString& name)
{
    static const struct
    {
        const char* name;
        ETag tag;
    } kTags[] = {
        {"B", kTagBold},      {"/B", kTagBoldOff},     {"I", kTagItalic},  {"/I", kTagItalicOff},
        {"C1", kTagColor1},   {"/C1", kTagColor1Off},  {"C2", kTagColor2}, {"/C2", kTagColor2Off},
        {"SUP", kTagSup},     {"/SUP", kTagSupOff},    {"BR", kTagBreak},
    };
    for (const auto& entry : kTags)
        if (name == CString(entry.name))
            return entry.tag;
    static const CString kImagePattern("IMG=*");
    if (name.matchWildcard(kImagePattern, 0, 0))
        return kTagImage;
    return kTagNone;
}

/// The part of text before the first separator, and the part between the first and a second
/// one (empty without).
void cutAt(const CString& text, char separator, CString& first, CString& second)
{
    // Used twice on an image tag: "is.button#HR:Action" cut at ':' gives "is.button#HR" and
    // "Action", and the first part cut at '#' gives "is.button" and "HR".
    const int32_t at = text.find(separator, 0);
    if (at < 0) {
        first = text;
        second = CString();
        return;
    }
    first = text.mid(0, at);
    const int32_t end = text.find(separator, at + 1);
    // With "a:b:c" the separators are at 1 and 3, so one character from index 2 is taken, "b";
    // what follows the second separator is dropped. A count of -1 takes the rest of the text.
    second = text.mid(at + 1, end < 0 ? -1 : end - at - 1);
}

} // namespace

const char* const CTextWrapper::kHorizontalRuleText = "[IMG=is.button#HR:Action]";
const char* const CTextWrapper::kDisabledMark = "[N/A]";

bool CTextWrapper::differs(double a, double b)
{
    // The tolerance is absolute. Between values of 2 and more, where neighbouring doubles lie
    // further apart than this, the test amounts to an exact comparison. A NaN on either side
    // compares as not different, so a setter given one keeps its old value.
    return std::fabs(a - b) > kSameReal;
}

CTextWrapper::CTextWrapper(CView* owner) : ownerView(owner) {}

namespace {

// The most paragraphs and lines kept for the next text: a read-out's or a label's few.
constexpr size_t kSpareParagraphs = 4;
constexpr size_t kSpareLines = 16;

} // namespace

CTextWrapper::~CTextWrapper()
{
    for (CTextParagraph* paragraph : paragraphs)
        delete paragraph;
    for (CTextParagraph* paragraph : spareParagraphs)
        delete paragraph;
    // Spare lines belong to no paragraph, because recycleLines takes them out of their paragraph's
    // list, so they have to be deleted here on their own.
    for (CTextLine* line : spareLines)
        delete line;
}

CTextParagraph* CTextWrapper::makeParagraph()
{
    if (spareParagraphs.empty())
        return new CTextParagraph();
    CTextParagraph* paragraph = spareParagraphs.back();
    spareParagraphs.pop_back();
    // Resets what the text setter leaves alone. The line list needs no reset: clear is what fills
    // the spares, and it empties that list through recycleLines first.
    paragraph->imageStates.clear();
    paragraph->height = 0.0;
    paragraph->isDisabled = false;
    paragraph->top = 0.0;
    // Its text is set by its maker, into the block the old one leaves.
    return paragraph;
}

// Takes over the ownership of the lines: each one ends up in the spares or deleted, and the
// paragraph's list is emptied so that no line has two owners. lineMap may still point to them
// afterwards, so a caller has to clear the map or set positionsDirty.
void CTextWrapper::recycleLines(CTextParagraph& paragraph)
{
    for (CTextLine* line : paragraph.lines) {
        if (spareLines.size() < kSpareLines)
            spareLines.push_back(line);
        else
            delete line;
    }
    paragraph.lines.clear();
}

CTextLine* CTextWrapper::makeLine()
{
    if (spareLines.empty())
        return new CTextLine();
    CTextLine* line = spareLines.back();
    spareLines.pop_back();
    // Only the links and the top are reset here. The other fields keep the values of the line's
    // former use until emitLine, the caller, overwrites them, so a field added to the line must be
    // set in one of the two places.
    line->next = nullptr;
    line->prev = nullptr;
    line->top = 0.0;
    return line;
}

// ---------------------------------------------------------------------------------------
// Paragraphs

void CTextWrapper::storeText(CTextParagraph& paragraph, const CString& text)
{
    paragraph.isDisabled = false;
    paragraph.text = text;
    static const CString kMark(kDisabledMark);
    const int32_t markLength = kMark.length();
    // The mark is taken off once: "[N/A][N/A]x" is stored as a disabled "[N/A]x".
    if (text.length() >= markLength && text.mid(0, markLength) == kMark) {
        paragraph.isDisabled = true;
        paragraph.text = text.mid(markLength, -1);
    }
    // The cut comes after the mark is removed, so the mark does not count towards the limit: with
    // a limit of 3, "[N/A]abcd" becomes a disabled paragraph "abc".
    if (maxParagraphLength > 0 && paragraph.text.length() > maxParagraphLength)
        paragraph.text = paragraph.text.mid(0, maxParagraphLength);
}

int32_t CTextWrapper::addParagraph(const CString& text)
{
    // Room is made before the paragraph exists, so the push_back below cannot fail for lack of
    // memory and lose it. The added 1 gets the growth started from a capacity of 0, where doubling
    // alone would stay at 0.
    if (paragraphs.size() == paragraphs.capacity())
        paragraphs.reserve(paragraphs.capacity() * 2 + 1);
    paragraphs.push_back(makeParagraph());
    const auto index = static_cast<int32_t>(paragraphs.size() - 1);
    setParagraphText(index, text);
    return index;
}

void CTextWrapper::insertParagraph(int32_t index, const CString& text)
{
    if (index < 0 || index > paragraphCount())
        return;
    paragraphs.insert(paragraphs.begin() + index, new CTextParagraph());
    setParagraphText(index, text);
    // The new paragraph has no lines until it is parsed, so the renumbering starts with the one
    // after it, whose lines still carry the old index.
    renumberFrom(index + 1);
    positionsDirty = true;
}

void CTextWrapper::removeParagraph(int32_t index)
{
    if (index < 0 || index >= paragraphCount())
        return;
    CTextParagraph* gone = paragraphs[static_cast<size_t>(index)];
    paragraphs.erase(paragraphs.begin() + index);
    // Its lines may still sit in the map until the positions pass: take them out now.
    lineMap.erase(std::remove_if(lineMap.begin(), lineMap.end(),
                                 [&](const std::pair<double, CTextLine*>& entry) {
                                     // Compares pointers against the paragraph's own lines, so
                                     // this must run before the paragraph is deleted.
                                     return std::find(gone->lines.begin(), gone->lines.end(), entry.second) !=
                                            gone->lines.end();
                                 }),
                  lineMap.end());
    delete gone;
    renumberFrom(index);
    // Besides moving the later lines up, the positions pass links the remaining neighbours to one
    // another; until it has run, their next and prev may still lead to the removed lines.
    positionsDirty = true;
}

void CTextWrapper::clear()
{
    // The map goes first, since the lines it points to are recycled or deleted in the loop below.
    lineMap.clear();
    for (CTextParagraph* paragraph : paragraphs) {
        recycleLines(*paragraph);
        if (spareParagraphs.size() < kSpareParagraphs)
            spareParagraphs.push_back(paragraph);
        else
            delete paragraph;
    }
    paragraphs.clear();
    // Queued indices refer to the paragraphs just dropped and would otherwise be applied to
    // whatever is added next. The active, hovered and selected indices are left as they are.
    changedParagraphs.clear();
    positionsDirty = true;
    reparseAll = true;
}

void CTextWrapper::renumberFrom(int32_t index)
{
    for (int32_t i = std::max(index, 0); i < paragraphCount(); ++i)
        for (CTextLine* line : paragraphs[static_cast<size_t>(i)]->lines)
            line->paragraph = i;
}

void CTextWrapper::setParagraphText(int32_t index, const CString& text)
{
    if (index < 0 || index >= paragraphCount())
        return;
    storeText(*paragraphs[static_cast<size_t>(index)], text);
    changedParagraphs.push_back(index);
}

bool CTextWrapper::changeParagraphText(int32_t index, const CString& text)
{
    // The comparison is with the text as stored, after the mark was taken off and the length cut.
    // A text that still carries the mark therefore counts as a change even when the rest is equal.
    if (index < 0 || index >= paragraphCount() || paragraphs[static_cast<size_t>(index)]->text == text)
        return false;
    setParagraphText(index, text);
    return true;
}

CTextParagraph* CTextWrapper::getParagraph(int32_t index)
{
    // The update has to come before the range check: it may add the first, empty paragraph, which
    // makes index 0 valid.
    update();
    if (index < 0 || index >= paragraphCount())
        return &emptyParagraph;
    return paragraphs[static_cast<size_t>(index)];
}

void CTextWrapper::queueOnce(int32_t index)
{
    if (std::find(changedParagraphs.begin(), changedParagraphs.end(), index) == changedParagraphs.end())
        changedParagraphs.push_back(index);
}

void CTextWrapper::setActiveParagraph(int32_t index)
{
    if (index == activeParagraph)
        return;
    // Both paragraphs are parsed again, the old one to lose the prefix and the new one to gain it.
    // An index of -1, meaning no active paragraph, may be queued too; parseMarkup ignores it.
    queueOnce(activeParagraph);
    activeParagraph = index;
    queueOnce(index);
    if (ownerView != nullptr && ownerView->area != nullptr && ownerView->area->valueTable != nullptr)
        ownerView->area->valueTable->queueChangedLayout(ownerView->area);
}

// ---------------------------------------------------------------------------------------
// Settings

CErrorChain* CTextWrapper::setFontObject(CFontObject* fontObject)
{
    if (fontObject == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    // The metrics are the largest over all styles, so they are reset and gathered anew. Every line
    // of plain text thus gets the same height, whichever styles it uses.
    fontAscent = 0.0;
    fontDescent = 0.0;
    fontRaise = 0.0;
    auto fontOf = [&](int32_t slot) -> CFont* {
        return slot < fontObject->fonts.count() ? fontObject->fonts[slot] : nullptr;
    };
    for (int32_t slot = 0; slot < kStyleCount; ++slot) {
        CFont* font = fontOf(slot);
        // A missing style borrows the regular font. If that is missing as well the slot stays
        // null, adds nothing to the metrics, and parseMarkup draws no characters in that style.
        if (font == nullptr)
            font = fontOf(kRegular);
        if (font != fonts[slot]) {
            // Glyph advances come from the fonts, so a changed slot makes the wrapping of every
            // paragraph stale. Setting the same fonts again costs no parse.
            fonts[slot] = font;
            reparseAll = true;
        }
        if (font == nullptr)
            continue;
        // The stored metrics, in order: the ascent, the descent, and what the raise is
        // measured from.
        const double a = roundPixels(font->lineHeight * g_uiScale);
        // Each metric is scaled first and rounded afterwards: 14.5 at a scale of 1.5 is 21.75 and
        // counts as 22.
        const double b = roundPixels(font->lineGap * g_uiScale);
        const double c = roundPixels(font->descent * g_uiScale);
        fontAscent = std::max(fontAscent, a);
        fontDescent = std::max(fontDescent, b);
        fontRaise = std::max(fontRaise, a - c);
    }
    return nullptr;
}

void CTextWrapper::setWidth(double value)
{
    if (differs(value, width)) {
        width = value;
        // Both the break positions and the horizontal place of a line are worked out from the
        // width while parsing, so a positions pass alone would not be enough.
        reparseAll = true;
    }
}

void CTextWrapper::setViewHeight(double value)
{
    // The height only moves centred lines: the lines stay as they were wrapped.
    if (differs(value, viewHeight)) {
        viewHeight = value;
        positionsDirty = true;
    }
}

void CTextWrapper::setWrapped(bool value)
{
    if (value != isWrapped) {
        isWrapped = value;
        reparseAll = true;
    }
}

void CTextWrapper::setAlignment(int32_t value)
{
    if (value != alignment) {
        alignment = value;
        // The line's x and its justify gap are computed in emitLine, hence a full parse.
        reparseAll = true;
    }
}

void CTextWrapper::setAlignmentV(int32_t value)
{
    if (value != alignmentV) {
        alignmentV = value;
        reparseAll = true;
    }
}

void CTextWrapper::setLineHeightModifier(double value)
{
    if (differs(value, lineHeightModifier)) {
        lineHeightModifier = value;
        positionsDirty = true;
    }
}

void CTextWrapper::setParagraphSpacing(double value)
{
    if (differs(value, paragraphSpacing)) {
        paragraphSpacing = value;
        positionsDirty = true;
    }
}

// ---------------------------------------------------------------------------------------
// Layout

void CTextWrapper::update()
{
    // Gives the text one empty paragraph, so that there is a line to measure and to put a caret
    // on. The loop ends after one addition, and the new index is in the queue walked below.
    while (paragraphs.empty() && !allowNoParagraphs)
        addParagraph(CString());
    if (reparseAll) {
        reparseAll = false;
        for (int32_t i = 0; i < paragraphCount(); ++i)
            parseMarkup(i);
    } else {
        // A parse queues nothing, so the list stays as it is while it is walked.
        for (int32_t index : changedParagraphs)
            parseMarkup(index);
    }
    // Emptied after a full parse too, since that covered whatever was queued. An index queued
    // twice is merely parsed twice, and one out of range is skipped by parseMarkup.
    changedParagraphs.clear();
    // Tested after the parsing because each parse raises this flag; the other way round the map
    // would keep pointing to recycled lines.
    if (positionsDirty)
        positionsPass();
}

void CTextWrapper::getTextSize(double& outWidth, double& outHeight)
{
    update();
    outWidth = textWidth;
    outHeight = textHeight;
}

CTextLine* CTextWrapper::lineFrom(double y)
{
    update();
    if (lineMap.empty())
        return nullptr;
    return lineMap[lineIndexFrom(y)].second;
}

size_t CTextWrapper::lineIndexFrom(double y) const
{
    // Finds the first key greater than y and steps back one. With keys 0, 16 and 32, y = 20 gives
    // index 1, y = 16 gives 1 as well, and y = -5 gives 0. The keys are tops before vertical
    // centring, so y has to be in that measure too.
    auto it = std::upper_bound(lineMap.begin(), lineMap.end(), y,
                               [](double key, const std::pair<double, CTextLine*>& entry) { return key < entry.first; });
    return it == lineMap.begin() ? 0 : static_cast<size_t>(it - lineMap.begin()) - 1;
}

namespace {

/// Where paragraph's lines start and end; a paragraph without lines at its top, empty.
void linesSpan(const CTextParagraph& paragraph, double& top, double& bottom)
{
    if (paragraph.lines.empty()) {
        top = bottom = roundPixels(paragraph.top);
        return;
    }
    top = paragraph.lines.front()->top;
    bottom = paragraph.lines.back()->top + paragraph.lines.back()->height;
}

/// The row boundary between a paragraph's lines ending at bottom and the next one's starting
/// at top: halfway across the spacing, on a whole pixel.
double rowBoundary(double bottom, double top)
{
    // Lines ending at 20 and starting again at 25 meet at floor(22.5 + 0.5) = 23. rowOf calls this
    // with the same pair for the row above and the row below, which is why the two rows touch
    // exactly.
    return std::floor((bottom + top) * 0.5 + 0.5);
}

} // namespace

bool CTextWrapper::rowOf(int32_t index, double& outTop, double& outHeight)
{
    update();
    outTop = 0.0;
    outHeight = 0.0;
    if (index < 0 || index >= paragraphCount())
        return false;
    const auto at = static_cast<size_t>(index);
    double top = 0.0;
    double bottom = 0.0;
    linesSpan(*paragraphs[at], top, bottom);
    double previousTop = 0.0;
    double previousBottom = 0.0;
    if (at > 0) {
        linesSpan(*paragraphs[at - 1], previousTop, previousBottom);
        top = rowBoundary(previousBottom, top);
    }
    if (at + 1 < paragraphs.size()) {
        double nextTop = 0.0;
        double nextBottom = 0.0;
        linesSpan(*paragraphs[at + 1], nextTop, nextBottom);
        bottom = rowBoundary(bottom, nextTop);
    }
    outTop = top;
    // Overlapping paragraphs, possible with negative spacing, would give a negative height; such a
    // row becomes empty instead and rowAt does not pick it.
    outHeight = std::max(0.0, bottom - top);
    return true;
}

int32_t CTextWrapper::rowAt(double y)
{
    update();
    // Rows lie in paragraph order: the first whose end is below y is the one, if it starts
    // at or above y.
    int32_t low = 0;
    int32_t high = paragraphCount();
    double top = 0.0;
    double height = 0.0;
    // Binary search for the first row whose end lies below y. It relies on row ends not decreasing
    // with the index. The rowOf calls repeat the update, which has nothing left to do after the
    // first.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        (void)rowOf(middle, top, height);
        if (top + height <= y)
            low = middle + 1;
        else
            high = middle;
    }
    // The search looked at row ends alone, so the row found must still be checked for starting at
    // or above y: a y above the first row also arrives here with low = 0.
    if (low >= paragraphCount() || !rowOf(low, top, height) || y < top || !(height > 0.0))
        return -1;
    return low;
}

// Starts from y = 0 each time and overwrites every top, so running it again does not add up
// earlier centring shifts. Lines are linked across paragraph borders, which lets a reader walk the
// whole text by next and prev.
void CTextWrapper::positionsPass()
{
    positionsDirty = false;
    lineMap.clear();
    textWidth = 0.0;
    double y = 0.0;
    CTextLine* previous = nullptr;
    bool anyLine = false;
    bool sorted = true;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        CTextParagraph& paragraph = *paragraphs[p];
        // Taken before the spacing is added: a paragraph's top is where the previous one ended,
        // while its first line starts below the spacing.
        paragraph.top = roundPixels(y);
        paragraph.height = 0.0;
        if (p > 0)
            y += paragraphSpacing;
        for (CTextLine* line : paragraph.lines) {
            anyLine = true;
            line->prev = previous;
            if (previous != nullptr)
                previous->next = line;
            line->next = nullptr;
            line->top = roundPixels(y);
            // A line of height 0 leaves y unchanged, so the next one has the same key and replaces
            // it. Keys stay unique, as the search in lineIndexFrom expects; the replaced line can
            // still be reached through its paragraph.
            if (!lineMap.empty() && lineMap.back().first == y)
                lineMap.back().second = line;
            else
                lineMap.emplace_back(y, line);
            // Looks at the last two keys only, which is enough because every earlier pair was
            // checked when it was added.
            sorted = sorted && (lineMap.size() < 2 || lineMap[lineMap.size() - 2].first < y);
            paragraph.height += line->height;
            textWidth = std::max(textWidth, line->width);
            y += line->height;
            previous = line;
        }
    }
    if (!sorted) {
        // Negative spacing or heights: order the tops, the later line winning a shared one.
        std::stable_sort(lineMap.begin(), lineMap.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < lineMap.size(); ++i) {
            if (kept > 0 && lineMap[kept - 1].first == lineMap[i].first)
                lineMap[kept - 1] = lineMap[i];
            else
                lineMap[kept++] = lineMap[i];
        }
        lineMap.resize(kept);
    }
    // Without any line the text still measures one line of the current fonts, so its view does not
    // collapse to nothing.
    textHeight = anyLine ? y : fontAscent + fontDescent;
    if (alignmentV == 0) {
        // A view of 100 with a text of 40 shifts everything down by 30; a text taller than the
        // view gives a negative shift and sticks out equally at both ends. The keys of lineMap are
        // not shifted.
        const double d = (viewHeight - textHeight) * 0.5;
        for (CTextParagraph* paragraph : paragraphs) {
            paragraph->top += d;
            for (CTextLine* line : paragraph->lines)
                line->top = roundPixels(line->top + d);
        }
    }
}

void CTextWrapper::emitLine(CTextParagraph& paragraph, int32_t index, bool wrapped)
{
    CTextLine* line = makeLine();
    // Copied rather than moved, so that both the scratch list and a recycled line keep their
    // allocated room.
    line->runs = scanRuns;
    line->height = scanHeight + lineHeightModifier;
    line->firstChar = scanLineStart;
    line->paragraph = index;
    line->baselineShift = scanShift;
    line->width = std::max(scanExtent, scanX);
    line->justifyGap = 0.0;
    if (scanRule) {
        line->x = 0.0;
    } else {
        switch (alignment) {
        case kAlignLeft:
            line->x = borderLeft;
            break;
        case kAlignRight:
            // For a width of 200, a right border of 4 and a line of 50 the line starts at 200 - 2
            // - 4 - 50 = 144.
            line->x = width - 2.0 - borderRight - line->width;
            break;
        case kAlignJustify:
            line->x = borderLeft;
            // Only a line ended by wrapping is stretched; one ended by a line feed or the end of
            // the text keeps its natural blanks. Example: width 200, borders of 5, a line of 170
            // and 4 blanks give a gap of 20 / 4 = 5. The blank count is tested to avoid dividing
            // by 0.
            if (wrapped && scanBlanks > 0)
                line->justifyGap = (width - borderLeft - borderRight - line->width) / scanBlanks;
            break;
        default:
            // Centred in the whole width: the borders are not taken into account.
            line->x = (width - line->width) * 0.5;
            break;
        }
    }
    paragraph.lines.push_back(line);
    // Leaves the scan ready for the next line of the same paragraph. scanLineStart is not touched:
    // the caller sets it, knowing where the scan goes on.
    scanRuns.clear();
    scanStates.clear();
    scanRule = false;
    scanHeight = fontAscent + fontDescent;
    scanShift = 0.0;
    scanExtent = 0.0;
    scanX = 0.0;
    scanBlanks = 0;
}

size_t CTextWrapper::wordBreak(const CString& shown, double available) const
{
    const size_t count = scanRuns.size();
    // A natural break is taken only where the line it ends is at least half full: a path
    // whose only '/' that fits comes early is better broken at the line's end.
    const double least = available * 0.5;
    // Remembers the rightmost '-', '_' or '.' while the walk to the left goes on looking for a
    // slash, which is preferred even when it comes earlier. With 100 available, a '/' ending at 60
    // beats a '-' ending at 90; a '/' ending at 40 is below the half, so the '-' is used.
    size_t other = 0;
    for (size_t i = count; i-- > 0;) {
        const CTextRun& run = scanRuns[i];
        if (scanStates[i].x + run.advance < least)
            break;
        // Inline images are no place to break after. The index counts in the shown text, so the
        // caller must pass the very string the runs were scanned from.
        if (!run.isChar || run.charIndex < 0 || run.charIndex >= shown.length())
            continue;
        const uint32_t c = shown.unitAt(run.charIndex);
        if (c == '/' || c == '\\')
            return i + 1;
        if (other == 0 && (c == '-' || c == '_' || c == '.'))
            other = i + 1;
    }
    return other > 0 ? other : count;
}

void CTextWrapper::parseMarkup(int32_t index)
{
    if (index < 0 || index >= paragraphCount())
        return;
    CTextParagraph& paragraph = *paragraphs[static_cast<size_t>(index)];
    // From here until the next positions pass lineMap holds pointers to recycled lines. The flag
    // is therefore raised before the early return below, which leaves the paragraph without lines.
    recycleLines(paragraph);
    paragraph.imageStates.clear();
    positionsDirty = true;

    const double available = width - borderLeft - borderRight;
    if (isWrapped && available < 1.0)
        return;

    // Most texts are shown as stored: only a password or the active prefix makes another.
    CString made;
    const CString* source = &paragraph.text;
    if (isPassword) {
        // One star per unit keeps character indices equal to those of the stored text. Mark-up in
        // a password is masked with the rest and has no effect.
        for (int32_t i = 0; i < paragraph.text.length(); ++i)
            made.appendUnit('*');
        source = &made;
    }
    if (index == activeParagraph && !activePrefix.isEmpty()) {
        // Built in a separate string because source may already point to made. The prefix is added
        // after the masking, so it stays readable and its own tags take effect.
        CString prefixed(activePrefix);
        prefixed.append(*source);
        made = prefixed;
        source = &made;
    }
    const CString& shown = *source;

    scanRuns.clear();
    scanStates.clear();
    scanLineStart = 0;
    scanShift = 0.0;
    scanX = 0.0;
    scanExtent = 0.0;
    scanBlanks = 0;
    scanRule = false;
    if (shown.isEmpty()) {
        // An empty paragraph still gets one line without runs, so it has a height in the layout.
        scanHeight = fontAscent + fontDescent;
        emitLine(paragraph, index, false);
        return;
    }
    static const CString kRule(kHorizontalRuleText);
    // A rule paragraph starts at height 0 so that its image alone decides the height; with other
    // text the font's line height is the minimum.
    scanHeight = shown == kRule ? 0.0 : fontAscent + fontDescent;

    bool bold = false;
    bool italic = false;
    bool color1 = false;
    bool color2 = false;
    bool superscript = false;
    int32_t lastBlank = -1;
    double savedExtent = 0.0;
    double savedShift = 0.0;
    double savedHeight = 0.0;
    // The switches at the last blank too: a line broken there is scanned
    // again from the blank, and must not lose the styles of the words it carries over.
    bool savedSwitches[5] = {};
    const int32_t length = shown.length();
    int32_t k = 0;
    while (true) {
        // The position past the end stands for a closing line feed.
        uint32_t c = k < length ? shown.unitAt(k) : '\n';
        // Where a line broken inside a word just before this item would end.
        const CScanState before{scanX,
                                scanExtent,
                                scanHeight,
                                scanShift,
                                scanRule,
                                {bold, italic, color1, color2, superscript}};
        // Stores the line as it stands in front of the blank, which is what remains if the line is
        // later broken here. The blank is counted at once and taken off again at the break.
        if (c == ' ') {
            lastBlank = k;
            ++scanBlanks;
            savedExtent = scanExtent;
            savedShift = scanShift;
            savedHeight = scanHeight;
            savedSwitches[0] = bold;
            savedSwitches[1] = italic;
            savedSwitches[2] = color1;
            savedSwitches[3] = color2;
            savedSwitches[4] = superscript;
        }
        int32_t next = k + 1;
        CImage* item = nullptr;
        bool isImage = false;
        int32_t stateIndex = -1;
        double offset = 0.0;
        if (c == '[') {
            const int32_t close = shown.find(']', k + 1);
            if (close > k) {
                const CString name = shown.mid(k + 1, close - k - 1);
                bool matched = true;
                switch (matchTag(name)) {
                case kTagBold: bold = true; break;
                case kTagBoldOff: bold = false; break;
                case kTagItalic: italic = true; break;
                case kTagItalicOff: italic = false; break;
                case kTagColor1: color1 = true; break;
                case kTagColor1Off: color1 = false; break;
                case kTagColor2: color2 = true; break;
                case kTagColor2Off: color2 = false; break;
                case kTagSup: superscript = true; break;
                case kTagSupOff: superscript = false; break;
                case kTagBreak: c = '\n'; break;
                case kTagImage: {
                    CString target;
                    CString state;
                    cutAt(name.mid(4, -1), ':', target, state);
                    CString setPath;
                    CString imageName;
                    cutAt(target, '#', setPath, imageName);
                    CImage* image = findImageSetRange(setPath, imageName, true);
                    if (image == nullptr) {
                        matched = false;
                        break;
                    }
                    isImage = true;
                    if (image->layers.count() > 0 && image->layers[0] != nullptr) {
                        item = image;
                        const double imageHeight = image->layers[0]->height;
                        // Centres the image on the middle of the raise. With an ascent of 20 and a
                        // raise of 16, an image 10 high gets the offset -13, which the ascent
                        // added below turns into 7; it spans 7 to 17 around 12.
                        offset = -(fontRaise + imageHeight) * 0.5;
                        // An image higher than the line makes the line grow, and the shift is what
                        // brings the image's top to 0. With the same fonts and a height of 40, the
                        // offset is -28 + 20 = -8 and the shift is 28 - 20 = 8.
                        if (imageHeight > scanHeight) {
                            scanHeight = imageHeight;
                            scanShift = (fontRaise + imageHeight) * 0.5 - fontAscent;
                        }
                        if (!state.isEmpty()) {
                            paragraph.imageStates.append(state);
                            stateIndex = paragraph.imageStates.count() - 1;
                        }
                        if (setPath == CString("is.button") && imageName == CString("HR"))
                            scanRule = true;
                    }
                    break;
                }
                default:
                    matched = false;
                    break;
                }
                if (matched)
                    next = close + 1;
                else
                    c = '[';
            }
        }
        // A recognised tag moves next past its ']'. For an unknown one next stays at k + 1, so the
        // '[' is drawn as a character and the text behind it is scanned normally.
        const bool isTag = next != k + 1;
        if (!isTag && !isImage && c >= 32) {
            const int32_t style = superscript ? kSuperscript
                                  : bold      ? (italic ? kBoldItalic : kBold)
                                  : italic    ? kItalic
                                              : kRegular;
            CFont* font = fonts[style];
            if (font != nullptr) {
                CImage* glyph = font->imageAt(c);
                // A character without a usable glyph makes no run and takes no width; the scan
                // simply passes over it.
                if (glyph != nullptr && glyph->layers.count() > 0 && glyph->layers[0] != nullptr) {
                    item = glyph;
                    offset = superscript ? -fontRaise * 0.5 : 0.0;
                }
            }
        }
        if (item != nullptr) {
            const CImageLayer& first = *item->layers[0];
            // scanRule was set above when this image is the rule, so a rule advances by 0 and does
            // not cause a wrap by its own width.
            const double a = !isImage ? first.advance : (scanRule ? 0.0 : static_cast<double>(first.width));
            scanExtent = scanX + 1.0 + a;
            scanX += a;
            bool wrappedHere = false;
            if (isWrapped && scanX > available) {
                int32_t breakAt = 0;
                if (c == ' ') {
                    // The blank itself does not fit: the line keeps all its runs and the blank is
                    // dropped at the break.
                    breakAt = static_cast<int32_t>(scanRuns.size());
                } else {
                    // Stops at 1 because breaking at a blank in run 0 would emit a line with
                    // nothing on it.
                    for (auto i = static_cast<int32_t>(scanRuns.size()) - 1; i >= 1; --i)
                        if (scanRuns[static_cast<size_t>(i)].isSpace) {
                            breakAt = i;
                            break;
                        }
                }
                // Example with 30 available and advances of 10, text "a bcd": 'c' would reach 40,
                // the blank is run 1, so the line keeps "a" with the extent 11 saved at the blank.
                // The scan resumes at index 2, and 'b' is scanned a second time for the next line.
                if (breakAt > 0) {
                    scanRuns.resize(static_cast<size_t>(breakAt));
                    scanStates.resize(static_cast<size_t>(breakAt));
                    --scanBlanks;
                    scanExtent = savedExtent;
                    scanShift = savedShift;
                    scanHeight = savedHeight;
                    scanX = scanExtent;
                    bold = savedSwitches[0];
                    italic = savedSwitches[1];
                    color1 = savedSwitches[2];
                    color2 = savedSwitches[3];
                    superscript = savedSwitches[4];
                    next = lastBlank + 1;
                    emitLine(paragraph, index, true);
                    scanLineStart = next;
                    wrappedHere = true;
                } else if (c != ' ') {
                    // No blank to break at: a word longer than the line, such as a path. It is
                    // broken inside, so that every character shows, and the scan goes on from
                    // the first character the line does not keep, with the styles, height and
                    // positions the scan had there.
                    const size_t keep = wordBreak(shown, available);
                    // Zero means the line is still empty and this one item is wider than it. It is
                    // then placed all the same, since breaking in front of it would repeat without
                    // end.
                    if (keep > 0) {
                        const bool beforeThis = keep == scanRuns.size();
                        const CScanState at = beforeThis ? before : scanStates[keep];
                        // Reads the entry at keep, as does the line above, so both must come
                        // before the lists are cut to that size. The stored switches already
                        // include tags standing between the last kept run and this one.
                        next = beforeThis ? k : scanRuns[keep].charIndex;
                        scanRuns.resize(keep);
                        scanStates.resize(keep);
                        scanX = at.x;
                        scanExtent = at.extent;
                        scanHeight = at.height;
                        scanShift = at.shift;
                        scanRule = at.rule;
                        bold = at.switches[0];
                        italic = at.switches[1];
                        color1 = at.switches[2];
                        color2 = at.switches[3];
                        superscript = at.switches[4];
                        // Counted anew because the running count may include blanks that are no
                        // longer on the line; emitLine divides the justify gap by it.
                        scanBlanks = static_cast<int32_t>(std::count_if(
                            scanRuns.begin(), scanRuns.end(), [](const CTextRun& run) { return run.isSpace; }));
                        emitLine(paragraph, index, true);
                        scanLineStart = next;
                        wrappedHere = true;
                    }
                }
            }
            if (!wrappedHere) {
                if (scanRuns.size() == scanRuns.capacity()) {
                    scanRuns.reserve(scanRuns.capacity() * 2 + 1);
                    scanStates.reserve(scanRuns.capacity());
                }
                // Pushed together with the run so that both lists stay the same length; the word
                // break above uses one index for both.
                scanStates.push_back(before);
                CTextRun run;
                run.colorIndex = color2 ? 2 : (color1 ? 1 : 0);
                run.image = item;
                run.stateIndex = stateIndex;
                run.advance = a;
                run.isChar = !isImage;
                run.isSpace = c == ' ';
                // The position in the shown text, so in the active paragraph it includes the
                // length of the prefix. An image run holds the index of its '['.
                run.charIndex = k;
                run.offsetY = offset + fontAscent;
                scanRuns.push_back(run);
            }
        } else {
            // A tag or an undrawn character takes away the extent's extra pixel.
            scanExtent = scanX;
            if (c == '\n') {
                emitLine(paragraph, index, false);
                scanLineStart = next;
            }
        }
        // When next equals length the loop runs once more, to take the closing line feed that
        // emits the last line.
        if (next > length)
            break;
        k = next;
    }
}

} // namespace brv
