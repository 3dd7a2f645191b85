// Runs the layout of an area tree and turns the arrangement of one area's children into programs.
// processLayoutQueues cycles through three steps: rebuilding queued areas, recomputing the
// rectangles of changed ones and letting views re-measure, where a later step can cause work for
// an earlier one. rebuild passes a free rectangle from step to step: docked children cut it down
// in creation order, inline children share the rest, and overlays get a fresh one. Slots and
// positions are programs over table values, so a changed size moves its neighbours without another
// rebuild.
#define BRV_SOURCE_FILE "Sources/UI/Views/CViewArea.cpp"
// The layout drain and the rebuild of one area: automatic compact sizes, the free
// rectangle, and the docked, overlay, window-overlay, match and scroller children.

#include "UI/Views/CViewArea.h"

#include "Core/App/Application.h"
#include "Core/Base/CDebugLog.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

namespace brv {
namespace {

// Free origins are rounded to whole pixels outside this scale band, so that the children
// of a scaled interface start on whole pixels.
constexpr double kUnroundedScaleLow = 0.9;
constexpr double kUnroundedScaleHigh = 1.1;

// Leans on the enum order: the values 2 to 6, kPlaceFull to kPlaceRight, are the docked ones, and
// a mode inserted between them would count as docked too.
bool isDocked(int32_t placement)
{
    return placement >= CViewArea::kPlaceFull && placement <= CViewArea::kPlaceRight;
}

bool isCounted(int32_t placement)
{
    return placement == CViewArea::kPlaceInline || isDocked(placement);
}

} // namespace

CErrorChain* CViewArea::performLayout()
{
    if (CErrorChain* error = processLayoutQueues())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CViewArea::processLayoutQueues()
{
    if (valueTable == nullptr)
        return nullptr;
    CLayoutValueTable& table = *valueTable;
    // Cycles 0 to 63 do work. Reaching the limit returns null just as a settled layout does, so
    // the result does not tell the caller which of the two happened.
    for (int32_t cycle = 0;; ++cycle) {
        if (cycle == kMaxDrainCycles) {
            // Views whose updates change values every time would keep the drain going: the
            // rest stays queued for the next layout, and the host keeps its thread.
            debugLogFormat("Layout did not settle after %i cycles; the rest waits for the next layout",
                           kMaxDrainCycles);
            return nullptr;
        }
        // Rebuilds come first because resetChildPlacement queues the children as changed, so the
        // pass below can handle them in the same cycle.
        if (CLayoutAreaList* list = table.detach(CLayoutValueTable::kRelayout)) {
            for (int i = 0; i < list->count(); ++i)
                if (CViewArea* area = (*list)[i])
                    area->rebuild();
            table.recycle(CLayoutValueTable::kRelayout, list);
        }
        if (CLayoutAreaList* list = table.detach(CLayoutValueTable::kChanged)) {
            // The marks are set before the first updateRects, so an area listed ahead of its
            // ancestor finds that ancestor marked and has it recomputed first.
            for (CViewArea* area : *list)
                if (area != nullptr)
                    area->isRectDirty = true;
            // Areas whose ancestors' rectangles change join the list as the pass goes.
            CLayoutAreaList* outerPass = table.exchangeRectPass(list);
            for (int i = 0; i < list->count(); ++i) {
                CViewArea* area = (*list)[i];
                // An area already recomputed on behalf of a descendant has lost its mark and is
                // skipped.
                if (area == nullptr || !area->isRectDirty)
                    continue;
                if (CErrorChain* error = area->updateRects()) {
                    table.exchangeRectPass(outerPass);
                    // The areas not reached keep old rectangles: the next layout does them,
                    // whether or not their values change again.
                    for (int k = i + 1; k < list->count(); ++k)
                        if ((*list)[k] != nullptr && (*list)[k]->isRectDirty)
                            table.queue(CLayoutValueTable::kChanged, (*list)[k]);
                    table.recycle(CLayoutValueTable::kChanged, list);
                    return BRV_PASS(error, CString::emptyString);
                }
            }
            // The previous pass list is put back on both ways out, so a drain started from within
            // another one's pass hands that one its list again.
            table.exchangeRectPass(outerPass);
            table.recycle(CLayoutValueTable::kChanged, list);
            // Changes queued during the pass are worked off before views measure, so they do not
            // measure against values that are about to be replaced.
            const CLayoutAreaList* again = table.list(CLayoutValueTable::kChanged);
            if (again != nullptr && !again->isEmpty())
                continue;
        }
        if (CLayoutAreaList* list = table.detach(CLayoutValueTable::kRemeasure)) {
            for (int i = 0; i < list->count(); ++i) {
                CViewArea* area = (*list)[i];
                if (area == nullptr || area->updateHandler == nullptr)
                    continue;
                // This is the handler's method, not the area's own updateCompactSize(bool).
                if (CErrorChain* error = area->updateHandler->updateCompactSize()) {
                    table.recycle(CLayoutValueTable::kRemeasure, list);
                    return BRV_PASS(error, CString::emptyString);
                }
            }
            table.recycle(CLayoutValueTable::kRemeasure, list);
            continue;
        }
        return nullptr;
    }
}

void CViewArea::rebuild()
{
    if (valueCount == 0)
        return;
    // The order of the steps matters. Lines must exist before the compact sizes read their
    // extents, old child programs are dropped before new ones are installed, and docked children
    // take their share before the inline ones, wherever they stand among the children.
    releaseLines();
    groupInlineLines();
    if (isAutoCompactWidth)
        updateCompactSize(true);
    if (isAutoCompactHeight)
        updateCompactSize(false);
    int32_t placed = 0;
    for (CViewArea* child : children)
        if (child->isVisible && isCounted(child->placement))
            ++placed;
    setConstant(kPlacedChildCount, placed);
    buildFreeRect(true);
    resetChildPlacement();
    placeDockedChildren();
    placeInlineChildren();
    // Overlays disregard what docked and inline children used up, and the inner borders as well,
    // so the rectangle is built a second time.
    buildFreeRect(false);
    placeOverlayChildren();
}

// ---------------------------------------------------------------------------------------
// Compact size

void CViewArea::updateCompactSize(bool width)
{
    // The result is the larger of a sum along the axis and the largest child docked across it. For
    // the width, without lines, a left child of 40, a top child of 100 and a right child of 30
    // give max(40 + 30, 100) = 100.
    const int32_t target = width ? kCompactWidth : kCompactHeight;
    if (children.isEmpty()) {
        setConstant(target, 0.0);
        return;
    }
    CLayoutProgram p;
    // Width with rows, or height with columns, needs the longest line; in the other two cases the
    // lines lie next to each other along the axis and their cross extents add up.
    const bool hasLines = width != isInlineVertical ? pushLinesMaxMain(p) : pushLinesSumCross(p);
    // Without lines the last docked child joins the sum whatever its side.
    CViewArea* last = nullptr;
    // For the width, a left child of 40 followed by a top child of 100 thus sums to 140.
    if (!hasLines)
        for (CViewArea* child : children)
            if (child->isVisible && isDocked(child->placement))
                last = child;
    const int32_t along1 = width ? kPlaceLeft : kPlaceTop;
    const int32_t along2 = width ? kPlaceRight : kPlaceBottom;
    const int32_t across1 = width ? kPlaceTop : kPlaceLeft;
    const int32_t across2 = width ? kPlaceBottom : kPlaceRight;
    // Leaves one number on the stack. A kSizeFullCompact child counts by its compact size and
    // inner borders, not its current size: compact 50, inner 5 and 5, outer 2 and 3 make 65.
    auto pushTerm = [&](CViewArea* child) {
        const int32_t kind = width ? child->widthKind : child->heightKind;
        if (kind == kSizeFullCompact) {
            child->pushValue(p, width ? kCompactWidth : kCompactHeight);
            child->pushValue(p, width ? kInnerBorderLeft : kInnerBorderTop);
            p.push(kCodeAdd);
            child->pushValue(p, width ? kInnerBorderRight : kInnerBorderBottom);
            p.push(kCodeAdd);
        } else {
            child->pushValue(p, width ? kWidth : kHeight);
        }
        child->pushValue(p, width ? kOuterBorderLeft : kOuterBorderTop);
        p.push(kCodeAdd);
        child->pushValue(p, width ? kOuterBorderRight : kOuterBorderBottom);
        p.push(kCodeAdd);
    };
    for (CViewArea* child : children) {
        if (!child->isVisible)
            continue;
        const int32_t place = child->placement;
        if (place == kPlaceFull || place == along1 || place == along2 || child == last) {
            pushTerm(child);
            p.push(kCodeAdd);
        }
    }
    // Starts at 1 because the sum already on the stack is the first item of the maximum.
    int32_t items = 1;
    for (CViewArea* child : children) {
        if (!child->isVisible || (child->placement != across1 && child->placement != across2))
            continue;
        const int32_t kind = width ? child->widthKind : child->heightKind;
        // Such children have no say in the maximum, though the loop above does count them along
        // the axis by their current size.
        if (kind == kSizeBalanced || kind == kSizeFraction)
            continue;
        pushTerm(child);
        ++items;
        pushMaxOfN(p, items, false);
    }
    pushMaxOfN(p, items, true);
    install(target, p);
}

void CViewArea::pushMaxOfN(CLayoutProgram& p, int32_t& items, bool last) const
{
    // A long run of items is folded in groups, so that the program stays far within the
    // evaluation stack; the maximum of the groups' maxima is the same number.
    if (!last && items < kMaxOfNGroup)
        return;
    // The count goes on top of the items it covers. With 130 items the first 64 become one, that
    // one and the next 63 become one again, and the closing call takes the maximum of 4.
    pushConstant(p, static_cast<float>(items));
    p.push(kCodeMaxOfN);
    items = 1;
}

// ---------------------------------------------------------------------------------------
// The free rectangle and the docked children

void CViewArea::buildFreeRect(bool inside)
{
    freeX.clear();
    freeY.clear();
    freeWidth.clear();
    freeHeight.clear();
    pushValue(freeX, kX);
    pushValue(freeY, kY);
    pushValue(freeWidth, kWidth);
    pushValue(freeHeight, kHeight);
    // The same formula as in updateRects, so that children are laid out on the rectangle they are
    // later clipped by. x 10, width 110, scroller 10, offset 0.5 and ratio 0.25 give width 100 /
    // 0.25 = 400 and origin 10 - 0.5 * 100 / 0.25 = -190.
    if (isScrollable) {
        pushValue(freeX, kOffsetX);
        pushValue(freeX, kWidth);
        pushValue(freeX, kScrollerWidth);
        freeX.push(kCodeSubtract);
        freeX.push(kCodeMultiply);
        pushValue(freeX, kRatioX);
        freeX.push(kCodeDivide);
        freeX.push(kCodeSubtract);
        pushValue(freeY, kOffsetY);
        pushValue(freeY, kHeight);
        pushValue(freeY, kScrollerHeight);
        freeY.push(kCodeSubtract);
        freeY.push(kCodeMultiply);
        pushValue(freeY, kRatioY);
        freeY.push(kCodeDivide);
        freeY.push(kCodeSubtract);
        pushValue(freeWidth, kScrollerWidth);
        freeWidth.push(kCodeSubtract);
        pushValue(freeWidth, kRatioX);
        freeWidth.push(kCodeDivide);
        pushValue(freeHeight, kScrollerHeight);
        freeHeight.push(kCodeSubtract);
        pushValue(freeHeight, kRatioY);
        freeHeight.push(kCodeDivide);
    }
    // The borders come off after the division by the ratio, so they keep their size however large
    // the content is.
    if (inside) {
        pushValue(freeX, kInnerBorderLeft);
        freeX.push(kCodeAdd);
        pushValue(freeY, kInnerBorderTop);
        freeY.push(kCodeAdd);
        pushValue(freeWidth, kInnerBorderLeft);
        freeWidth.push(kCodeSubtract);
        pushValue(freeWidth, kInnerBorderRight);
        freeWidth.push(kCodeSubtract);
        pushValue(freeHeight, kInnerBorderTop);
        freeHeight.push(kCodeSubtract);
        pushValue(freeHeight, kInnerBorderBottom);
        freeHeight.push(kCodeSubtract);
    }
    // Decided while the programs are built, so a new scale takes effect only with the next
    // rebuild. Only the origins are rounded; the sizes keep their fractions.
    if (g_uiScale < kUnroundedScaleLow || g_uiScale > kUnroundedScaleHigh) {
        freeX.push(kCodeRound);
        freeY.push(kCodeRound);
    }
}

void CViewArea::resetChildPlacement()
{
    // kWidth and kHeight are left out because they carry the child's own size. Hidden children are
    // reset and queued as well, so that their views are told of empty rectangles.
    static constexpr int32_t kPlaced[] = {kX, kY, kSlotX, kSlotY, kSlotWidth, kSlotHeight, kGroupWidth, kGroupHeight};
    for (CViewArea* child : children) {
        for (int32_t index : kPlaced)
            valueTable->dropProgram(child->valueIds[index]);
        valueTable->queue(CLayoutValueTable::kChanged, child);
    }
}

void CViewArea::pushOuterExtent(CLayoutProgram& p, bool width) const
{
    pushValue(p, width ? kWidth : kHeight);
    pushValue(p, width ? kOuterBorderLeft : kOuterBorderTop);
    p.push(kCodeAdd);
    pushValue(p, width ? kOuterBorderRight : kOuterBorderBottom);
    p.push(kCodeAdd);
}

void CViewArea::placeDockedChildren()
{
    CLayoutProgram groupW;
    CLayoutProgram groupH;
    CLayoutProgram p;
    bool inRun = false;
    bool runVertical = false;
    int32_t runWidthKind = 0;
    int32_t runHeightKind = 0;
    // Each child gets the present free rectangle as its slot and cuts its outer extent off for
    // those after it. With a free width of 300, a left child of 100 and then a right child of 50
    // get slots 300 and 200 wide, and 150 remains.
    for (CViewArea* c : children) {
        if (!c->isVisible || !isDocked(c->placement))
            continue;
        const int32_t place = c->placement;
        if (place == kPlaceFull) {
            groupW.assign(freeWidth);
            groupH.assign(freeHeight);
        } else {
            const bool vertical = place == kPlaceTop || place == kPlaceBottom;
            // Successive children docked on one axis with equal size kinds share the free size
            // from the start of their run: three left children of 100 in 300 have group width 300,
            // but slots of 300, 200 and 100.
            if (!inRun || vertical != runVertical || c->widthKind != runWidthKind || c->heightKind != runHeightKind) {
                inRun = true;
                runVertical = vertical;
                runWidthKind = c->widthKind;
                runHeightKind = c->heightKind;
                groupW.assign(freeWidth);
                groupH.assign(freeHeight);
            }
        }
        c->install(kSlotX, freeX);
        c->install(kSlotY, freeY);
        c->install(kSlotWidth, freeWidth);
        c->install(kSlotHeight, freeHeight);
        c->install(kGroupWidth, groupW);
        c->install(kGroupHeight, groupH);

        // Expressed through this child's slot, which must therefore be installed first; the
        // programs then do not grow with the number of siblings. A kPlaceFull child cuts nothing
        // off, so later siblings get the same rectangle.
        freeX.clear();
        c->pushValue(freeX, kSlotX);
        if (place == kPlaceLeft) {
            c->pushOuterExtent(freeX, true);
            freeX.push(kCodeAdd);
        }
        freeY.clear();
        c->pushValue(freeY, kSlotY);
        if (place == kPlaceTop) {
            c->pushOuterExtent(freeY, false);
            freeY.push(kCodeAdd);
        }
        freeWidth.clear();
        c->pushValue(freeWidth, kSlotWidth);
        if (place == kPlaceLeft || place == kPlaceRight) {
            c->pushOuterExtent(freeWidth, true);
            freeWidth.push(kCodeSubtract);
        }
        freeHeight.clear();
        c->pushValue(freeHeight, kSlotHeight);
        if (place == kPlaceTop || place == kPlaceBottom) {
            c->pushOuterExtent(freeHeight, false);
            freeHeight.push(kCodeSubtract);
        }

        p.clear();
        c->pushValue(p, kSlotX);
        c->pushValue(p, kOuterBorderLeft);
        p.push(kCodeAdd);
        const bool acrossH = place == kPlaceFull || place == kPlaceTop || place == kPlaceBottom;
        // Here the extent is rounded by itself before it is subtracted: in a slot 200 wide, a
        // child of 49.6 without borders starts at 200 - 50 = 150.
        if (place == kPlaceRight) {
            c->pushValue(p, kSlotWidth);
            c->pushOuterExtent(p, true);
            p.push(kCodeRound);
            p.push(kCodeSubtract);
            p.push(kCodeAdd);
        } else if (acrossH && (c->alignmentH == 0 || c->alignmentH == 1)) {
            // The outer borders count as part of the child: slot 200, width 50, left border 10 and
            // right border 0 leave 140, so a centred child starts at 10 + 70 = 80 within the slot.
            c->pushValue(p, kSlotWidth);
            c->pushOuterExtent(p, true);
            p.push(kCodeSubtract);
            if (c->alignmentH == 0)
                p.push(kCodeHalve);
            p.push(kCodeAdd);
        }
        p.push(kCodeRound);
        c->install(kX, p);

        p.clear();
        c->pushValue(p, kSlotY);
        c->pushValue(p, kOuterBorderTop);
        p.push(kCodeAdd);
        const bool acrossV = place == kPlaceFull || place == kPlaceLeft || place == kPlaceRight;
        if (place == kPlaceBottom) {
            c->pushValue(p, kSlotHeight);
            c->pushOuterExtent(p, false);
            p.push(kCodeRound);
            p.push(kCodeSubtract);
            p.push(kCodeAdd);
        } else if (acrossV && (c->alignmentV == 0 || c->alignmentV == 1)) {
            c->pushValue(p, kSlotHeight);
            c->pushOuterExtent(p, false);
            p.push(kCodeSubtract);
            if (c->alignmentV == 0)
                p.push(kCodeHalve);
            p.push(kCodeAdd);
        }
        p.push(kCodeRound);
        c->install(kY, p);
    }
}

// ---------------------------------------------------------------------------------------
// Overlay, window-overlay, match and scroller children

void CViewArea::placeOverlayChildren()
{
    CLayoutProgram p;
    // The installed program is a single reference to the source value, so the child follows later
    // changes of it without a rebuild.
    auto set = [&](CViewArea* c, int32_t index, const CViewArea* from, int32_t fromIndex) {
        p.clear();
        from->pushValue(p, fromIndex);
        c->install(index, p);
    };
    for (CViewArea* c : children) {
        if (!c->isVisible)
            continue;
        const int32_t place = c->placement;
        if (place == kPlaceOverlay) {
            c->install(kSlotX, freeX);
            c->install(kSlotY, freeY);
            c->install(kSlotWidth, freeWidth);
            c->install(kGroupWidth, freeWidth);
            c->install(kSlotHeight, freeHeight);
            c->install(kGroupHeight, freeHeight);
        } else if (place == kPlaceWindowOverlay || place == kPlaceMatch) {
            set(c, kSlotX, root, kX);
            set(c, kSlotY, root, kY);
            set(c, kSlotWidth, root, kWidth);
            set(c, kGroupWidth, root, kWidth);
            set(c, kSlotHeight, root, kHeight);
            set(c, kGroupHeight, root, kHeight);
        } else if (place >= kPlaceScrollerH && place <= kPlaceScrollerP && isScrollable) {
            set(c, kSlotX, this, kX);
            set(c, kSlotY, this, kY);
            // Taken from this area's own rectangle, not the free one, so the bars stay put while
            // the content moves. Each bar's slot stops short of the corner where the other one
            // lies.
            p.clear();
            pushValue(p, kWidth);
            if (place == kPlaceScrollerH) {
                pushValue(p, kScrollerWidth);
                p.push(kCodeSubtract);
            }
            c->install(kSlotWidth, p);
            c->install(kGroupWidth, p);
            p.clear();
            pushValue(p, kHeight);
            if (place == kPlaceScrollerV) {
                pushValue(p, kScrollerHeight);
                p.push(kCodeSubtract);
            }
            c->install(kSlotHeight, p);
            c->install(kGroupHeight, p);
        } else {
            // Docked and inline children have their places by now; scroller modes in an area that
            // does not scroll get none here.
            continue;
        }

        if (place == kPlaceOverlay || place == kPlaceWindowOverlay) {
            p.clear();
            c->pushValue(p, kSlotX);
            c->pushValue(p, kOuterBorderLeft);
            p.push(kCodeAdd);
            c->install(kX, p);
            p.clear();
            c->pushValue(p, kSlotY);
            c->pushValue(p, kOuterBorderTop);
            p.push(kCodeAdd);
            c->install(kY, p);
        } else if (place == kPlaceMatch) {
            // A target in another window's tree has no values in this table.
            const CViewArea* target = c->matchTarget;
            // The child keeps the root's rectangle as its slot but receives no position or size
            // from this step.
            if (target == nullptr || target->valueTable != valueTable || target->valueCount == 0)
                continue;
            set(c, kX, target, kX);
            set(c, kY, target, kY);
            set(c, kWidth, target, kWidth);
            set(c, kHeight, target, kHeight);
        } else {
            // Only the scroller modes get here. In an area of 200 by 100 at the origin with parts
            // 10 thick, kPlaceScrollerH lies at 0, 90, kPlaceScrollerV at 190, 0 and
            // kPlaceScrollerP in the corner at 190, 90.
            p.clear();
            c->pushValue(p, kSlotX);
            if (place != kPlaceScrollerH) {
                c->pushValue(p, kSlotWidth);
                p.push(kCodeAdd);
                c->pushValue(p, kWidth);
                p.push(kCodeSubtract);
            }
            c->install(kX, p);
            p.clear();
            c->pushValue(p, kSlotY);
            if (place != kPlaceScrollerV) {
                c->pushValue(p, kSlotHeight);
                p.push(kCodeAdd);
                c->pushValue(p, kHeight);
                p.push(kCodeSubtract);
            }
            c->install(kY, p);
        }
    }
}

} // namespace brv
