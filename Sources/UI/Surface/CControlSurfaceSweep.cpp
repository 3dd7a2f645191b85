/*
 * Runs a sweep by adding one point per audio group to the surface and recording each in a map from
 * group to point, which also tells whether a sweep is running. start collects the groups, adds the
 * points and swaps the axis titles; stop empties the map again and puts the titles and the active
 * layer back. init must have run first, because the other steps work through the surface pointer
 * it stores and the layer index it finds.
 */
#include "UI/Surface/CControlSurfaceSweep.h"

#include <algorithm>

#include "Core/Base/CErrorChain.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Surface/CControlSurfaceBase.h"

namespace brv {

CErrorChain* CControlSurfaceSweep::init(CControlSurfaceBase* owner)
{
    surface = owner;
    sweepFilterMode = owner->getAttrInt(CString("temp-point-filter-mode"));
    if (sweepFilterMode != -1) {
        sweepGroupList.init(owner, CString::emptyString, CString::emptyString, owner,
                            CString("temp-point-audio-groups"));
        sweepGroupList.logIfMissing = true;
    }
    const CString layerName = owner->getAttrString(CString("temp-point-layer-name"));
    for (size_t i = 0; i < owner->layers.size(); ++i) {
        if (owner->layers[i]->name == layerName) {
            sweepLayer = static_cast<int32_t>(i);
            break;
        }
    }
    return nullptr;
}

CErrorChain* CControlSurfaceSweep::findLabels(CObject*& labelX, CObject*& labelY)
{
    if (CErrorChain* error = surface->findObjectByAttr(&labelX, CString("label-units-x"), true))
        return BRV_PASS(error, CString::emptyString);
    if (CErrorChain* error = surface->findObjectByAttr(&labelY, CString("label-units-y"), true))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CControlSurfaceSweep::start(double x, double y)
{
    // The layer switch comes before collectGroups and addPoint, since both work on the active
    // layer; the old index is kept for stop to restore.
    if (surface->isSimpleXyParamMode) {
        sweepSavedLayer = surface->activeLayer;
        surface->activeLayer = sweepLayer;
    }
    sweepPoints.clear();
    sweepMainPoint = surface->selectedPoint;
    collectGroups();
    const int32_t ownGroup = surface->getLayerGroup(surface->activeLayer);
    bool hasOwnGroup = false;
    for (int32_t group : sweepGroups) {
        // The own group is only noted here and added after the loop, so its point becomes the main
        // point and the final selection whatever its place in the list.
        if (group == ownGroup) {
            hasOwnGroup = true;
            continue;
        }
        if (CErrorChain* error = surface->addPoint(surface->activeLayer, x, y, true, group))
            return BRV_PASS(error, CString::emptyString);
        // A lastAddedPoint equal to selectedPoint is not recorded, so stop will not try to remove
        // it.
        if (surface->lastAddedPoint != surface->selectedPoint)
            sweepPoints[group] = surface->lastAddedPoint;
    }
    if (hasOwnGroup) {
        if (CErrorChain* error = surface->addPoint(surface->activeLayer, x, y, true, ownGroup))
            return BRV_PASS(error, CString::emptyString);
        if (surface->lastAddedPoint != surface->selectedPoint) {
            sweepPoints[ownGroup] = surface->lastAddedPoint;
            sweepMainPoint = surface->lastAddedPoint;
            surface->clearSelection(true);
            surface->addToSelection(sweepMainPoint, true);
        }
    }
    CObject* labelX = nullptr;
    CObject* labelY = nullptr;
    if (CErrorChain* error = findLabels(labelX, labelY))
        return BRV_PASS(error, CString::emptyString);
    // Both titles are read before either is overwritten, because stop has no other source for
    // them.
    sweepSavedTitleX = labelX->getAttrString(CString("title"));
    sweepSavedTitleY = labelY->getAttrString(CString("title"));
    if (CErrorChain* error = labelX->setAttrText(CString("title"), CString("Hz"), true))
        return BRV_PASS(error, CString::emptyString);
    if (CErrorChain* error = labelY->setAttrText(CString("title"), CString("dB"), true))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

void CControlSurfaceSweep::collectGroups()
{
    sweepGroups.clear();
    // Keeps the first occurrence of a group and drops repeats, so start adds at most one point per
    // group and the groups stay in list order.
    auto note = [this](int32_t group) {
        if (std::find(sweepGroups.begin(), sweepGroups.end(), group) == sweepGroups.end())
            sweepGroups.push_back(group);
    };
    if (CValueList* list = sweepGroupList.find()) {
        for (int i = 0; i < list->texts.count(); ++i) {
            const CString& item = list->texts[i];
            int32_t at = -1;
            // Searching from the end finds the last semicolon: "a;b;4" yields the number 4 and
            // notes group 3. An item without a semicolon adds no group.
            for (int32_t k = item.length() - 1; k >= 0; --k) {
                if (item.unitAt(k) == ';') {
                    at = k;
                    break;
                }
            }
            if (at < 0)
                continue;
            bool ok = false;
            const CString number = item.mid(at + 1, -1);
            const int32_t value = number.isEmpty() ? 0 : number.toInt(&ok);
            // Empty or unreadable text after the semicolon notes group -1 instead of skipping the
            // item.
            note(ok ? value - 1 : -1);
        }
    }
    CControlSurfaceLayerRecord* active = surface->layerAt(surface->activeLayer);
    if (active != nullptr && active->params[CControlSurfaceLayerRecord::kCount] != nullptr)
        note(active->params[CControlSurfaceLayerRecord::kCount]->currentGroup);
}

CErrorChain* CControlSurfaceSweep::stop()
{
    while (!sweepPoints.empty()) {
        const auto entry = sweepPoints.begin();
        const int32_t group = entry->first;
        // Group and reference are copied out because the map entry is erased at the end of the
        // pass.
        const CControlSurfacePointRef ref = entry->second;
        CControlSurfaceLayerRecord* record = surface->layerAt(ref.layer);
        if (record != nullptr) {
            CUIParam* bw = record->params[CControlSurfaceLayerRecord::kBW];
            // The bandwidth has to be read before removePoint, while the point still has its
            // element in the ui-param.
            if (ref == sweepMainPoint && bw != nullptr)
                sweepBandwidth = bw->getValue(ref.point, -1).v[0];
            if (CErrorChain* error = surface->removePoint(ref, true, group))
                return BRV_PASS(error, CString::emptyString);
        }
        // Erased only once the removal has succeeded; after an error the entry stays and isRunning
        // remains true. An entry whose layer is gone is simply dropped.
        sweepPoints.erase(entry);
    }
    sweepMainPoint = surface->selectedPoint;
    CObject* labelX = nullptr;
    CObject* labelY = nullptr;
    if (CErrorChain* error = findLabels(labelX, labelY))
        return BRV_PASS(error, CString::emptyString);
    if (CErrorChain* error = labelX->setAttrText(CString("title"), sweepSavedTitleX, true))
        return BRV_PASS(error, CString::emptyString);
    if (CErrorChain* error = labelY->setAttrText(CString("title"), sweepSavedTitleY, true))
        return BRV_PASS(error, CString::emptyString);
    if (surface->isSimpleXyParamMode && sweepSavedLayer >= 0) {
        surface->activeLayer = sweepSavedLayer;
        // Back to -1, so that a further stop without a start leaves the active layer alone.
        sweepSavedLayer = -1;
    }
    return nullptr;
}

bool CControlSurfaceSweep::isSweepPoint(const CControlSurfacePointRef& ref) const
{
    // The map is keyed by group, so finding a point means comparing every value; there is at most
    // one per group.
    for (const auto& entry : sweepPoints)
        if (entry.second == ref)
            return true;
    return false;
}

} // namespace brv
