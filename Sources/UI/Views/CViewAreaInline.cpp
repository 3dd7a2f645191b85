// Arranges inline children in rows, or in columns when isInlineVertical is set. groupInlineLines
// cuts the visible inline children into runs, and buildInlineLine gives each run two table values,
// its summed length and its largest cross size. The automatic compact size reads these extents,
// and placeInlineChildren turns them into slot and position programs. Lines must be grouped before
// either step, and docked children placed before the inline ones, because both consume the shared
// freeX, freeY, freeWidth and freeHeight.
#define BRV_SOURCE_FILE "Sources/UI/Views/CViewArea.cpp"
// Inline children: grouping into lines, the lines' extents and the placing of the
// children along their lines.

#include "UI/Views/CViewArea.h"

namespace brv {

void CViewArea::releaseLines()
{
    // The extents are values this area created in the table; emptying the array alone would leave
    // nobody holding their ids.
    for (const CLayoutLine& line : lines) {
        valueTable->releaseValue(line.mainExtent);
        valueTable->releaseValue(line.crossExtent);
    }
    lines.resize(0);
}

void CViewArea::groupInlineLines()
{
    bool newLine = true;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t i = 0; i < children.count(); ++i) {
        const CViewArea* child = children[i];
        if (child->placement != kPlaceInline)
            continue;
        // Tested before visibility, so a hidden child still breaks the line: A, a hidden B with
        // isNewInlineRow and C give the lines A and C.
        if (child->isNewInlineRow)
            newLine = true;
        if (!child->isVisible)
            continue;
        if (newLine) {
            newLine = false;
            if (first >= 0)
                buildInlineLine(first, last);
            first = i;
        } else if (first < 0) {
            first = i;
        }
        last = i;
    }
    // The loop builds a line only when the next one starts, so the final one is built here; first
    // is still -1 when no inline child is visible.
    if (first >= 0)
        buildInlineLine(first, last);
}

void CViewArea::buildInlineLine(int32_t first, int32_t last)
{
    const bool horizontal = !isInlineVertical;
    const int32_t mainSize = horizontal ? kWidth : kHeight;
    const int32_t mainBorder1 = horizontal ? kOuterBorderLeft : kOuterBorderTop;
    const int32_t mainBorder2 = horizontal ? kOuterBorderRight : kOuterBorderBottom;
    CLayoutProgram mainProgram;
    CLayoutProgram crossProgram;
    bool any = false;
    int32_t items = 0;
    for (int32_t i = first; i <= last; ++i) {
        CViewArea* c = children[i];
        if (!c->isVisible || c->placement != kPlaceInline)
            continue;
        // A running sum: a child of 50 with borders 5 and 5, then one of 30 with 0 and 10, gives
        // 60, then 60 + 30 + 0 + 10 = 100.
        c->pushValue(mainProgram, mainSize);
        if (any)
            mainProgram.push(kCodeAdd);
        any = true;
        c->pushValue(mainProgram, mainBorder1);
        mainProgram.push(kCodeAdd);
        c->pushValue(mainProgram, mainBorder2);
        mainProgram.push(kCodeAdd);
        c->pushOuterExtent(crossProgram, !horizontal);
        ++items;
        pushMaxOfN(crossProgram, items, false);
    }
    pushMaxOfN(crossProgram, items, true);

    CLayoutLine line;
    line.first = first;
    line.last = last;
    line.mainExtent = valueTable->createValue(this, &line.mainCell);
    line.crossExtent = valueTable->createValue(this, &line.crossCell);
    if (line.mainExtent < 0 || line.crossExtent < 0 || lines.append(line) == nullptr) {
        // No room for the line's values: its children stay where they were.
        valueTable->releaseValue(line.mainExtent);
        valueTable->releaseValue(line.crossExtent);
        return;
    }
    valueTable->setProgram(line.mainExtent, mainProgram);
    valueTable->setProgram(line.crossExtent, crossProgram);
}

bool CViewArea::pushLinesMaxMain(CLayoutProgram& p)
{
    // One number is left in p even without lines, because updateCompactSize adds the docked
    // children to it.
    p.clear();
    if (lines.isEmpty()) {
        pushConstant(p, 0.0f);
        return false;
    }
    int32_t items = 0;
    for (const CLayoutLine& line : lines) {
        p.push(kCodeValue, line.mainExtent);
        ++items;
        pushMaxOfN(p, items, false);
    }
    pushMaxOfN(p, items, true);
    return true;
}

bool CViewArea::pushLinesSumCross(CLayoutProgram& p)
{
    p.clear();
    if (lines.isEmpty()) {
        pushConstant(p, 0.0f);
        return false;
    }
    for (int i = 0; i < lines.count(); ++i) {
        p.push(kCodeValue, lines[i].crossExtent);
        if (i > 0)
            p.push(kCodeAdd);
    }
    return true;
}

void CViewArea::alignInlineBlock()
{
    const bool horizontal = !isInlineVertical;
    const int32_t across = horizontal ? inlineAlignmentV : inlineAlignmentH;
    if (across == -1 || lines.isEmpty())
        return;
    // The cross size the lines leave over moves the whole block: free height 100 with lines of 20
    // and 30 leaves 50, a shift of 25 when centred and of 50 at the end.
    CLayoutProgram offset;
    offset.assign(horizontal ? freeHeight : freeWidth);
    for (const CLayoutLine& line : lines) {
        offset.push(kCodeValue, line.crossExtent);
        offset.push(kCodeSubtract);
    }
    if (across == 0) {
        offset.push(kCodeHalve);
        offset.push(kCodeRound);
    }
    CLayoutProgram& origin = horizontal ? freeY : freeX;
    origin.append(offset);
    origin.push(kCodeAdd);
}

void CViewArea::placeInlineChildren()
{
    if (lines.isEmpty())
        return;
    alignInlineBlock();
    const bool horizontal = !isInlineVertical;
    const int32_t along = horizontal ? inlineAlignmentH : inlineAlignmentV;
    CLayoutProgram groupW;
    CLayoutProgram groupH;
    // Taken once before the loop, so the lines share one group size while the slot shrinks from
    // line to line.
    groupW.assign(freeWidth);
    groupH.assign(freeHeight);
    CLayoutProgram cursor;
    CLayoutProgram p;
    for (const CLayoutLine& line : lines) {
        cursor.assign(horizontal ? freeX : freeY);
        // Free width 200 and a line of 120 leave 80: the cursor starts 40 in for alignment 0 and
        // 80 in for 1.
        if (along == 0 || along == 1) {
            cursor.append(horizontal ? freeWidth : freeHeight);
            cursor.push(kCodeValue, line.mainExtent);
            cursor.push(kCodeSubtract);
            if (along == 0)
                cursor.push(kCodeHalve);
            cursor.push(kCodeAdd);
        }
        CViewArea* lastChild = nullptr;
        for (int32_t i = line.first; i <= line.last; ++i) {
            CViewArea* c = children[i];
            if (!c->isVisible || c->placement != kPlaceInline)
                continue;
            c->install(kSlotX, freeX);
            c->install(kSlotY, freeY);
            c->install(kSlotWidth, freeWidth);
            c->install(kSlotHeight, freeHeight);
            c->install(kGroupWidth, groupW);
            c->install(kGroupHeight, groupH);
            // Along the line: from the cursor; across it: by the child's own alignment.
            const int32_t mainPos = horizontal ? kX : kY;
            const int32_t crossPos = horizontal ? kY : kX;
            const int32_t own = horizontal ? c->alignmentV : c->alignmentH;
            p.assign(cursor);
            c->pushValue(p, horizontal ? kOuterBorderLeft : kOuterBorderTop);
            p.push(kCodeAdd);
            p.push(kCodeRound);
            c->install(mainPos, p);

            p.assign(horizontal ? freeY : freeX);
            c->pushValue(p, horizontal ? kOuterBorderTop : kOuterBorderLeft);
            p.push(kCodeAdd);
            if (own != -1) {
                p.push(kCodeValue, line.crossExtent);
                c->pushOuterExtent(p, !horizontal);
                p.push(kCodeSubtract);
                if (own == 0)
                    p.push(kCodeHalve);
                p.push(kCodeAdd);
            }
            p.push(kCodeRound);
            c->install(crossPos, p);

            // The next child starts from this one's installed position, which is already rounded,
            // so rounding does not add up along the line and the program stays equally short
            // however many children precede.
            cursor.clear();
            c->pushValue(cursor, mainPos);
            c->pushValue(cursor, horizontal ? kWidth : kHeight);
            cursor.push(kCodeAdd);
            c->pushValue(cursor, horizontal ? kOuterBorderRight : kOuterBorderBottom);
            cursor.push(kCodeAdd);
            lastChild = c;
        }
        if (lastChild == nullptr)
            continue;
        CLayoutProgram& origin = horizontal ? freeY : freeX;
        CLayoutProgram& extent = horizontal ? freeHeight : freeWidth;
        // The next line starts where this one ends. Reading the last child's slot gives the origin
        // and extent this line had, without carrying along the programs of the lines before.
        origin.clear();
        lastChild->pushValue(origin, horizontal ? kSlotY : kSlotX);
        origin.push(kCodeValue, line.crossExtent);
        origin.push(kCodeAdd);
        extent.clear();
        lastChild->pushValue(extent, horizontal ? kSlotHeight : kSlotWidth);
        extent.push(kCodeValue, line.crossExtent);
        extent.push(kCodeSubtract);
    }
}

} // namespace brv
