// The control surface's selection by click and by stepping, the slider reset, and the
// level-difference read-out.

#include "UI/Surface/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/RoundToInt32.h"
#include "UI/Params/CUIParam.h"
#include "UI/Surface/CSpectrumContainer.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Stands in when a curve has no value at a column. If only one of two curves reaches it, at -30
// dB, the difference reads 370; if neither does, it reads 0.
constexpr double kNoLevel = -400.0;     // dB of a column a curve does not reach
constexpr int32_t kOrderScale = 1000;   // image x to ordering key; ties raise the key by one

/// The level of curve at column: its point's row read on the curve's dB scale.
double levelAt(const CSpectrumContainer::Curve& curve, int32_t column)
{
    // Guards the array access below, so a caller may pass a column that lies off the curve on
    // either side.
    if (column < 0 || column >= curve.count || curve.points == nullptr)
        return kNoLevel;
    const double span = curve.bottom - curve.top;
    // A curve whose two rows coincide has no scale: it reads its lowest level.
    if (std::fabs(span) <= CControlSurfaceBase::kTiny)
        return curve.low;
    // Rows grow downward, so the height above the bottom row is taken as a share of the span. With
    // top 0, bottom 200, low -100 and high 0, row 50 gives -100 + 150 / 200 * 100 = -25 dB.
    return curve.low + (curve.bottom - curve.points[column].y) / span * (curve.high - curve.low);
}

} // namespace

// A point under the position wins over a segment, which is looked for only when no point is hit. A
// hit on neither leaves the selection as it is.
CErrorChain* CControlSurfaceBase::selectAt(double x, double y, bool toggle, bool eligibleOnly)
{
    needsUpdate = true;
    invalidate();
    if (shownPoints.empty())
        return nullptr;
    const int32_t found = findPointAt(x, y, eligibleOnly, false);
    if (found >= 0) {
        const CControlSurfaceShownPoint& shown = shownPoints[static_cast<size_t>(found)];
        // Copied out of the shown record, so the calls below do not depend on an entry of
        // shownPoints staying in place.
        const CControlSurfacePointRef ref{shown.layer, shown.point};
        const bool isSelected = std::find(selection.begin(), selection.end(), ref) != selection.end();
        // Only a toggling click on a selected point deselects it. A plain click on a selected
        // point takes the other branch and keeps the rest of the selection.
        if (toggle && isSelected) {
            if (ref == currentPoint)
                publishSelectedPoint(selectedPoint);
            // Both lists must drop the point together, or one would still hold a point the other
            // has given up.
            selection.erase(std::remove(selection.begin(), selection.end(), ref), selection.end());
            selection2.erase(std::remove(selection2.begin(), selection2.end(), ref), selection2.end());
        } else {
            publishSelectedPoint(ref);
            addToSelection(ref, true);
        }
        refreshPointSnapshots();
        return nullptr;
    }
    grabbedSegment = findSegmentAt(x, y, eligibleOnly);
    if (grabbedSegment >= 0) {
        const CControlSurfaceSegment& segment = segments[static_cast<size_t>(grabbedSegment)];
        // Locks x at the drag's present position, so a grabbed line is set up to move in y alone.
        // Both its end points join the selection to move with it.
        dragInfo.lockX = true;
        dragInfo.lockValueX = dragInfo.posX;
        const CControlSurfacePointRef start{segment.startLayer, segment.startPoint};
        const CControlSurfacePointRef end{segment.endLayer, segment.endPoint};
        addToSelection(start, false);
        addToSelection(end, false);
        grabbedSegmentEnds = {start, end};
    }
    refreshPointSnapshots();
    return nullptr;
}

// Steps through the shown points from left to right, wrapping at both ends, and leaves the reached
// point as the sole selection. Without a current point it starts at point 0 of the active layer.
CErrorChain* CControlSurfaceBase::selectNextPoint(int32_t direction)
{
    if (layers.empty())
        return nullptr;
    CControlSurfacePointRef next;
    if (currentPoint.layer == -1 || currentPoint.point == -1) {
        next = CControlSurfacePointRef{activeLayer, 0};
    } else {
        std::map<int64_t, CControlSurfacePointRef> ordered;
        for (const CControlSurfaceShownPoint& shown : shownPoints) {
            // The scale leaves room between neighbouring pixels for points that share one. Two
            // points at image x 120 get the keys 120000 and 120001, in their order in shownPoints,
            // and both stay below 121000. The map then yields them sorted.
            int64_t key = static_cast<int64_t>(shown.imageX) * kOrderScale;
            while (ordered.count(key) != 0)
                ++key;
            ordered[key] = CControlSurfacePointRef{shown.layer, shown.point};
        }
        std::vector<CControlSurfacePointRef> list;
        for (const auto& entry : ordered)
            list.push_back(entry.second);
        // Kept when no point is shown, so the current point is selected again.
        next = currentPoint;
        if (!list.empty()) {
            // A current point that is not shown leaves e at -1. Stepping by 1 then reaches entry
            // 0, and stepping by -1 gives -2, which wraps to the last entry.
            int32_t e = -1;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] == currentPoint)
                    e = static_cast<int32_t>(i);
            e += direction;
            if (e < 0)
                e = static_cast<int32_t>(list.size()) - 1;
            else if (e >= static_cast<int32_t>(list.size()))
                e = 0;
            next = list[static_cast<size_t>(e)];
            // A shown entry can name a point its layer no longer has. The point index then falls
            // back to 0 going forward, or to the active layer's last index going back.
            if (!isValidRef(next)) {
                const CControlSurfaceLayerRecord* active = layerAt(activeLayer);
                next.point = direction < 0 ? (active != nullptr ? active->pointCount - 1 : -1) : 0;
            }
        }
    }
    // Emptied only now, after next is settled, so that stepping replaces the selection instead of
    // extending it.
    selection.clear();
    selection2.clear();
    needsUpdate = true;
    invalidate();
    addToSelection(next, false);
    publishSelectedPoint(next);
    return nullptr;
}

void CControlSurfaceBase::resetPointAt(double x, double y, bool includeLinked)
{
    if (!isSliderMode)
        return;
    const int32_t found = findPointAt(x, y, true, false);
    if (found >= 0) {
        const CControlSurfaceShownPoint& shown = shownPoints[static_cast<size_t>(found)];
        const CControlSurfacePointRef ref{shown.layer, shown.point};
        if (isValidRef(ref)) {
            // The lambda holds ref by value and takes the record as an argument, so the same point
            // index can be reset in the linked layer too. Slots without a ui-param are skipped.
            auto reset = [ref](CControlSurfaceLayerRecord& record) {
                for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode,
                                  Slot::kPrevFilterMode})
                    if (CUIParam* param = record.params[slot])
                        param->resetValues(ref.point, true, false, param->currentGroup, -1);
            };
            CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(ref.layer)];
            reset(record);
            if (includeLinked) {
                CControlSurfaceLayerRecord* linked = layerAt(findLayerByName(record.linkedLayerName));
                // The linked layer may have fewer points, so the index is checked against its own
                // count first.
                if (linked != nullptr && ref.point < linked->pointCount)
                    reset(*linked);
            }
        }
    }
    // Runs after a miss as well, so no hover state from before the reset is kept.
    resetHover();
    hoverBand = CControlSurfacePointRef();
}

CErrorChain* CControlSurfaceBase::updateLevelDelta()
{
    CSpectrumContainer* container = spectrumContainer.find();
    if (container == nullptr)
        return nullptr;
    CPointD mouse;
    const bool inside = getLocalMousePosition(mouse, true);
    const CSpectrumContainer::Curve* first = container->usableCurve(CSpectrumContainer::kFirst);
    const CSpectrumContainer::Curve* second = container->usableCurve(CSpectrumContainer::kPreferredSecond);
    // The fallback curve is asked for only when the preferred one is not usable.
    if (second == nullptr)
        second = container->usableCurve(CSpectrumContainer::kFallbackSecond);
    // Stays 0 unless the mouse is inside, no pan is running and both curves are usable. The text
    // is then left as it was and only its opacity hides it.
    double opacity = 0.0;
    if (!isMouseOutside && inside && !isPanDragActive && first != nullptr && second != nullptr) {
        const int32_t column = roundToInt32(mouse.x, -1);
        const double delta = std::fabs(levelAt(*first, column) - levelAt(*second, column));
        if (CErrorChain* error = setAttrText(CString("curpos-db-delta"), CString::fromReal(delta, 1), true))
            return BRV_PASS(error, fullName);
        opacity = 1.0;
    }
    if (CErrorChain* error = setAttrReal(CString("curpos-db-delta-opacity"), opacity, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
