// The control surface's points: layers and their ui-param slots, the refill of the point
// records from the ui-params, the staged writes back, the simple-xy order, removal, the
// selection and the current point.

#include "UI/Surface/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Reads the first component of element 0, where a ui-param with a single number keeps it. The
// param must not be null.
int32_t roundedComponent(CUIParam* param, int32_t group)
{
    return roundToInt32(param->getValue(0, group).v[0], 0);
}

bool contains(const std::vector<CControlSurfacePointRef>& list, const CControlSurfacePointRef& ref)
{
    return std::find(list.begin(), list.end(), ref) != list.end();
}

void removeFrom(std::vector<CControlSurfacePointRef>& list, const CControlSurfacePointRef& ref)
{
    list.erase(std::remove(list.begin(), list.end(), ref), list.end());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Layers

CControlSurfaceLayerRecord* CControlSurfaceBase::layerAt(int32_t layer) const
{
    // Out-of-range layers, including the -1 of a missing one, come out as null, and the methods
    // here rely on that instead of checking indexes themselves. The record belongs to layers; it
    // is held through a unique_ptr, so its address survives growth of the vector.
    if (layer < 0 || static_cast<size_t>(layer) >= layers.size())
        return nullptr;
    return layers[static_cast<size_t>(layer)].get();
}

bool CControlSurfaceBase::isValidRef(const CControlSurfacePointRef& ref) const
{
    const CControlSurfaceLayerRecord* record = layerAt(ref.layer);
    return record != nullptr && record->hasPoint(ref.point);
}

bool CControlSurfaceBase::isElementSelected(CUIParam* uiParam, int32_t element)
{
    // An empty selection counts as everything selected. Otherwise the param is matched against the
    // kXY and kY slots of each layer, and the element number is taken as the point number.
    if (selection.empty())
        return true;
    for (size_t i = 0; i < layers.size(); ++i) {
        const CControlSurfaceLayerRecord& record = *layers[i];
        if (record.params[Slot::kXY] != uiParam && record.params[Slot::kY] != uiParam)
            continue;
        if (contains(selection, CControlSurfacePointRef{static_cast<int32_t>(i), element}))
            return true;
    }
    return false;
}

// The returned index is what the other methods take as layer. Names aren't checked for duplicates,
// and findLayerByName returns the first match.
int32_t CControlSurfaceBase::addLayer(const CString& name)
{
    layers.push_back(std::make_unique<CControlSurfaceLayerRecord>());
    layers.back()->name = name;
    return static_cast<int32_t>(layers.size()) - 1;
}

void CControlSurfaceBase::onLayerParamActivated(int32_t layer, CUIParam* /*uiParam*/)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return;
    // One param becoming active isn't enough: the layer is active again when none of the listed
    // slots holds an inactive param. If kX returns while kY is still inactive, the layer stays
    // inactive. Empty slots don't count against it.
    record->isInactive = false;
    for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode, Slot::kPrevFilterMode}) {
        CUIParam* param = record->params[slot];
        if (param != nullptr && !param->isActive()) {
            record->isInactive = true;
            break;
        }
    }
    queueLayout();
}

void CControlSurfaceBase::onLayerParamDeactivated(int32_t layer, CUIParam* /*uiParam*/)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return;
    // One inactive param is enough to switch the layer off, so no scan of the other slots is
    // needed.
    record->isInactive = true;
    queueLayout();
}

// A kCount param decides count and maximum when the layer has one. Without it, simple-xy mode
// takes the element count of the first param found in kXY, kX, kY, and outside that mode the
// result is an error with both outputs left as they were. A layer that doesn't exist gives 0 and 0
// without an error.
CErrorChain* CControlSurfaceBase::getPointCount(int32_t layer, int32_t& count, int32_t& maximum, int32_t group)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr) {
        count = 0;
        maximum = 0;
        return nullptr;
    }
    if (CUIParam* countParam = record->params[Slot::kCount]) {
        count = roundedComponent(countParam, group);
        maximum = roundToInt32(countParam->getMaxValue(0), 0);
        return nullptr;
    }
    if (!isSimpleXyParamMode)
        return BRV_ERROR(fullName, "@brvstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not defined.");
    count = 0;
    maximum = 0;
    for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY}) {
        if (CUIParam* param = record->params[slot]) {
            count = param->getElementCount(group);
            maximum = kSimpleXyMaxPoints;
            break;
        }
    }
    return nullptr;
}

// The first param found in kX, kY, kXY decides the group. The result is -1 for an unknown layer or
// one without these params, and getPointLabel then shows no label.
int32_t CControlSurfaceBase::getLayerGroup(int32_t layer)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return -1;
    for (Slot slot : {Slot::kX, Slot::kY, Slot::kXY})
        if (CUIParam* param = record->params[slot])
            return param->currentGroup;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Selection and the current point

void CControlSurfaceBase::publishSelectedPoint(const CControlSurfacePointRef& ref)
{
    // The side to be cleared comes from currentPoint and the new side from ref. Either may lack a
    // layer or a kSel param, which leaves that side without a write.
    CControlSurfaceLayerRecord* oldLayer = layerAt(currentPoint.layer);
    CControlSurfaceLayerRecord* newLayer = layerAt(ref.layer);
    CUIParam* oldSel = oldLayer != nullptr ? oldLayer->params[Slot::kSel] : nullptr;
    CUIParam* newSel = newLayer != nullptr ? newLayer->params[Slot::kSel] : nullptr;
    // The old param is cleared when the new layer has no kSel param or one on another bridge. On a
    // shared bridge the write below replaces the value, so clearing it first would only publish an
    // extra change.
    if (oldSel != nullptr && oldSel->bridge != nullptr && (newSel == nullptr || oldSel->bridge != newSel->bridge))
        oldSel->setValue(0, CElementValue{}, -1);
    if (newSel != nullptr) {
        CElementValue value;
        // The ui-param counts from one: point 2 is written as 3, and a ref with point -1 gives 0
        // for no selection. handleLayerUIParam subtracts the one again.
        value.v[0] = ref.point + 1;
        newSel->setValue(0, value, -1);
    }
}

void CControlSurfaceBase::clearSelection(bool publish)
{
    // Both lists are emptied before the publishing write, so a handler that runs on that value
    // already finds no selection.
    selection.clear();
    selection2.clear();
    if (publish)
        publishSelectedPoint(selectedPoint);
    needsUpdate = true;
    invalidate();
}

// selection2 holds those selected points that were added with direct set. Adding a point again
// without direct keeps it in selection but takes it out of selection2. Points of inactive or
// hidden layers are refused, and neither list gets duplicates. No redraw is requested here.
void CControlSurfaceBase::addToSelection(const CControlSurfacePointRef& ref, bool direct)
{
    if (!isValidRef(ref))
        return;
    const CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(ref.layer)];
    if (record.isInactive || record.isPointsHidden)
        return;
    if (!contains(selection, ref))
        selection.push_back(ref);
    if (direct) {
        if (!contains(selection2, ref))
            selection2.push_back(ref);
    } else {
        removeFrom(selection2, ref);
    }
}

// Sets the current point and mirrors its number in the curpos-band-sel attribute, with -1 for
// none. A valid ref is stored before the attribute is written, while an invalid one clears
// currentPoint after it, so an error during clearing leaves the old current point in place.
CErrorChain* CControlSurfaceBase::setCurrentPoint(const CControlSurfacePointRef& ref)
{
    const CControlSurfacePointRef before = currentPoint;
    if (isValidRef(ref)) {
        currentPoint = ref;
        if (CErrorChain* error = setAttrInt(CString("curpos-band-sel"), ref.point, true))
            return BRV_PASS(error, fullName);
        // The current point joins the selection without direct, which also removes it from
        // selection2 if it was there.
        addToSelection(ref, false);
    } else {
        if (CErrorChain* error = setAttrInt(CString("curpos-band-sel"), -1, true))
            return BRV_PASS(error, fullName);
        currentPoint = CControlSurfacePointRef();
    }
    if (currentPoint != before)
        invalidate();
    return nullptr;
}

CErrorChain* CControlSurfaceBase::updateCurrentGraphPoint(bool force)
{
    // A hovered point goes before the current one. If the hovered ref is set but no longer valid,
    // the current point isn't tried and -1 is published.
    const CControlSurfacePointRef ref = hoverPoint.isSet() ? hoverPoint : currentPoint;
    if (isValidRef(ref)) {
        CUIParam* filterMode = layers[static_cast<size_t>(ref.layer)]->params[Slot::kFilterMode];
        // Without force the point counts when its filter mode rounds to more than 0. With force
        // the value is skipped, but the layer still needs a kFilterMode param.
        if (filterMode != nullptr && (force || roundToInt32(filterMode->getValue(ref.point, -1).v[0], 0) > 0)) {
            if (CErrorChain* error = setAttrInt(CString("current-graph-point"), ref.point, true))
                return BRV_PASS(error, fullName);
            return nullptr;
        }
    }
    if (CErrorChain* error = setAttrInt(CString("current-graph-point"), -1, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CString CControlSurfaceBase::getPointLabel(const CControlSurfacePointRef& ref)
{
    if (sweep.isSweepPoint(ref) || !isValidRef(ref))
        return CString();
    const int32_t group = getLayerGroup(ref.layer);
    // A negative group means the layer has no x, y or xy param. Both limits are exclusive: with
    // maxPointNumberShown at 8, points 0 to 7 can have labels.
    if (group < 0 || group >= maxPointNumberShownGroups || ref.point >= maxPointNumberShown)
        return CString();
    const CControlSurfacePoint& point = layers[static_cast<size_t>(ref.layer)]->pointAt(ref.point);
    // The label is one code unit, counted up from the point's labelBase and cut to its low byte.
    // Base 65 and point 2 give 67; base 250 and point 10 give 260, which wraps to 4. A code of 0
    // yields an empty label.
    const uint32_t code = static_cast<uint32_t>(point.labelBase + ref.point) & 0xFFu;
    CString label;
    if (code != 0)
        label.appendUnit(code);
    return label;
}

// Clears the hovered point and its list; hoverSegment and hoverBand keep their values until
// updateHover runs.
void CControlSurfaceBase::resetHover()
{
    hoverList.clear();
    hoverPoint = CControlSurfacePointRef();
    needsUpdate = true;
    invalidate();
}

// In slider mode each point's last drawn state is compared with its present one, so that just the
// strips of changed points are redrawn. In other modes the whole surface is invalidated and the
// snapshots aren't touched.
void CControlSurfaceBase::refreshPointSnapshots()
{
    if (!isSliderMode) {
        invalidate();
        return;
    }
    auto stateOf = [this](const CControlSurfacePointRef& ref, CControlSurfacePointSnapshot& out) {
        out.layer = ref.layer;
        out.point = ref.point;
        out.x = 0.0;
        out.y = 0.0;
        // A ref that is no longer valid is recorded at 0, 0 instead of reading a point that isn't
        // there.
        if (isValidRef(ref)) {
            const CControlSurfacePoint& point = layers[static_cast<size_t>(ref.layer)]->pointAt(ref.point);
            out.x = point.x;
            out.y = point.y;
        }
        out.isHovered = contains(hoverList, ref);
        out.isSelected = contains(selection, ref);
    };
    // With a different number of points the snapshots can't be compared one by one, so they are
    // rebuilt from shownPoints and everything is redrawn.
    if (pointSnapshots.size() != shownPoints.size()) {
        pointSnapshots.clear();
        for (const CControlSurfaceShownPoint& shown : shownPoints) {
            CControlSurfacePointSnapshot snapshot;
            stateOf(CControlSurfacePointRef{shown.layer, shown.point}, snapshot);
            pointSnapshots.push_back(snapshot);
        }
        invalidate();
        return;
    }
    for (CControlSurfacePointSnapshot& snapshot : pointSnapshots) {
        const CControlSurfacePointRef ref{snapshot.layer, snapshot.point};
        if (!isValidRef(ref))
            continue;
        CControlSurfacePointSnapshot now;
        stateOf(ref, now);
        // The snapshot isn't updated for a difference this small. Slow drift therefore adds up
        // against the old value until it passes kTiny and causes a redraw.
        if (std::fabs(now.x - snapshot.x) <= kTiny && std::fabs(now.y - snapshot.y) <= kTiny &&
            now.isHovered == snapshot.isHovered && now.isSelected == snapshot.isSelected)
            continue;
        snapshot = now;
        // The point number serves as the band index. A point beyond bandCount still gets its new
        // snapshot but has no strip to invalidate.
        const int32_t k = ref.point;
        if (k < 0 || k >= bandCount)
            continue;
        isShownPointsDirty = true;
        CRealRect rect = bandRects[k];
        const CRealRect total = totalRect();
        // The band is stretched across the whole surface along the axis on which the layer's point
        // moves, so the place it left is redrawn together with the one it reached.
        if (layers[static_cast<size_t>(ref.layer)]->isVertical) {
            rect.y = 0.0;
            rect.height = total.height;
        } else {
            rect.x = 0.0;
            rect.width = total.width;
        }
        // The band rectangles are view pixels, as the invalidation takes them.
        invalidateRect(rect);
    }
}

// ---------------------------------------------------------------------------------------
// Layer setters

void CControlSurfaceBase::setLayerColorSwatch(int32_t layer, CColorSwatch* swatch)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || record->colorSwatch.find() == swatch)
        return;
    // The reference is set up from the swatch's fullName, not from the pointer, and find() above
    // resolves it again when the next swatch is compared.
    record->colorSwatch.init(this, swatch != nullptr ? swatch->fullName : CString(), CString::emptyString, this,
                             CString::emptyString);
    record->colorSwatch.logIfMissing = true;
    invalidate();
}

void CControlSurfaceBase::setLayerFreeformThreshold(int32_t layer, double value)
{
    // An unknown layer is ignored. The value is stored without a range check and without a redraw.
    if (CControlSurfaceLayerRecord* record = layerAt(layer))
        record->freeformDistanceThreshold = value;
}

void CControlSurfaceBase::setLayerFreeformPointCount(int32_t layer, int32_t value)
{
    if (CControlSurfaceLayerRecord* record = layerAt(layer))
        record->freeformPointCount = value;
}

void CControlSurfaceBase::setLayerDragSegments(int32_t layer, bool value)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    // An unchanged value returns early, here and in the setters below, which saves a needless
    // redraw or sort.
    if (record == nullptr || record->isDragSegments == value)
        return;
    record->isDragSegments = value;
    invalidate();
}

void CControlSurfaceBase::setLayerEditable(int32_t layer, bool value)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || record->isEditable == value)
        return;
    record->isEditable = value;
    invalidate();
}

void CControlSurfaceBase::setLayerSorted(int32_t layer, bool value)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || record->isSorted == value)
        return;
    record->isSorted = value;
    // Switching sorting off leaves order as it is; the plain index order returns with the next
    // call of sortLayerPoints.
    if (value)
        sortLayerPoints(layer);
}

void CControlSurfaceBase::setLayerVertical(int32_t layer, bool value)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || record->isVertical == value)
        return;
    record->isVertical = value;
    // The direction decides whether x or y is the sort key, so a sorted layer must be put in order
    // again.
    if (record->isSorted)
        sortLayerPoints(layer);
}

void CControlSurfaceBase::setLayerVisible(int32_t layer, bool value)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || record->isVisible == value)
        return;
    record->isVisible = value;
    invalidate();
}

// ---------------------------------------------------------------------------------------
// Point counts and order

CErrorChain* CControlSurfaceBase::setLayerPointCount(int32_t layer, int32_t count)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || count == record->pointCount)
        return nullptr;
    const int32_t before = record->pointCount;
    // The count must be raised before the new points are read, because handleLayerUIParam checks
    // its range against it. Going from 3 to 5 asks for first 3 and count 2, which fits 5 and reads
    // points 3 and 4. Against the old 3 the range would be replaced by points 0 to 2. It also lets
    // a nested call with the same count return at once.
    record->pointCount = count;
    if (count > before) {
        for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn}) {
            if (CUIParam* param = record->params[slot])
                if (CErrorChain* error = handleLayerUIParam(layer, param, before, count - before))
                    return BRV_PASS(error, fullName);
        }
    }
    // Needed when the count shrinks too, since order would otherwise still name points past the
    // end.
    sortLayerPoints(layer);
    invalidate();
    return nullptr;
}

// Fills order with point numbers and leaves the points themselves where they are, so refs to them
// stay valid. An unsorted layer gets 0, 1, 2 and so on. A negative count is treated as 0.
void CControlSurfaceBase::sortLayerPoints(int32_t layer)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return;
    record->order.clear();
    const int32_t count = std::max(record->pointCount, 0);
    if (!record->isSorted) {
        for (int32_t i = 0; i < count; ++i)
            record->order.push_back(i);
        return;
    }
    // Points that share a key stay together in index order. With x values 0.5, 0.2 and 0.5 the
    // order becomes 1, 0, 2.
    std::map<double, std::vector<int32_t>> byKey;
    for (int32_t i = 0; i < count; ++i) {
        const CControlSurfacePoint& point = record->pointAt(i);
        byKey[record->isVertical ? point.y : point.x].push_back(i);
    }
    for (const auto& entry : byKey)
        for (int32_t i : entry.second)
            record->order.push_back(i);
}

// ---------------------------------------------------------------------------------------
// Refill from the ui-params

CUIParam* CControlSurfaceBase::selectionContextParam(CControlSurfaceLayerRecord& record) const
{
    return isSimpleXyParamMode ? record.params[Slot::kXY] : record.params[Slot::kX];
}

// Takes a changed ui-param into the layer's record. Switches, the count and the selection are
// handled first and return early; what remains is a refill of points first to first + count - 1. A
// count of 0 or less means all elements. The kDyn param is accepted but has no effect here. The
// order of the branches matters, because the range is checked against a pointCount that the
// earlier steps bring up to date.
CErrorChain* CControlSurfaceBase::handleLayerUIParam(int32_t layer, CUIParam* uiParam, int32_t first, int32_t count)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || uiParam == nullptr)
        return nullptr;
    if (uiParam == record->params[Slot::kDyn])
        return nullptr;
    if (uiParam == record->params[Slot::kFreeformDrawing]) {
        record->isFreeformDrawing = uiParam->getValue(0, -1).v[0] > 0.5;
        queueLayout();
        return nullptr;
    }
    if (uiParam == record->params[Slot::kHidePoints]) {
        record->isPointsHidden = uiParam->getValue(0, -1).v[0] > 0.5;
        // Points of a hidden layer can't be added to the selection, so what was selected is
        // dropped and the change is published.
        if (record->isPointsHidden)
            clearSelection(true);
        queueLayout();
        return nullptr;
    }
    // Just the active, editable layer sets the context. Group 2 on a bridge called A gives
    // "Group=2,Bridge=A", so a change of either makes a different key.
    if (record->isEditable && layer == activeLayer) {
        CUIParam* keyed = selectionContextParam(*record);
        if (keyed != nullptr && keyed->bridge != nullptr) {
            CString key("Group=");
            key.append(CString::fromInt(keyed->currentGroup, 0, 10));
            key.append(",Bridge=");
            key.append(keyed->bridge->fullName);
            requestedSelectionContext = key;
        }
    }
    if (uiParam == record->params[Slot::kCount]) {
        if (CErrorChain* error = setLayerPointCount(layer, roundedComponent(uiParam, -1)))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    // Elements may have come or gone without a count param to tell of it, so the count is matched
    // to the param before the range below is worked out. If it already agrees, setLayerPointCount
    // does nothing.
    if (isSimpleXyParamMode) {
        int32_t points = 0;
        int32_t maximum = 0;
        if (CErrorChain* error = getPointCount(layer, points, maximum, -1))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setLayerPointCount(layer, points))
            return BRV_PASS(error, fullName);
    }
    if (uiParam == record->params[Slot::kSel]) {
        // The param counts from one, so 3 means point 2 and 0 becomes -1, no point. A real point
        // is noted in pendingCurrentPoint, while the -1 goes to setCurrentPoint right away.
        const int32_t n = roundedComponent(uiParam, -1) - 1;
        if (n != -1) {
            pendingCurrentPoint = CControlSurfacePointRef{layer, n};
            return nullptr;
        }
        if (CErrorChain* error = setCurrentPoint(CControlSurfacePointRef{layer, -1}))
            return BRV_PASS(error, fullName);
        return nullptr;
    }

    int32_t last = 0;
    // For all elements the larger count wins: 4 points and 6 elements give 0 to 5. A range that
    // doesn't fit is replaced by all points, so first 3 and count 4 on 5 points becomes 0 to 4.
    // With neither points nor elements, last is -1 and the loops below don't run.
    if (count <= 0) {
        first = 0;
        last = std::max(record->pointCount, uiParam->getElementCount(-1)) - 1;
    } else if (first < 0 || first + count > record->pointCount) {
        first = 0;
        last = record->pointCount - 1;
    } else {
        last = first + count - 1;
    }

    if (uiParam == record->params[Slot::kFilterMode]) {
        if (CErrorChain* error = updateCurrentGraphPoint(false))
            return BRV_PASS(error, fullName);
        // One event goes out for each band in the range, with its number as index. The first error
        // ends the refill before any point is read.
        for (int32_t k = first; k <= last; ++k) {
            CAttrMap attributes;
            attributes.findOrInsertValue("index").setInt(k);
            if (CErrorChain* error = sendEventWithAttrs(CString("band-mode-changed"), attributes))
                return BRV_PASS(error, fullName);
        }
    }

    CUIParam* xy = record->params[Slot::kXY];
    // This is the empty range from above. The points are then read as a flat list of x, y pairs
    // straight from the bridge's storage, and isWholeLayerMode makes later changes go out for the
    // entire layer.
    if (isSimpleXyParamMode && first == 0 && last == -1 && xy != nullptr && xy->bridge != nullptr) {
        isWholeLayerMode = true;
        CParamBridge* bridge = xy->bridge;
        const CAudioParamStorage& storage = bridge->storage;
        const double* values = nullptr;
        int32_t pairs = 0;
        const int32_t size = std::max(bridge->elementSize(), 1);
        for (int32_t g = 0; g < storage.groupCount; ++g) {
            const int32_t elements = storage.elementCounts[g];
            // The first group with at least one full pair is used. Three elements of size 2 give 3
            // pairs, and one element of size 8 gives 4; an odd value left at the end is dropped.
            if (storage.groupValues[g] != nullptr && elements * size >= 2) {
                values = storage.groupValues[g];
                pairs = elements * size / 2;
                break;
            }
        }
        // Without a usable group the points stay as they were, but isWholeLayerMode has already
        // been set.
        if (values == nullptr)
            return nullptr;
        record->pointCount = pairs;
        for (int32_t k = 0; k < pairs; ++k) {
            CControlSurfacePoint& point = record->pointAt(k);
            double x = bridge->plainToNormalized(values[2 * k], 0);
            double y = bridge->plainToNormalized(values[2 * k + 1], 1);
            clampValue(x, 0.0, 1.0);
            clampValue(y, 0.0, 1.0);
            point.x = x;
            point.y = y;
        }
        sortLayerPoints(layer);
        queueLayout();
        return nullptr;
    }

    for (int32_t k = first; k <= last; ++k) {
        // Reading a single element shows that the layer is stored point by point. The flag is
        // cleared inside the loop, so an empty range leaves it as it was.
        isWholeLayerMode = false;
        if (uiParam == xy) {
            const CElementValue v = uiParam->getNormalizedValue(k, -1);
            CControlSurfacePoint& point = record->pointAt(k);
            // The false maps from the param's normalized value to the surface's axis value;
            // stagePointValues passes true for the way back. The bandwidth is copied without
            // mapping in both directions.
            point.x = mapAxisValue(0, layer, v.v[0], false);
            point.y = mapAxisValue(1, layer, v.v[1], false);
        } else if (uiParam == record->params[Slot::kX]) {
            const double v = uiParam->getNormalizedValue(k, -1).v[0];
            record->pointAt(k).x = mapAxisValue(0, layer, v, false);
        } else if (uiParam == record->params[Slot::kY]) {
            const double v = uiParam->getNormalizedValue(k, -1).v[0];
            record->pointAt(k).y = mapAxisValue(1, layer, v, false);
        } else if (uiParam == record->params[Slot::kBW]) {
            record->pointAt(k).bandwidth = uiParam->getNormalizedValue(k, -1).v[0];
        }
    }

    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    // Runs after the points have their new values, since it compares them with the snapshots to
    // find the strips to redraw.
    refreshPointSnapshots();
    sortLayerPoints(layer);
    queueLayout();
    startAutoScroll();
    return nullptr;
}

void CControlSurfaceBase::refreshLayer(int32_t layer)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return;
    sortLayerPoints(layer);
    // kCount comes first, so that pointCount is right before the other params are read into the
    // points. The zeros ask for all elements of each param.
    for (Slot slot : {Slot::kCount, Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode,
                      Slot::kPrevFilterMode}) {
        if (CUIParam* param = record->params[slot])
            if (CErrorChain* error = handleLayerUIParam(layer, param, 0, 0))
                CErrorChain::logAndFree(BRV_PASS(error, fullName));
    }
    queueLayout();
}

// ---------------------------------------------------------------------------------------
// Staged writes

void CControlSurfaceBase::flagPointDirty(const CControlSurfacePointRef& ref)
{
    // In whole-layer mode the entire layer is written, so the layer is noted once and its single
    // points are dropped from dirtyElements.
    if (isSimpleXyParamMode && isWholeLayerMode) {
        wholeLayerSet.insert(ref.layer);
        forgetDirtyLayer(ref.layer);
        return;
    }
    // A layer already marked as a whole covers the point. A layer is thus either in wholeLayerSet
    // or has entries in dirtyElements, not both.
    if (wholeLayerSet.count(ref.layer) != 0)
        return;
    // A point is usually flagged twice in a row (its x, then its y).
    if (!dirtyElements.empty() && dirtyElements.back() == ref)
        return;
    if (std::find(dirtyElements.begin(), dirtyElements.end(), ref) == dirtyElements.end())
        dirtyElements.push_back(ref);
}

void CControlSurfaceBase::forgetDirtyLayer(int32_t layer)
{
    std::erase_if(dirtyElements, [layer](const CControlSurfacePointRef& ref) { return ref.layer == layer; });
}

void CControlSurfaceBase::orderDirtyElements()
{
    // Makes the order of staging independent of the order in which points were flagged: by layer,
    // then by point.
    std::sort(dirtyElements.begin(), dirtyElements.end(),
              [](const CControlSurfacePointRef& a, const CControlSurfacePointRef& b) {
                  return a.layer != b.layer ? a.layer < b.layer : a.point < b.point;
              });
}

void CControlSurfaceBase::stageWrite(CUIParam* param, int32_t point, uint8_t parts, const CElementValue& value)
{
    CControlSurfaceStagedWrite write;
    write.param = param;
    write.point = point;
    // The position in the list is kept because std::sort doesn't preserve the order of equal
    // elements. flushPointChanges uses it to let a later write to the same element win.
    write.order = static_cast<int32_t>(stagedWrites.size());
    write.parts = parts;
    write.value = value;
    stagedWrites.push_back(write);
}

// Turns one point of the record into staged writes for whichever of the xy, x, y and bandwidth
// params the layer has. The layer must exist, as it is used without a check. Values go back
// through mapAxisValue in the param's direction first.
void CControlSurfaceBase::stagePointValues(int32_t layer, int32_t k)
{
    using Write = CControlSurfaceStagedWrite;
    auto resort = [this](int32_t l) {
        if (std::find(stagedResortLayers.begin(), stagedResortLayers.end(), l) == stagedResortLayers.end())
            stagedResortLayers.push_back(l);
    };
    CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(layer)];
    const CControlSurfacePoint point = record.pointAt(k);
    const double nx = mapAxisValue(0, layer, point.x, true);
    const double ny = mapAxisValue(1, layer, point.y, true);
    CUIParam* xy = record.params[Slot::kXY];
    CUIParam* x = record.params[Slot::kX];
    CUIParam* y = record.params[Slot::kY];
    CUIParam* bw = record.params[Slot::kBW];
    CElementValue value;
    value.v[0] = nx;
    value.v[1] = ny;
    if (xy != nullptr) {
        stageWrite(xy, k, Write::kFirst | Write::kSecond, value);
        // Only a changed x can upset the order of points, so writes to the y and bandwidth params
        // don't ask for a new sort. Each layer is noted once.
        resort(layer);
    }
    if (x != nullptr) {
        stageWrite(x, k, Write::kFirst, value);
        resort(layer);
    }
    // The y param keeps its number in the first component, so ny moves there. The stale second
    // component does no harm because kFirst limits the write to the first.
    value.v[0] = ny;
    if (y != nullptr)
        stageWrite(y, k, Write::kFirst, value);
    value.v[0] = point.bandwidth;
    if (bw != nullptr)
        stageWrite(bw, k, Write::kFirst, value);

    // The main point of a sweep passes its values on to its partner points in other groups. These
    // are written at once, not staged, because the writes in flushPointChanges go out with group
    // -1 and couldn't name another group.
    if (sweep.sweepMainPoint == CControlSurfacePointRef{layer, k}) {
        const int32_t group = getLayerGroup(layer);
        for (const auto& entry : sweep.sweepPoints) {
            // The point's own group is already served by the staged writes above.
            if (entry.first == group)
                continue;
            const int32_t j = entry.second.point;
            auto write = [&](CUIParam* param, double a, double b) {
                CElementValue value;
                value.v[0] = a;
                value.v[1] = b;
                param->setNormalizedValue(j, value, entry.first);
            };
            if (xy != nullptr) {
                write(xy, nx, ny);
                resort(layer);
            }
            if (x != nullptr) {
                write(x, nx, 0.0);
                resort(layer);
            }
            if (y != nullptr)
                write(y, ny, 0.0);
            if (bw != nullptr)
                write(bw, point.bandwidth, 0.0);
        }
    }
}

// Collects the waiting changes into stagedWrites, merges them per element and sends them in as few
// writes as possible, then sorts the simple-xy layers whose x changed. Sources are staged in a
// fixed order: moves, whole layers, single points. For the same element and component a later
// source replaces an earlier one.
CErrorChain* CControlSurfaceBase::flushPointChanges()
{
    using Write = CControlSurfaceStagedWrite;
    stagedWrites.clear();
    stagedResortLayers.clear();

    for (const CControlSurfacePointMove& move : pendingPointMoves) {
        CControlSurfaceLayerRecord* record = layerAt(move.layer);
        if (record == nullptr || !record->hasPoint(move.point) || (!move.moveX && !move.moveY))
            continue;
        if (CUIParam* xy = record->params[Slot::kXY]) {
            // A move is added to the value the param holds now, not to the point's position in the
            // record. The result is held in 0 to 1, so 0.95 moved by 0.1 ends at 1.
            CElementValue v = xy->getNormalizedValue(move.point, -1);
            v.v[0] += move.dx;
            v.v[1] += move.dy;
            clampValue(v.v[0], 0.0, 1.0);
            clampValue(v.v[1], 0.0, 1.0);
            stageWrite(xy, move.point, Write::kWhole, v);
        }
        if (CUIParam* x = record->params[Slot::kX]; move.moveX && x != nullptr) {
            CElementValue v;
            v.v[0] = x->getNormalizedValue(move.point, -1).v[0] + move.dx;
            clampValue(v.v[0], 0.0, 1.0);
            stageWrite(x, move.point, Write::kFirst, v);
        }
        if (CUIParam* y = record->params[Slot::kY]; move.moveY && y != nullptr) {
            CElementValue v;
            v.v[0] = y->getNormalizedValue(move.point, -1).v[0] + move.dy;
            clampValue(v.v[0], 0.0, 1.0);
            stageWrite(y, move.point, Write::kFirst, v);
        }
    }
    pendingPointMoves.clear();

    for (int32_t layer : wholeLayerSet) {
        CControlSurfaceLayerRecord* record = layerAt(layer);
        if (record == nullptr)
            continue;
        for (int32_t k = 0; k < record->pointCount; ++k)
            stagePointValues(layer, k);
    }
    wholeLayerSet.clear();

    orderDirtyElements();
    for (const CControlSurfacePointRef& ref : dirtyElements)
        if (layerAt(ref.layer) != nullptr)
            stagePointValues(ref.layer, ref.point);
    // Emptied before any staged write goes out, so a point flagged by a handler during the writes
    // is kept for the next flush and not lost.
    dirtyElements.clear();

    // The buffers are taken out while the writes run: a handler of a written value that
    // flushes again finds them empty rather than changed under this loop.
    std::vector<Write> writes;
    std::vector<CElementValue> run;
    std::vector<int32_t> resort;
    writes.swap(stagedWrites);
    run.swap(stagedRun);
    resort.swap(stagedResortLayers);

    // By ui-param, element and the order of the writes: each element's writes are merged in
    // order, and each ui-param gets its runs of neighbouring elements in one write each.
    std::sort(writes.begin(), writes.end(), [](const Write& a, const Write& b) {
        if (a.param != b.param)
            return std::less<CUIParam*>()(a.param, b.param);
        return a.point != b.point ? a.point < b.point : a.order < b.order;
    });
    size_t i = 0;
    while (i < writes.size()) {
        CUIParam* param = writes[i].param;
        // The writes are sorted by param, so each param is added to the change group once, ahead
        // of its own writes.
        changeGroup.add(param);
        int32_t start = -1;
        // No element has number -1, so the first one opens a run, and the writeRun called for it
        // finds nothing to send.
        int32_t next = -1;
        run.clear();
        auto writeRun = [&] {
            if (!run.empty())
                param->setNormalizedValues(start, static_cast<int32_t>(run.size()), run.data(), false, -1);
            run.clear();
        };
        while (i < writes.size() && writes[i].param == param) {
            const int32_t point = writes[i].point;
            CElementValue value;
            // Parts are laid over each other in staging order. A whole write of (0.2, 0.3)
            // followed by a first part of 0.5 gives (0.5, 0.3).
            for (; i < writes.size() && writes[i].param == param && writes[i].point == point; ++i) {
                const Write& write = writes[i];
                if ((write.parts & Write::kWhole) != 0)
                    value = write.value;
                if ((write.parts & Write::kFirst) != 0)
                    value.v[0] = write.value.v[0];
                if ((write.parts & Write::kSecond) != 0)
                    value.v[1] = write.value.v[1];
            }
            // A gap ends the run. Elements 2, 3, 4 and 7 go out as one write of three values from
            // 2 and one of a single value at 7.
            if (point != next) {
                writeRun();
                start = point;
            }
            run.push_back(value);
            next = point + 1;
        }
        // The last run has no following gap to send it.
        writeRun();
    }
    writes.clear();
    run.clear();
    // Back with their room, unless a nested flush has taken new ones.
    if (stagedWrites.empty())
        stagedWrites.swap(writes);
    if (stagedRun.empty())
        stagedRun.swap(run);

    // Sorting waits until everything is written, because sortSimpleXyPoints reads the values back
    // from the param. The first error stops the remaining layers, yet the buffer is handed back
    // before the error is returned.
    std::sort(resort.begin(), resort.end());
    CErrorChain* failure = nullptr;
    if (isSimpleXyParamMode)
        for (int32_t layer : resort)
            if ((failure = sortSimpleXyPoints(layer, true, -1, false, 0.0, 0.0)) != nullptr)
                break;
    resort.clear();
    if (stagedResortLayers.empty())
        stagedResortLayers.swap(resort);
    if (failure != nullptr)
        return BRV_PASS(failure, fullName);
    return nullptr;
}

// Rewrites the elements of an xy param so that x ascends, with an optional new point put in its
// place. Since elements change their numbers, the selection, the hover list, the grabbed segment
// ends and, during a drag, the dragged and hovered points are renumbered with them. Does nothing
// outside simple-xy mode or without an xy param.
CErrorChain* CControlSurfaceBase::sortSimpleXyPoints(int32_t layer, bool sort, int32_t group, bool hasNewPoint,
                                                     double newX, double newY)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (!isSimpleXyParamMode || record == nullptr || record->params[Slot::kXY] == nullptr || !sort)
        return nullptr;
    CUIParam* xy = record->params[Slot::kXY];
    int32_t count = 0;
    int32_t maximum = 0;
    if (CErrorChain* error = getPointCount(layer, count, maximum, group))
        return BRV_PASS(error, fullName);

    struct Entry
    {
        double x;
        double y;
        int32_t oldIndex;
    };
    std::map<int32_t, Entry> byKey;
    auto insert = [&byKey](double x, double y, int32_t oldIndex) {
        // Keys are x in steps of 0.0001, and a taken key moves up to the next free one. With x
        // values 0.5, 0.2 and 0.5 the keys are 5000, 2000 and 5001, so equal points keep their
        // order and none is overwritten in the map.
        int32_t key = roundToInt32(x * 10000.0, 0);
        while (byKey.count(key) != 0)
            ++key;
        byKey[key] = Entry{x, y, oldIndex};
    };
    for (int32_t k = 0; k < count; ++k) {
        const CElementValue v = xy->getNormalizedValue(k, group);
        insert(v.v[0], v.v[1], k);
    }
    if (hasNewPoint) {
        // The old index -1 matches no position, so a new point always counts as a change and leads
        // to a write, while no ref is renumbered for it.
        insert(newX, newY, -1);
        ++count;
    }

    // Matches are made against the stored refs and results go into copies. If points 1 and 2 swap,
    // working on one list would turn 1 into 2 and then that 2 back into 1.
    const CControlSurfacePointRef storedDrag = dragPoint;
    const CControlSurfacePointRef storedHover = hoverPoint;
    CControlSurfacePointRef newDrag = dragPoint;
    CControlSurfacePointRef newHover = hoverPoint;
    PointList newHoverList = hoverList;
    PointList newSelection = selection;
    PointList newEnds = grabbedSegmentEnds;
    auto remap = [](const PointList& stored, PointList& working, const CControlSurfacePointRef& from,
                    const CControlSurfacePointRef& to) {
        // Positions in both lists correspond, as the working copy is only changed in place. The
        // search can stop at the first match when the list has no duplicates.
        for (size_t i = 0; i < stored.size(); ++i) {
            if (stored[i] == from) {
                working[i] = to;
                break;
            }
        }
    };

    std::vector<CElementValue> values;
    bool changed = false;
    int32_t index = 0;
    for (const auto& entry : byKey) {
        const Entry& e = entry.second;
        CElementValue value;
        value.v[0] = e.x;
        value.v[1] = e.y;
        values.push_back(value);
        // The records are refilled in the new order even when no number changes, so they match the
        // param before the early return below.
        CControlSurfacePoint& point = record->pointAt(index);
        point.x = mapAxisValue(0, layer, e.x, false);
        point.y = mapAxisValue(1, layer, e.y, false);
        if (e.oldIndex != index) {
            changed = true;
            if (e.oldIndex != -1) {
                const CControlSurfacePointRef from{layer, e.oldIndex};
                const CControlSurfacePointRef to{layer, index};
                // Outside a drag, dragPoint and hoverPoint keep their numbers; the lists below are
                // renumbered either way.
                if (dragInfo.active) {
                    if (storedDrag == from)
                        newDrag = to;
                    if (storedHover == from)
                        newHover = to;
                }
                remap(hoverList, newHoverList, from, to);
                remap(selection, newSelection, from, to);
                remap(grabbedSegmentEnds, newEnds, from, to);
            }
        }
        ++index;
    }
    // The elements were in order already, so writing them back would publish a change that isn't
    // one.
    if (!changed)
        return nullptr;
    dragPoint = newDrag;
    hoverPoint = newHover;
    hoverList = newHoverList;
    selection = newSelection;
    grabbedSegmentEnds = newEnds;
    // After renumbering, the segment at dragSegment may join other points than the two that were
    // grabbed. Both ends must match in the same order, or the grab is marked as lost.
    if (dragSegment >= 0 && static_cast<size_t>(dragSegment) < segments.size() && grabbedSegmentEnds.size() == 2) {
        const CControlSurfaceSegment& segment = segments[static_cast<size_t>(dragSegment)];
        const bool same = CControlSurfacePointRef{segment.startLayer, segment.startPoint} == grabbedSegmentEnds[0] &&
                          CControlSurfacePointRef{segment.endLayer, segment.endPoint} == grabbedSegmentEnds[1];
        isSegmentGrabLost = !same;
    }
    // The entire list goes out in one write, including a new point, which makes it one longer than
    // the elements that were read.
    xy->setNormalizedValues(0, count, values.data(), true, group);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Removal

CErrorChain* CControlSurfaceBase::removePoint(const CControlSurfacePointRef& ref, bool fromSweep, int32_t group)
{
    const int32_t layer = ref.layer;
    const int32_t k = ref.point;
    CControlSurfaceLayerRecord* record = layerAt(layer);
    // Removal changes which point a number stands for, so hover and selection are dropped before
    // anything else, even if the layer turns out not to exist.
    resetHover();
    clearSelection(true);
    if (record == nullptr)
        return nullptr;

    // The layer's present points are written out first, so that the elements read below are the
    // ones the surface shows.
    if (isSimpleXyParamMode && isWholeLayerMode) {
        wholeLayerSet.insert(layer);
        forgetDirtyLayer(layer);
        if (CErrorChain* error = flushPointChanges())
            return BRV_PASS(error, fullName);
    }

    // Decides how the gap is closed. A simple-xy layer moves the following elements down and keeps
    // their order; other layers, and the sweep layer, fill the gap with the last element and lower
    // the count.
    const bool simpleXyLayer = isSimpleXyParamMode && layer != sweep.sweepLayer;
    int32_t count = 0;
    if (simpleXyLayer) {
        // The first and last point of a simple-xy layer mark its ends and are not removed. They go
        // to resetEndPoint instead.
        if (k == 0 || k == record->pointCount - 1) {
            if (CErrorChain* error = resetEndPoint(ref))
                return BRV_PASS(error, fullName);
            return nullptr;
        }
        int32_t maximum = 0;
        if (CErrorChain* error = getPointCount(layer, count, maximum, group))
            return BRV_PASS(error, fullName);
    } else {
        CUIParam* countParam = record->params[Slot::kCount];
        if (countParam == nullptr)
            return nullptr;
        count = roundedComponent(countParam, group);
    }

    std::vector<CUIParam*> gathered;
    // kCount stands last on purpose: the last element must be copied into the gap before the count
    // is lowered.
    for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode, Slot::kPrevFilterMode,
                      Slot::kCount})
        if (CUIParam* param = record->params[slot])
            gathered.push_back(param);
    CUIParam* filterMode = record->params[Slot::kFilterMode];
    // Removal from a sweep leaves out a point whose filter mode differs from the sweep's; a sweep
    // mode of -1 accepts any. Nothing has been written to the layer's params for the removal at
    // this point.
    if (filterMode != nullptr && fromSweep && sweep.sweepFilterMode != -1 &&
        roundToInt32(filterMode->getValue(k, group).v[0], 0) != sweep.sweepFilterMode)
        return nullptr;

    for (CUIParam* param : gathered) {
        if (!fromSweep)
            changeGroup.add(param);
        if (simpleXyLayer) {
            // With 5 elements and k = 2, elements 0, 1, 3 and 4 are written back as 0 to 3.
            std::vector<CElementValue> values;
            for (int32_t e = 0; e < count; ++e)
                if (e != k)
                    values.push_back(param->getNormalizedValue(e, group));
            param->setNormalizedValues(0, count - 1, values.data(), true, group);
        } else if (param == record->params[Slot::kCount]) {
            CElementValue value = param->getValue(0, group);
            // A count of 5 becomes 4, and 0 stays 0.
            value.v[0] = std::max(0.0, value.v[0] - 1.0);
            param->setValue(0, value, group);
        } else {
            // With 5 points and k = 1, element 4 is copied to 1 and then falls outside the lowered
            // count. Removing the last point copies it onto itself.
            param->setNormalizedValue(k, param->getNormalizedValue(count - 1, group), group);
        }
    }
    // A removal from a sweep neither adds params to the change group nor commits it, so it makes
    // no undo step of its own here.
    if (!fromSweep)
        changeGroup.commit(CString("Control point remove"));
    // The params now hold the result, and the records, count and order are read back from them.
    refreshLayer(layer);
    return nullptr;
}

CErrorChain* CControlSurfaceBase::resetEndPoint(const CControlSurfacePointRef& ref)
{
    if (!isSimpleXyParamMode)
        return nullptr;
    if (!isValidRef(ref))
        return nullptr;
    CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(ref.layer)];
    CUIParam* xy = record.params[Slot::kXY];
    if (xy == nullptr)
        return nullptr;
    // The height is taken from the xy param again, mapped to the surface's axis and held in 0 to
    // 1. The point's x in the record isn't touched.
    double y = mapAxisValue(1, ref.layer, xy->getNormalizedComponent(ref.point, 1), false);
    clampValue(y, 0.0, 1.0);
    record.pointAt(ref.point).y = y;
    // The flush sends just what has been flagged, so the point must be flagged first. In
    // whole-layer mode this marks the entire layer.
    flagPointDirty(ref);
    if (CErrorChain* error = flushPointChanges())
        return BRV_PASS(error, fullName);
    clearSelection(true);
    resetHover();
    queueLayout();
    return nullptr;
}

} // namespace brv
