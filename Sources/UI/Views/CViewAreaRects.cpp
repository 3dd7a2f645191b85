// Computes the two rectangles a view is told about: total, the whole content with its
// scrolled-away parts, and clip, the part left after the ancestors have cut it. updateRects
// derives both from the layout values and walks up the tree, where bringUpToDate first recomputes
// an ancestor that is still marked. A changed result is stored, the visible descendants are marked
// again, and the view is told. isRectDirty links these steps: it stands for pending work and shows
// afterwards whether an ancestor was really recomputed.
#define BRV_SOURCE_FILE "Sources/UI/Views/CViewArea.cpp"
// The total and clip rectangles of an area and the walks that cut the clip rectangle by
// its ancestors.

#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#include "UI/Views/CViewAreaUpdateHandler.h"

namespace brv {
namespace {

/// Cuts a by r; an empty r leaves nothing of a.
void cutOrZero(CRealRect& a, const CRealRect& r)
{
    if (r.isEmpty())
        a = CRealRect();
    else
        a = CViewAreaUpdateHandler::clampInto(a, r);
}

} // namespace

CErrorChain* CViewArea::bringUpToDate(bool& retry)
{
    if (!isRectDirty)
        return nullptr;
    // This can run the ancestor's view code, which may change layout values, so a successful
    // recompute asks the caller's loop to read its own values again.
    if (CErrorChain* error = updateRects())
        return BRV_PASS(error, CString::emptyString);
    // A hidden area keeps its mark; going round again would not change it.
    if (!isRectDirty)
        retry = true;
    return nullptr;
}

void CViewArea::clipByParent(const CViewArea& child, CRealRect& a) const
{
    CRealRect t = totalRect;
    CRealRect k = clipRect;
    // Overlay children may cover the inner borders, other children stay within them: x 10 and
    // width 100 with borders of 5 become x 15 and width 90.
    if (child.placement != kPlaceOverlay) {
        const double left = value(kInnerBorderLeft);
        const double top = value(kInnerBorderTop);
        t.x += left;
        t.y += top;
        t.width = t.width - left - value(kInnerBorderRight);
        t.height = t.height - top - value(kInnerBorderBottom);
    }
    if (child.isScrollerPart && isScrollable) {
        // The scroll bars sit beside the content: the strip the clip rectangle leaves out.
        k.width += value(kScrollerWidth);
        k.height += value(kScrollerHeight);
    } else {
        if (a.isEmpty())
            return;
        cutOrZero(a, t);
    }
    if (!a.isEmpty())
        cutOrZero(a, k);
}

CErrorChain* CViewArea::clipToAncestors(CRealRect& a, int32_t levels, bool& retry)
{
    return walkAncestors(a, levels, false, retry);
}

CErrorChain* CViewArea::clipToScrollAncestors(CRealRect& a, bool& retry)
{
    return walkAncestors(a, 0, true, retry);
}

CErrorChain* CViewArea::walkAncestors(CRealRect& a, int32_t levels, bool scrollersOnly, bool& retry)
{
    // The caller has already dealt with this area's own cut. levels counts the ancestors still
    // passed uncut: unclipLevel 2 spares the parent in updateRects, arrives here as 1, spares the
    // grandparent and lets the next one cut.
    CViewArea* c = this;
    for (;;) {
        if (c->placement == kPlaceWindowOverlay) {
            if (!a.isEmpty())
                cutOrZero(a, root->clipRect);
            return nullptr;
        }
        CViewArea* p = c->parent;
        if (p == nullptr)
            return nullptr;
        // Must come before clipByParent, which reads the rectangles stored in p.
        if (CErrorChain* error = p->bringUpToDate(retry))
            return BRV_PASS(error, CString::emptyString);
        if (!p->isVisible) {
            // Below a hidden ancestor nothing shows, unless the walk only looks for
            // scrolling ancestors or the ancestor is within the unclipped levels.
            if (!scrollersOnly && levels < 1)
                a = CRealRect();
            return nullptr;
        }
        if (scrollersOnly ? p->isScrollable : levels < 1)
            p->clipByParent(*c, a);
        c = p;
        if (!scrollersOnly)
            --levels;
    }
}

void CViewArea::requeueDescendantRects()
{
    for (CViewArea* child : children) {
        // A hidden area's rectangles are empty whatever its ancestors do.
        if (!child->isVisible)
            continue;
        // The mark keeps a child from being listed twice. The descent goes on below a marked child
        // all the same, since its own children may be unmarked.
        if (!child->isRectDirty) {
            child->isRectDirty = true;
            valueTable->addToRectPass(child);
        }
        child->requeueDescendantRects();
    }
}

CErrorChain* CViewArea::updateRects()
{
    // This path leaves isRectDirty set; bringUpToDate relies on that to see that a hidden ancestor
    // gives no reason for another round.
    if (!isVisible) {
        totalRect = CRealRect();
        if (updateHandler != nullptr)
            if (CErrorChain* error = updateHandler->handleViewAreaUpdate(CRealRect(), CRealRect()))
                return BRV_PASS(error, CString::emptyString);
        return nullptr;
    }
    CRealRect clip;
    CRealRect total;
    bool retry = true;
    while (retry) {
        retry = false;
        CRealRect box{value(kX), value(kY), value(kWidth), value(kHeight)};
        CRealRect content = box;
        if (isScrollable) {
            box.width -= value(kScrollerWidth);
            box.height -= value(kScrollerHeight);
            const double ratioX = value(kRatioX);
            const double ratioY = value(kRatioY);
            // The offset is a share of the content size: a visible width of 100 with ratio 0.25
            // makes the content 400 wide, and offset 0.5 moves it left by 0.5 * 100 / 0.25 = 200.
            content = CRealRect{box.x - (value(kOffsetX) * box.width) / ratioX,
                                box.y - (value(kOffsetY) * box.height) / ratioY, box.width / ratioX,
                                box.height / ratioY};
        }
        clip = box;
        total = content;
        for (CRealRect* r : {&clip, &total}) {
            // An empty rectangle is not spread, or an area without size would gain one.
            if (r->isEmpty())
                continue;
            r->x -= spreadLeft;
            r->y -= spreadTop;
            r->width += static_cast<float>(spreadLeft + spreadRight);
            r->height += static_cast<float>(spreadTop + spreadBottom);
        }
        if (parent == nullptr)
            break;
        if (unclipLevel == -2 || placement == kPlaceWindowOverlay) {
            if (!clip.isEmpty())
                cutOrZero(clip, root->clipRect);
            break;
        }
        if (CErrorChain* error = parent->bringUpToDate(retry))
            return BRV_PASS(error, CString::emptyString);
        // At -1 only scrollable ancestors cut, the parent included.
        if (unclipLevel == -1) {
            if (parent->isVisible) {
                if (parent->isScrollable)
                    parent->clipByParent(*this, clip);
                if (CErrorChain* error = parent->clipToScrollAncestors(clip, retry))
                    return BRV_PASS(error, CString::emptyString);
            }
        } else if (parent->isVisible) {
            if (unclipLevel <= 0)
                parent->clipByParent(*this, clip);
            if (CErrorChain* error = parent->clipToAncestors(clip, unclipLevel - 1, retry))
                return BRV_PASS(error, CString::emptyString);
        } else if (unclipLevel <= 0) {
            clip = CRealRect();
        }
    }
    // The noticed sizes are floats widened to double, which is exact, so the plain comparison
    // reports no false change.
    const bool contentResized = isScrollable && (value(kCompactWidth) != noticedCompactWidth ||
                                                 value(kCompactHeight) != noticedCompactHeight);
    if (CViewAreaUpdateHandler::isSameRect(clip, clipRect) && CViewAreaUpdateHandler::isSameRect(total, totalRect) &&
        !isForcedNotice && !contentResized) {
        isRectDirty = false;
        return nullptr;
    }
    // Stored before the descendants are marked and the view is called, so both work from the new
    // rectangles. Clearing isForcedNotice ahead of the call keeps a request made during it.
    clipRect = clip;
    totalRect = total;
    isForcedNotice = false;
    if (isScrollable) {
        noticedCompactWidth = value(kCompactWidth);
        noticedCompactHeight = value(kCompactHeight);
    }
    // Descendants were cut by the old rectangles, also those whose own values stayed.
    requeueDescendantRects();
    if (updateHandler != nullptr)
        if (CErrorChain* error = updateHandler->handleViewAreaUpdate(total, clip))
            return BRV_PASS(error, CString::emptyString);
    valueTable->queue(CLayoutValueTable::kUpdated, this);
    isRectDirty = false;
    return nullptr;
}

} // namespace brv
