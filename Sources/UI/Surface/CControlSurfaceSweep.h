#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Surface/CControlSurfacePoint.h"

namespace brv {

class CControlSurfaceBase;
class CErrorChain;
class CValueList;

/// The state of a sweep of temporary points: a Ctrl-press on empty space adds one temporary
/// point per configured audio group, the other groups' points follow the main one, and the
/// release removes them. The surface constructs it with its members and sets it up in its
/// initChilds, after the layers exist.
///
/// A member of the surface; the surface pointer is borrowed. User-interface thread.
class CControlSurfaceSweep
{
public:
    CControlSurfaceSweep() = default;

    /// Reads "temp-point-filter-mode" (0 when absent or no integer), binds the group list
    /// ("temp-point-audio-groups", logged when missing) unless the mode is -1, and finds the
    /// layer named by "temp-point-layer-name" (the first of that name; none keeps sweepLayer).
    [[nodiscard]] CErrorChain* init(CControlSurfaceBase* owner);
    /// A Ctrl-press at the view position (x, y): one temporary point per group to probe, the
    /// layer's own group's last (the main point, the only one selected); the axis labels read
    /// "Hz" and "dB".
    [[nodiscard]] CErrorChain* start(double x, double y);
    /// The groups of the audio-group list (the number after each item's last ";", minus one),
    /// then the active layer's count ui-param's group; each once.
    void collectGroups();
    /// The release: removes the temporary points without undo entries, keeps the main point's
    /// bandwidth for the next sweep and gives the axis labels their titles back.
    [[nodiscard]] CErrorChain* stop();
    /// Whether a sweep is under way.
    bool isRunning() const { return !sweepPoints.empty(); }
    /// Whether ref is one of the sweep's temporary points.
    bool isSweepPoint(const CControlSurfacePointRef& ref) const;

    // --- fields, in this order

    double sweepBandwidth = 0.5;
    int32_t sweepFilterMode = -1;
    int32_t sweepLayer = 0;
    std::map<int32_t, CControlSurfacePointRef> sweepPoints;   // group -> its temporary point
    CControlSurfacePointRef sweepMainPoint;
    std::vector<int32_t> sweepGroups;
    CTarget<CValueList*> sweepGroupList;
    int32_t sweepSavedLayer = -1;
    CString sweepSavedTitleX;
    CString sweepSavedTitleY;
    CControlSurfaceBase* surface = nullptr;        // borrowed: the owner

private:
    /// The objects named by the surface's "label-units-x" and "label-units-y"; both required.
    [[nodiscard]] CErrorChain* findLabels(CObject*& labelX, CObject*& labelY);

    CControlSurfaceSweep(const CControlSurfaceSweep&) = delete;
    CControlSurfaceSweep& operator=(const CControlSurfaceSweep&) = delete;
};

} // namespace brv
