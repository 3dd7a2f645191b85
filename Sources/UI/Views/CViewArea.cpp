/*
 * Keeps a tree of layout areas whose sizes, limits, borders and scroll data are values in one
 * table, which the root creates and deletes and every descendant shares. Setters either write a
 * constant into one of those values or queue a notice on the area or its parent. The size
 * functions instead build small postfix programs over value ids and install them, so that a size
 * is worked out from other values. An area joins the tree only once it owns all its values, and
 * until then writes and installs are dropped.
 */
#include "UI/Views/CViewArea.h"

#include <algorithm>

#include "Core/Base/CDebugLog.h"

namespace brv {

CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parentArea, bool scrollable)
    : isScrollable(scrollable), updateHandler(handler), parent(parentArea)
{
    if (parent == nullptr) {
        placement = kPlaceFull;
        root = this;
        valueTable = new CLayoutValueTable();
    } else {
        // A child takes over the state of its parent as it is now, including whether it is
        // currently visible.
        root = parent->root;
        valueTable = parent->valueTable;
        isScrollerPart = parent->isScrollerPart;
        isVisible = parent->isVisible;
    }
    if (valueTable == nullptr)
        return;
    // The values come first: an area that cannot have them all stays out of the tree.
    const int32_t wanted = isScrollable ? kScrollValueCount : kPlainValueCount;
    for (int32_t i = 0; i < wanted; ++i) {
        valueIds[i] = valueTable->createValue(this, &valueCells[i]);
        if (valueIds[i] < 0) {
            // Gives back what was obtained so far, newest first: if the third value fails, i is 2
            // and ids 1 and 0 are released. The count is not raised, which marks the area as one
            // without values.
            for (int32_t k = i - 1; k >= 0; --k)
                valueTable->releaseValue(valueIds[k]);
            return;
        }
    }
    valueCount = wanted;
    // The parent learns of this area only here, so it can never lay out a child with missing
    // values.
    if (parent != nullptr) {
        parent->children.append(this);
        parent->valueTable->queue(CLayoutValueTable::kRelayout, parent);
    }
    setConstant(kMaxWidth, kDefaultMaxSize);
    setConstant(kMaxHeight, kDefaultMaxSize);
    if (isScrollable) {
        setConstant(kRatioX, std::max(minRatioX, 1.0));
        setConstant(kRatioY, std::max(minRatioY, 1.0));
    }
}

CViewArea::~CViewArea()
{
    if (valueTable != nullptr)
        valueTable->forget(this);
    // Takes this area off its target's list, so that the target's destructor does not write to it
    // later.
    setMatchTarget(nullptr);
    // Areas that copy this one lose their target instead of keeping a dangling one, in
    // whichever window they are.
    for (CViewArea* area : matchedBy)
        area->matchTarget = nullptr;
    // An area that never got its values was never added to the parent, so there is nothing to
    // remove.
    if (parent != nullptr && valueCount > 0) {
        for (int i = 0; i < parent->children.count(); ++i)
            if (parent->children[i] == this) {
                parent->children.removeAt(i);
                break;
            }
        parent->valueTable->queue(CLayoutValueTable::kRelayout, parent);
    }
    for (CViewArea* child : children)
        child->parent = nullptr;
    if (valueTable != nullptr) {
        releaseLines();
        for (int32_t i = 0; i < valueCount; ++i)
            valueTable->releaseValue(valueIds[i]);
        valueCount = 0;
        // Descendants hold the same table pointer, so only the root may delete it.
        if (root == this)
            delete valueTable;
    }
    valueTable = nullptr;
}

// ---------------------------------------------------------------------------------------
// Settings

void CViewArea::queueParentRelayout()
{
    // A root area has no parent to arrange it, so nothing is queued.
    if (parent != nullptr)
        valueTable->queue(CLayoutValueTable::kRelayout, parent);
}

void CViewArea::setAlignmentH(int32_t alignment)
{
    if (alignment == alignmentH)
        return;
    alignmentH = alignment;
    queueParentRelayout();
}

void CViewArea::setAlignmentV(int32_t alignment)
{
    if (alignment == alignmentV)
        return;
    alignmentV = alignment;
    queueParentRelayout();
}

void CViewArea::setInlineAlignmentH(int32_t alignment)
{
    inlineAlignmentH = alignment;
    // This notice goes to the area itself, whereas setAlignmentH sends its notice to the parent.
    valueTable->queue(CLayoutValueTable::kRelayout, this);
}

void CViewArea::setInlineAlignmentV(int32_t alignment)
{
    inlineAlignmentV = alignment;
    valueTable->queue(CLayoutValueTable::kRelayout, this);
}

void CViewArea::setInlineVertical(bool vertical)
{
    isInlineVertical = vertical;
    valueTable->queue(CLayoutValueTable::kRelayout, this);
}

void CViewArea::setNewInlineRow(bool newRow)
{
    isNewInlineRow = newRow;
    queueParentRelayout();
}

void CViewArea::setPlacement(int32_t mode)
{
    if (parent == nullptr)
        return;
    placement = mode;
    // The range test relies on the scroller placements having consecutive values from
    // kPlaceScrollerH to kPlaceScrollerP.
    if (mode >= kPlaceScrollerH && mode <= kPlaceScrollerP) {
        isScrollerPart = true;
        if (!parent->isScrollable) {
            debugLogFormat("Invalid placement %i, parent view does not support scrolling", mode);
            placement = kPlaceInline;
        }
    }
    queueParentRelayout();
}

void CViewArea::setVisible(bool visible)
{
    if (parent == nullptr)
        return;
    // The area's own wish is kept apart from the effective state. With a hidden parent,
    // setVisible(true) changes only the wish and returns below; when the parent is shown again,
    // updateVisibility combines the two and the area appears.
    isOwnVisible = visible;
    const bool effective = parent->isVisible && visible;
    if (effective == isVisible)
        return;
    isVisible = effective;
    for (CViewArea* child : children)
        child->updateVisibility();
    queueParentRelayout();
}

void CViewArea::updateVisibility()
{
    const bool effective = parent != nullptr && parent->isVisible && isOwnVisible;
    // The descent stops where the effective state stays the same, for example at a child hidden by
    // its own wish, because nothing below it can change either.
    if (effective == isVisible)
        return;
    isVisible = effective;
    for (CViewArea* child : children)
        child->updateVisibility();
    queueParentRelayout();
}

void CViewArea::setSpreadBottom(double x)
{
    spreadBottom = static_cast<float>(x);
    valueTable->queue(CLayoutValueTable::kChanged, this);
}

void CViewArea::setSpreadLeft(double x)
{
    spreadLeft = static_cast<float>(x);
    valueTable->queue(CLayoutValueTable::kChanged, this);
}

void CViewArea::setSpreadRight(double x)
{
    spreadRight = static_cast<float>(x);
    valueTable->queue(CLayoutValueTable::kChanged, this);
}

void CViewArea::setSpreadTop(double x)
{
    spreadTop = static_cast<float>(x);
    valueTable->queue(CLayoutValueTable::kChanged, this);
}

void CViewArea::setUnclipLevel(int32_t level)
{
    unclipLevel = level;
    // Set before queueing, so the flag is already in place when the notice is handled.
    isForcedNotice = true;
    valueTable->queue(CLayoutValueTable::kChanged, this);
}

void CViewArea::setMinRatioX(double x)
{
    // Affects only later calls: a ratio already stored in the table is not raised to the new
    // minimum.
    minRatioX = std::max(kMinRatio, std::clamp(x, 0.0, 1.0));
}

void CViewArea::setMinRatioY(double x)
{
    minRatioY = std::max(kMinRatio, std::clamp(x, 0.0, 1.0));
}

void CViewArea::setMatchTarget(CViewArea* target)
{
    // The link is kept on both sides, so the old target's list is cleaned first. This also means
    // that setting the same target twice leaves a single entry.
    if (matchTarget != nullptr) {
        CSmallArray<CViewArea*, 1>& list = matchTarget->matchedBy;
        for (int i = 0; i < list.count(); ++i)
            if (list[i] == this) {
                list.removeAt(i);
                break;
            }
    }
    matchTarget = nullptr;
    // A target that cannot list this area could not clear it when it goes: none is kept.
    if (target != nullptr && target->matchedBy.append(this) != nullptr)
        matchTarget = target;
}

// ---------------------------------------------------------------------------------------
// Constant values

void CViewArea::setConstant(int32_t index, double x)
{
    // The check drops writes to indexes this area does not own, and all writes when it failed to
    // get its values.
    if (index < valueCount)
        valueTable->setConstant(valueIds[index], x);
}

void CViewArea::setCompactWidth(double x)
{
    // Negative sizes become 0. A width given here also ends automatic compact width.
    setConstant(kCompactWidth, std::max(0.0, x));
    isAutoCompactWidth = false;
}

void CViewArea::setCompactHeight(double x)
{
    setConstant(kCompactHeight, std::max(0.0, x));
    isAutoCompactHeight = false;
}

void CViewArea::setMinWidth(double x)
{
    setConstant(kMinWidth, std::max(0.0, x));
}

void CViewArea::setMinHeight(double x)
{
    setConstant(kMinHeight, std::max(0.0, x));
}

void CViewArea::setMaxWidth(double x)
{
    setConstant(kMaxWidth, std::max(0.0, x));
}

void CViewArea::setMaxHeight(double x)
{
    setConstant(kMaxHeight, std::max(0.0, x));
}

void CViewArea::setScrollerWidth(double x)
{
    if (isScrollable)
        setConstant(kScrollerWidth, x);
}

void CViewArea::setScrollerHeight(double x)
{
    if (isScrollable)
        setConstant(kScrollerHeight, x);
}

void CViewArea::setOffsetX(double x)
{
    // Offsets are stored as given, without a lower bound, and a plain area ignores them.
    if (isScrollable)
        setConstant(kOffsetX, x);
}

void CViewArea::setOffsetY(double x)
{
    if (isScrollable)
        setConstant(kOffsetY, x);
}

void CViewArea::setRatioX(double x)
{
    // With a minimum of 0.5, a request for 0.2 stores 0.5.
    if (isScrollable)
        setConstant(kRatioX, std::max(minRatioX, x));
}

void CViewArea::setRatioY(double x)
{
    if (isScrollable)
        setConstant(kRatioY, std::max(minRatioY, x));
}

// ---------------------------------------------------------------------------------------
// Size programs

void CViewArea::pushValue(CLayoutProgram& p, int32_t index) const
{
    // Pushes the id, not the present number, so the program refers to the value itself. The index
    // is not checked here; install discards the program of an area without values.
    p.push(kCodeValue, valueIds[index]);
}

void CViewArea::pushConstant(CLayoutProgram& p, float x) const
{
    p.push(kCodeConstant, valueTable->internConstant(x));
}

void CViewArea::install(int32_t index, const CLayoutProgram& p)
{
    if (index < valueCount)
        valueTable->setProgram(valueIds[index], p);
}

// Leaves an equal share of the group size, less the outer borders: 300 for 3 placed children with
// borders of 5 and 5 gives 300 / 3 - 5 - 5 = 90. The caller must make sure that there is a parent.
void CViewArea::pushBalanced(CLayoutProgram& p, bool width)
{
    const int32_t group = width ? kGroupWidth : kGroupHeight;
    pushValue(p, group);
    parent->pushValue(p, kPlacedChildCount);
    // The group size goes in again as the third operand of the safe divide, its result when the
    // child count is zero.
    pushValue(p, group);
    p.push(kCodeSafeDivide);
    pushValue(p, width ? kOuterBorderLeft : kOuterBorderTop);
    p.push(kCodeSubtract);
    pushValue(p, width ? kOuterBorderRight : kOuterBorderBottom);
    p.push(kCodeSubtract);
}

// Adds up content, inner borders and, if scrollable, the scroller: 100 + 4 + 4 + 12 = 120.
void CViewArea::pushCompact(CLayoutProgram& p, bool width)
{
    pushValue(p, width ? kCompactWidth : kCompactHeight);
    pushValue(p, width ? kInnerBorderLeft : kInnerBorderTop);
    p.push(kCodeAdd);
    pushValue(p, width ? kInnerBorderRight : kInnerBorderBottom);
    p.push(kCodeAdd);
    if (isScrollable) {
        pushValue(p, width ? kScrollerWidth : kScrollerHeight);
        p.push(kCodeAdd);
    }
}

// The fraction is limited to 0 to 1 and applied before the borders come off: 400 * 0.25 - 10 - 10
// = 80.
void CViewArea::pushFraction(CLayoutProgram& p, bool width, double r)
{
    pushValue(p, width ? kGroupWidth : kGroupHeight);
    pushConstant(p, static_cast<float>(std::clamp(r, 0.0, 1.0)));
    p.push(kCodeMultiply);
    pushValue(p, width ? kOuterBorderLeft : kOuterBorderTop);
    p.push(kCodeSubtract);
    pushValue(p, width ? kOuterBorderRight : kOuterBorderBottom);
    p.push(kCodeSubtract);
}

// Expects the size on top of the stack, since the clamp takes size, minimum and maximum in that
// order.
void CViewArea::pushClampRound(CLayoutProgram& p, bool width, bool round)
{
    pushValue(p, width ? kMinWidth : kMinHeight);
    pushValue(p, width ? kMaxWidth : kMaxHeight);
    p.push(kCodeClamp);
    if (round)
        p.push(kCodeRound);
}

void CViewArea::setSizeBalanced(bool width)
{
    CLayoutProgram p;
    if (parent != nullptr)
        pushBalanced(p, width);
    else
        pushConstant(p, 0.0f);
    pushClampRound(p, width, true);
    install(width ? kWidth : kHeight, p);
    (width ? widthKind : heightKind) = kSizeBalanced;
}

void CViewArea::setSizeCompact(bool width)
{
    CLayoutProgram p;
    pushCompact(p, width);
    pushClampRound(p, width, true);
    install(width ? kWidth : kHeight, p);
    (width ? widthKind : heightKind) = kSizeCompact;
}

void CViewArea::setSizeFullCompact(bool width)
{
    // A root area has no parent to fill: it takes its compact size.
    if (parent == nullptr) {
        setSizeCompact(width);
        return;
    }
    CLayoutProgram p;
    // This operand waits at the bottom of the stack until kCodeMax. With a parent compact width of
    // 200, a group of 320 and borders of 10 and 10, the result is max(200, 300) = 300, before any
    // scroller is added.
    parent->pushValue(p, width ? kCompactWidth : kCompactHeight);
    pushValue(p, width ? kGroupWidth : kGroupHeight);
    pushValue(p, width ? kOuterBorderLeft : kOuterBorderTop);
    p.push(kCodeSubtract);
    pushValue(p, width ? kOuterBorderRight : kOuterBorderBottom);
    p.push(kCodeSubtract);
    p.push(kCodeMax);
    if (isScrollable) {
        pushValue(p, width ? kScrollerWidth : kScrollerHeight);
        p.push(kCodeAdd);
    }
    pushClampRound(p, width, true);
    install(width ? kWidth : kHeight, p);
    (width ? widthKind : heightKind) = kSizeFullCompact;
}

void CViewArea::setSizeFixed(bool width, double x)
{
    CLayoutProgram p;
    pushConstant(p, static_cast<float>(std::max(0.0, x)));
    // Even a fixed size obeys the limits: 500 with a maximum of 300 gives 300.
    pushClampRound(p, width, true);
    install(width ? kWidth : kHeight, p);
    (width ? widthKind : heightKind) = kSizeFixed;
}

void CViewArea::setSizeRatio(bool width, double r)
{
    CLayoutProgram p;
    pushFraction(p, width, r);
    // Not rounded, unlike the other size kinds: half of 101 without borders stays 50.5.
    pushClampRound(p, width, false);
    install(width ? kWidth : kHeight, p);
    (width ? widthKind : heightKind) = kSizeFraction;
}

void CViewArea::setMinBalanced(bool width)
{
    CLayoutProgram p;
    if (parent != nullptr)
        pushBalanced(p, width);
    install(width ? kMinWidth : kMinHeight, p);
}

// No clamp is added here, because pushClampRound reads the minimum and this program would then
// depend on its own result.
void CViewArea::setMinCompact(bool width)
{
    CLayoutProgram p;
    pushCompact(p, width);
    install(width ? kMinWidth : kMinHeight, p);
}

// The index picks the value to write and the flag picks the axis to read, so the caller must pass
// a matching pair, such as kMaxHeight with false.
void CViewArea::setLimitRatio(int32_t index, bool width, double r)
{
    CLayoutProgram p;
    pushFraction(p, width, r);
    install(index, p);
}

} // namespace brv
