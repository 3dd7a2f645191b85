#define BRV_SOURCE_FILE "Sources/UI/Views/CViewArea.cpp"
// The total and clip rectangles of an area and the walks that cut the clip rectangle by
// its ancestors.

#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#include "UI/Views/CViewAreaUpdateHandler.h"

namespace brv {
namespace {

// Rectangles equal within this are the same rectangle.
constexpr double kSameRect = 2.220446049250313e-16;

bool sameRect(const CRealRect& a, const CRealRect& b)
{
    return std::fabs(a.x - b.x) <= kSameRect && std::fabs(a.y - b.y) <= kSameRect &&
           std::fabs(a.width - b.width) <= kSameRect && std::fabs(a.height - b.height) <= kSameRect;
}

/// Clamps a's edges into r (r not empty).
void cut(CRealRect& a, const CRealRect& r)
{
    const double right = r.x + r.width;
    const double bottom = r.y + r.height;
    const double x = std::min(right, std::max(r.x, a.x));
    const double y = std::min(bottom, std::max(r.y, a.y));
    const double x1 = std::min(right, std::max(r.x, a.x + a.width));
    const double y1 = std::min(bottom, std::max(r.y, a.y + a.height));
    a = CRealRect{x, y, x1 - x, y1 - y};
}

/// Cuts a by r; an empty r leaves nothing of a.
void cutOrZero(CRealRect& a, const CRealRect& r)
{
    if (r.isEmpty())
        a = CRealRect();
    else
        cut(a, r);
}

} // namespace

CErrorChain* CViewArea::bringUpToDate(bool& retry)
{
    if (!isRectDirty)
        return nullptr;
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
        if (CErrorChain* error = p->bringUpToDate(retry))
            return BRV_PASS(error, CString::emptyString);
        if (!p->isVisible) {
            if (levels < 1)
                a = CRealRect();
            return nullptr;
        }
        if (levels < 1)
            p->clipByParent(*c, a);
        c = p;
        --levels;
    }
}

CErrorChain* CViewArea::clipToScrollAncestors(CRealRect& a, bool& retry)
{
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
        if (CErrorChain* error = p->bringUpToDate(retry))
            return BRV_PASS(error, CString::emptyString);
        if (!p->isVisible)
            return nullptr;
        if (p->isScrollable)
            p->clipByParent(*c, a);
        c = p;
    }
}

CErrorChain* CViewArea::updateRects()
{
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
            content = CRealRect{box.x - (value(kOffsetX) * box.width) / ratioX,
                                box.y - (value(kOffsetY) * box.height) / ratioY, box.width / ratioX,
                                box.height / ratioY};
        }
        clip = box;
        total = content;
        for (CRealRect* r : {&clip, &total}) {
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
    if (sameRect(clip, clipRect) && sameRect(total, totalRect) && !isForcedNotice) {
        isRectDirty = false;
        return nullptr;
    }
    clipRect = clip;
    totalRect = total;
    isForcedNotice = false;
    if (updateHandler != nullptr)
        if (CErrorChain* error = updateHandler->handleViewAreaUpdate(total, clip))
            return BRV_PASS(error, CString::emptyString);
    valueTable->queue(CLayoutValueTable::kUpdated, this);
    isRectDirty = false;
    return nullptr;
}

} // namespace brv
