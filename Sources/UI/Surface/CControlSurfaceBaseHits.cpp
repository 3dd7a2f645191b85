// The control surface's geometry: points, segments and bands under a view position, the
// rubber band's test and the hover state.

#include "UI/Surface/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>

namespace brv {
namespace {

// Larger than kSegmentReach, so a segment left at this distance can't be chosen. It is also where
// the search for the nearest point starts.
constexpr double kFar = 1e10;
constexpr double kSegmentReach = 6.0;       // pixels from the line that still grab it
constexpr double kSegmentEndClearance = 12.0;   // near an end the point wins
constexpr double kZoomMargin = 7.0;
// Below this width or height a selection area gets no zoom margin.
constexpr double kMinExtent = 1e-5;

// The right and bottom edges are outside, so two rectangles that share an edge don't both claim a
// position on it, and an empty rectangle holds no position.
bool hits(const CRealRect& rect, double x, double y)
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

} // namespace

bool CControlSurfaceBase::isLayerEligible(int32_t layer) const
{
    const CControlSurfaceLayerRecord* record = layerAt(layer);
    return record != nullptr && record->isEditable && !record->isInactive && !record->isPointsHidden;
}

// Returns an index into shownPoints, not a point number, or -1. With xOnly the hit rectangles are
// ignored and the nearest x wins however far away it is. Going from last to first with a strict
// comparison gives equal distances to the higher index.
int32_t CControlSurfaceBase::findPointAt(double x, double y, bool eligibleOnly, bool xOnly)
{
    int32_t found = -1;
    double best = kFar;
    for (int32_t i = static_cast<int32_t>(shownPoints.size()) - 1; i >= 0; --i) {
        const CControlSurfaceShownPoint& shown = shownPoints[static_cast<size_t>(i)];
        if (eligibleOnly && !isLayerEligible(shown.layer))
            continue;
        double distance = 0.0;
        if (xOnly) {
            distance = std::fabs(shown.x - x);
        } else {
            if (!hits(shown.hitRect, x, y))
                continue;
            distance = std::hypot(shown.x - x, shown.y - y);
        }
        if (distance < best) {
            best = distance;
            found = i;
        }
    }
    return found;
}

// Tests each hit rectangle that holds the position instead of the nearest point, so a selected
// point still counts where an unselected one overlaps it.
bool CControlSurfaceBase::isSelectedPointAt(double x, double y)
{
    for (const CControlSurfaceShownPoint& shown : shownPoints) {
        if (!hits(shown.hitRect, x, y))
            continue;
        const CControlSurfacePointRef ref{shown.layer, shown.point};
        if (std::find(selection.begin(), selection.end(), ref) != selection.end())
            return true;
    }
    return false;
}

int32_t CControlSurfaceBase::findSegmentAt(double x, double y, bool eligibleOnly)
{
    // Segment ends carry the offset of totalRect while x and y are view positions, so the offset
    // is added before measuring.
    const CRealRect total = totalRect();
    const double a = x + total.x;
    const double b = y + total.y;
    int32_t found = -1;
    double best = kSegmentReach;
    for (size_t i = 0; i < segments.size(); ++i) {
        const CControlSurfaceSegment& segment = segments[i];
        if (eligibleOnly && !isLayerEligible(segment.startLayer))
            continue;
        const CPointD& s = segment.ends[0];
        const CPointD& e = segment.ends[1];
        const double d0 = std::hypot(a - s.x, b - s.y);
        const double d1 = std::hypot(a - e.x, b - e.y);
        double distance = kFar;
        // With ends (0,0) and (100,0), position (50,4) is 4 pixels away and is taken. Position
        // (10,4) lies about 10.8 from the start, under the clearance, so the segment keeps kFar.
        if (d0 >= kSegmentEndClearance && d1 >= kSegmentEndClearance) {
            const double dx = e.x - s.x;
            const double dy = e.y - s.y;
            const double length2 = dx * dx + dy * dy;
            const double t = (a - s.x) * dx + (b - s.y) * dy;
            // Beyond an end the distance is at least kSegmentEndClearance here, which is more than
            // the reach, so such a position can't grab the segment.
            if (t <= 0.0)
                distance = d0;
            else if (t >= length2)
                distance = d1;
            else if (std::fabs(length2) <= kTiny)
                distance = kFar;
            else
                distance = std::fabs((a - s.x) * dy - (b - s.y) * dx) / std::sqrt(length2);
        }
        if (distance < best) {
            best = distance;
            found = static_cast<int32_t>(i);
        }
    }
    return found;
}

// Returns how far along the segment the projection lies, in view coordinates. For (0,0) to (100,0)
// and position (25,10) it sets (25,0) and returns 0.25. When the position falls beyond an end,
// projection keeps its incoming value and the ratio is measured from that, so it must be set
// beforehand.
double CControlSurfaceBase::projectOnSegment(double x, double y, const CControlSurfaceSegment& segment,
                                             CPointD& projection)
{
    const CRealRect total = totalRect();
    const double sx = segment.ends[0].x - total.x;
    const double sy = segment.ends[0].y - total.y;
    const double dx = segment.ends[1].x - total.x - sx;
    const double dy = segment.ends[1].y - total.y - sy;
    const double length2 = dx * dx + dy * dy;
    const double t = (x - sx) * dx + (y - sy) * dy;
    if (t > 0.0 && t < length2 && length2 > kTiny) {
        projection.x = sx + t / length2 * dx;
        projection.y = sy + t / length2 * dy;
    }
    const double length = std::sqrt(length2);
    if (length < 0.001)
        return 0.0;
    return std::hypot(projection.x - sx, projection.y - sy) / length;
}

int32_t CControlSurfaceBase::findLayerByName(const CString& name) const
{
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i]->name == name)
            return static_cast<int32_t>(i);
    return -1;
}

CControlSurfacePoint* CControlSurfaceBase::getPointRecord(const CControlSurfacePointRef& ref)
{
    if (!isValidRef(ref))
        return nullptr;
    return &layers[static_cast<size_t>(ref.layer)]->pointAt(ref.point);
}

bool CControlSurfaceBase::isInZoomRect(double x, double y) const
{
    CRealRect rect = selectionAreaRect;
    // A 20 by 10 area accepts positions in 34 by 24, since the margin is added on both sides. The
    // work is done on a copy, so selectionAreaRect keeps its size.
    if (rect.width >= kMinExtent && rect.height >= kMinExtent) {
        rect.x -= kZoomMargin;
        rect.y -= kZoomMargin;
        rect.width += 2.0 * kZoomMargin;
        rect.height += 2.0 * kZoomMargin;
    }
    return hits(rect, x, y);
}

void CControlSurfaceBase::updateHover(double x, double y)
{
    hoverSegment = -1;
    const int32_t found = findPointAt(x, y, true, false);
    hoverList.clear();
    if (found >= 0) {
        const CControlSurfaceShownPoint& shown = shownPoints[static_cast<size_t>(found)];
        hoverPoint = CControlSurfacePointRef{shown.layer, shown.point};
        hoverList.push_back(hoverPoint);
    } else {
        hoverPoint = CControlSurfacePointRef();
    }
    needsUpdate = true;
    invalidate();
    // A point takes precedence: a segment is looked for when no eligible point was hit, and
    // hoverSegment stays -1 otherwise.
    if (hoverList.empty())
        hoverSegment = findSegmentAt(x, y, true);
    hoverBand = CControlSurfacePointRef();
    // The band is found independently of point and segment, and the first rectangle that holds the
    // position wins.
    for (int32_t k = 0; k < bandCount; ++k) {
        if (hits(bandRects[k], x, y)) {
            hoverBand = bandPoints[k];
            break;
        }
    }
}

} // namespace brv
