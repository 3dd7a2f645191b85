// The control surface's point editing: adding points, switching filters, the filter-type
// popup and the freeform drawing mode.

#include "UI/Surface/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/FilterDesign/CSplineResampler.h"
#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

constexpr double kEndMargin = 0.001;        // an added point keeps this far inside the ends
constexpr double kFreeformDensity = 0.5;

double clamped(double v)
{
    // clampValue changes its argument and returns the value before, so the result is ignored and
    // the changed copy is returned.
    CControlSurfaceBase::clampValue(v, 0.0, 1.0);
    return v;
}

/// The distance of b from the line through a and c; from a itself when a and c coincide.
double distanceFromLine(const CElementValue& a, const CElementValue& b, const CElementValue& c)
{
    const double dx = c.v[0] - a.v[0];
    const double dy = c.v[1] - a.v[1];
    const double length2 = dx * dx + dy * dy;
    // Coinciding ends give no line direction, and the formula below would divide by zero.
    if (length2 <= CControlSurfaceBase::kTiny)
        return std::hypot(b.v[0] - a.v[0], b.v[1] - a.v[1]);
    // The cross product divided by the length of a to c, written as division by the squared length
    // times the length. For a (0, 0), c (0.5, 0) and b (0.2, 0.2) it is 0.1 / 0.25 * 0.5 = 0.2,
    // the height of b above the line.
    return std::fabs(dx * (a.v[1] - b.v[1]) - dy * (a.v[0] - b.v[0])) / length2 * std::sqrt(length2);
}

} // namespace

int32_t CControlSurfaceBase::autoFilterType(int32_t layer, double u)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return 0;
    CUIParam* param = isSimpleXyParamMode ? record->params[Slot::kXY] : record->params[Slot::kX];
    if (param == nullptr)
        return 0;
    // The auto types' bounds are compared with the number as displayed, so the normalised u is
    // converted first.
    return autoTypeFor(param->getDisplayedNumber(u, 0));
}

CErrorChain* CControlSurfaceBase::addPoint(int32_t layer, double x, double y, bool programmatic, int32_t group)
{
    // Read before clearSelection below. Every early return leaves lastAddedPoint at this value;
    // only an add that runs to the end sets it to the new reference.
    lastAddedPoint = selectedPoint;
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return nullptr;
    CUIParam* countParam = record->params[Slot::kCount];
    if (countParam == nullptr && !isSimpleXyParamMode)
        return nullptr;
    // From here on hover and selection are gone even if the position is turned down further below.
    resetHover();
    clearSelection(true);
    // In whole-layer mode the layer is written as a whole, so its single pending points are
    // dropped and the flush happens before the new point goes in.
    if (isSimpleXyParamMode && isWholeLayerMode) {
        wholeLayerSet.insert(layer);
        forgetDirtyLayer(layer);
        if (CErrorChain* error = flushPointChanges())
            return BRV_PASS(error, fullName);
    }
    // View pixels become fractions of the plot, with y turned over because pixels count downwards.
    // With plotLeft 10 and plotWidth 200, x = 60 gives 0.25; with plotTop 0 and plotHeight 100, y
    // = 25 gives 0.75.
    const double nx = (x - plotLeft) / plotWidth;
    const double ny = 1.0 - (y - plotTop) / plotHeight;

    int32_t k = 0;
    // A programmatic add takes the other branch even in simple-xy mode, and there it needs a count
    // ui-param.
    if (isSimpleXyParamMode && !programmatic) {
        const double first = record->pointAt(0).x;
        const double last = record->pointAt(std::max(record->pointCount - 1, 0)).x;
        // Keeps the first and last points the ends of the curve. With ends at 0 and 1, a click at
        // 0.0005 adds nothing and one at 0.5 is accepted.
        if (nx < first + kEndMargin || nx > last - kEndMargin)
            return nullptr;
        int32_t maximum = 0;
        if (CErrorChain* error = getPointCount(layer, k, maximum, group))
            return BRV_PASS(error, fullName);
        const double px = clamped(mapAxisValue(0, layer, nx, true));
        const double py = clamped(mapAxisValue(1, layer, ny, true));
        changeGroup.add(record->params[Slot::kXY]);
        if (CErrorChain* error = sortSimpleXyPoints(layer, true, group, true, px, py))
            return BRV_PASS(error, fullName);
    } else {
        if (countParam == nullptr)
            return nullptr;
        // The count before the add is the index of the new element: with three points k is 3, and
        // the count then becomes 4.
        k = roundToInt32(countParam->getValue(0, group).v[0], 0);
        std::vector<std::pair<Slot, CUIParam*>> gathered;
        // kCount stands last on purpose of order: the new element has its values before the raised
        // count takes it in.
        for (Slot slot : {Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode, Slot::kPrevFilterMode,
                          Slot::kCount})
            if (CUIParam* param = record->params[slot])
                gathered.emplace_back(slot, param);
        for (const auto& [slot, param] : gathered) {
            // Programmatic writes stay out of the change group, and the commit further down is
            // skipped for them too.
            if (!programmatic)
                changeGroup.add(param);
            CElementValue value;
            if (slot == Slot::kCount) {
                value = param->getValue(0, group);
                value.v[0] += 1.0;
                param->setValue(0, value, group);
            } else if (slot == Slot::kX || slot == Slot::kY) {
                // The mapping can lead outside 0 to 1 when the ui-param's displayed range differs
                // from the axis range, so the result is clamped before it is written.
                value.v[0] = clamped(mapAxisValue(slot == Slot::kX ? 0 : 1, layer, slot == Slot::kX ? nx : ny, true));
                param->setNormalizedValue(k, value, group);
            } else if (slot == Slot::kFilterMode && record->params[Slot::kX] != nullptr) {
                // A sweepFilterMode of -1 means the sweep sets no type; the type then follows from
                // the x position, as it does for a point added by hand.
                value.v[0] = programmatic && sweep.sweepFilterMode != -1
                                 ? sweep.sweepFilterMode
                                 : autoFilterType(layer, mapAxisValue(0, layer, nx, true));
                param->setValue(k, value, group);
            } else if (slot == Slot::kBW && programmatic) {
                value.v[0] = sweep.sweepBandwidth;
                param->setValue(k, value, group);
            } else {
                value.v[0] = param->getNormalizedValue(k, group).v[0];
                param->setNormalizedValue(k, value, group);
            }
        }
        if (!programmatic) {
            changeGroup.commit(CString("Control point add"));
            // Only for points added by hand: a programmatic point has just received the sweep's
            // bandwidth, which a reset would overwrite.
            if (CUIParam* bw = record->params[Slot::kBW])
                bw->resetValues(k, false, true, bw->currentGroup, -1);
        }
        if (CUIParam* dyn = record->params[Slot::kDyn])
            dyn->resetValues(k, false, true, dyn->currentGroup, -1);
    }

    refreshLayer(layer);
    if (!isSimpleXyParamMode)
        publishSelectedPoint(CControlSurfacePointRef{layer, k});
    if (CErrorChain* error = updateShownPoints())
        return BRV_PASS(error, fullName);
    lastAddedPoint = CControlSurfacePointRef{layer, k};
    return nullptr;
}

// Turning off stores the type in the previous-mode ui-param and writes 0 to the mode; turning on
// reads it back. A point with mode 3 goes to mode 0 with 3 remembered, and the next call restores
// 3. Layers that lack either ui-param are left alone.
void CControlSurfaceBase::changeFilterType(const CControlSurfacePointRef& ref, bool switchOnOnly, bool commit)
{
    CControlSurfaceLayerRecord* record = layerAt(ref.layer);
    if (record == nullptr)
        return;
    CUIParam* mode = record->params[Slot::kFilterMode];
    CUIParam* previous = record->params[Slot::kPrevFilterMode];
    if (mode == nullptr || previous == nullptr)
        return;
    const int32_t i = ref.point;
    const CElementValue modeValue = mode->getValue(i, -1);
    const CElementValue previousValue = previous->getValue(i, -1);
    const int32_t f = roundToInt32(modeValue.v[0], 0);
    const int32_t p = roundToInt32(previousValue.v[0], 0);
    changeGroup.add(mode);
    if (f != 0) {
        // Returns before any value is written, so a filter that is on keeps both its type and the
        // remembered one.
        if (switchOnOnly)
            return;
        changeGroup.add(previous);
        CElementValue remembered;
        remembered.v[0] = modeValue.v[0];
        previous->setValue(i, remembered, -1);
        mode->setValue(i, CElementValue{}, -1);
    } else {
        CElementValue on;
        // With nothing remembered (p is 0) the type comes from the point's x, mapped from plot
        // position to ui-param value. If no auto type matches, that is 0 too and the filter stays
        // off.
        on.v[0] = p != 0 ? previousValue.v[0]
                         : autoFilterType(ref.layer, mapAxisValue(0, ref.layer, record->pointAt(i).x, true));
        mode->setValue(i, on, -1);
        // The method returns nothing, so an error can only be logged and freed here, and the
        // commit below still runs.
        if (CErrorChain* error = updateCurrentGraphPoint(true))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
    }
    // Without commit the writes stay in the change group, and ending the undo step is up to the
    // caller.
    if (commit)
        changeGroup.commit(CString("Filter type change"));
}

CErrorChain* CControlSurfaceBase::openPointPopup(double x, double y)
{
    if (isSliderMode || isSimpleXyParamMode)
        return nullptr;
    const int32_t found = findPointAt(x, y, true, false);
    if (found < 0)
        return nullptr;
    const int32_t layer = shownPoints[static_cast<size_t>(found)].layer;
    CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(layer)];
    if (record.filterModeValueList.isEmpty())
        return nullptr;
    // The old selection goes first, so that the popup acts on what the click selects and not on
    // points chosen earlier.
    clearSelection(true);
    if (CErrorChain* error = selectAt(x, y, false, true))
        return BRV_PASS(error, fullName);
    popupOpened = true;
    // An answer that comes with nothing selected adds a point here, on this layer.
    popupAddPositionX = x;
    popupAddPositionY = y;
    popupAddLayer = layer;

    CAttrMap attributes;
    attributes.findOrInsertValue("popup-tag").setText(getAttrString(CString("popup-list-tag")));
    attributes.findOrInsertValue("is-manual-coords").setInt(1);
    attributes.findOrInsertValue("is-popup-toggle-always-create").setInt(1);
    const CRealRect total = totalRect();
    // Adds the view's origin and takes out the interface scale: x = 100 in a view starting at 50
    // with a scale of 1.5 gives 100.
    attributes.findOrInsertValue("shift-x").setReal((x + total.x) / g_uiScale);
    attributes.findOrInsertValue("shift-y").setReal((y + total.y) / g_uiScale);
    attributes.findOrInsertValue("popup-inner-border").setText(CString("LR6"));
    attributes.findOrInsertValue("popup-text-source").setText(record.filterModeValueList);
    if (selection.size() == 1) {
        const CControlSurfacePointRef& selected = selection[0];
        CControlSurfaceLayerRecord* owner = layerAt(selected.layer);
        CUIParam* mode = owner != nullptr ? owner->params[Slot::kFilterMode] : nullptr;
        auto* list = owner != nullptr ? dynamic_cast<CValueList*>(findObject(owner->filterModeValueList)) : nullptr;
        // The list has leadingCount items ahead of the one for mode 0, so mode 2 with one such
        // item marks item 3. If the mode ui-param is missing or the name finds no CValueList, no
        // item is marked.
        if (mode != nullptr && list != nullptr)
            attributes.findOrInsertValue("selected-item")
                .setInt(roundToInt32(mode->getValue(selected.point, -1).v[0], 0) + list->leadingCount);
    }
    if (CErrorChain* error = runEvent(CString("popup-toggle"), attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceBase::setFreeformDrawing(int32_t layer, bool on)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    // Asking for the state the layer already has changes nothing and leaves no undo step.
    if (record == nullptr || record->isFreeformDrawing == on)
        return nullptr;
    record->isFreeformDrawing = on;
    invalidate();
    clearSelection(true);
    needsUpdate = true;
    invalidate();
    CUIParam* xy = record->params[Slot::kXY];
    CUIParam* toggle = record->params[Slot::kFreeformDrawing];
    changeGroup.add(xy);
    changeGroup.add(toggle);
    if (toggle != nullptr) {
        CElementValue state;
        state.v[0] = on ? 1.0 : 0.0;
        toggle->setValue(0, state, -1);
    }
    int32_t n = 0;
    int32_t maximum = 0;
    if (CErrorChain* error = getPointCount(layer, n, maximum, -1))
        return BRV_PASS(error, fullName);
    if (xy != nullptr) {
        std::vector<CElementValue> points;
        // The points are copied out before anything is written, because both branches compute the
        // new curve from the old one and then write over it.
        for (int32_t k = 0; k < n; ++k)
            points.push_back(xy->getNormalizedValue(k, -1));
        if (on) {
            // Fewer than two samples cannot span the curve from 0 to 1.
            const int32_t count = std::max(record->freeformPointCount, 2);
            std::vector<double> xs;
            std::vector<double> ys;
            for (const CElementValue& point : points) {
                xs.push_back(point.v[0]);
                ys.push_back(point.v[1]);
            }
            CSplineResampler resampler;
            if (!resampler.setup(count, kFreeformDensity, false))
                return BRV_ERROR(fullName, "Out of memory while resampling the curve.");
            std::vector<double> samples(static_cast<size_t>(count), 0.0);
            resampler.resample(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), samples.data(), count, 0.0, 1);
            std::vector<CElementValue> written(static_cast<size_t>(count));
            for (int32_t k = 0; k < count; ++k) {
                // Spreads the samples evenly with both ends included: a count of 5 gives 0, 0.25,
                // 0.5, 0.75 and 1. The minimum of 2 above also keeps the divisor from being zero.
                written[static_cast<size_t>(k)].v[0] = static_cast<double>(k) / (count - 1);
                written[static_cast<size_t>(k)].v[1] = samples[static_cast<size_t>(k)];
            }
            xy->setNormalizedValues(0, count, written.data(), true, -1);
        } else {
            size_t j = 0;
            // Tests the middle of three neighbours. A point closer to the line than the threshold
            // is erased and j stays, so the same start is tried against the next pair; otherwise j
            // moves on. With threshold 0.02, the points (0, 0), (0.5, 0.01), (1, 0) lose the
            // middle one. The first and last points are never erased, and adding 2 to j instead of
            // subtracting from the unsigned size keeps short lists from wrapping round.
            while (j + 2 < points.size()) {
                if (record->freeformDistanceThreshold > distanceFromLine(points[j], points[j + 1], points[j + 2]))
                    points.erase(points.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                else
                    ++j;
            }
            xy->setNormalizedValues(0, static_cast<int32_t>(points.size()), points.data(), true, -1);
        }
    }
    // Closes the step after both the toggle and the curve are written, so one undo takes back the
    // two together.
    changeGroup.commit(CString("Freeform drawing mode toggle"));
    return nullptr;
}

} // namespace brv
