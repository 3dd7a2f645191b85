#pragma once

#include <cstdint>
#include <vector>

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Surface/CControlSurfacePoint.h"

namespace brv {

class CColorSwatch;
class CMinMax;
class CUIParam;

/// The surface's record of one layer: the layer's settings, its twelve ui-param slots and the
/// cache of its point records. Created by CControlSurfaceBase::addLayer, written mostly by the
/// layer object (CControlSurfaceLayer) and kept until the surface goes.
///
/// Owned by the surface's layer list; the ui-params are borrowed (children of the layer
/// object). User-interface thread.
class CControlSurfaceLayerRecord
{
public:
    /// The ui-param slots, in the order the surface walks them.
    enum Slot : int32_t {
        kCount = 0,
        kXY,
        kX,
        kY,
        kBW,
        kDyn,
        kFilterMode,
        kPrevFilterMode,
        kSel,
        kReset,
        kFreeformDrawing,
        kHidePoints,
        kSlotCount
    };

    CControlSurfaceLayerRecord() = default;

    /// Point record i (i >= 0); the records grow to i + 1 when needed, each new one a copy of
    /// defaultPoint.
    CControlSurfacePoint& pointAt(int32_t i);
    /// Whether i names one of the layer's points (0 … pointCount - 1).
    bool hasPoint(int32_t i) const { return i >= 0 && i < pointCount; }
    CUIParam* param(Slot slot) const { return params[slot]; }

    // --- fields, in this order

    CTarget<CColorSwatch*> colorSwatch;
    CControlSurfacePoint defaultPoint;          // template of points made later
    CString filterModeValueList;                // full name of the filter types' value list
    double freeformDistanceThreshold = 0.05;
    int32_t freeformPointCount = 60;
    bool isInactive = false;                    // some ui-param of the layer is not usable
    bool isDragSegments = false;
    bool isEditable = false;
    bool isFreeformDrawing = false;
    bool isPointsHidden = false;
    bool isSorted = false;
    bool isVertical = false;
    bool isVisible = true;
    CString linkedLayerName;
    double minDistance = -1.0;
    CTarget<CMinMax*> minMaxX;
    CTarget<CMinMax*> minMaxY;
    CTarget<CMinMax*> minMaxYAlt;
    CString name;
    int32_t pointCount = 0;                     // the bound of point indices
    std::vector<int32_t> order;                 // point indices in display order
    CUIParam* params[kSlotCount] = {};          // borrowed
    std::vector<CControlSurfacePoint> points;

private:
    CControlSurfaceLayerRecord(const CControlSurfaceLayerRecord&) = delete;
    CControlSurfaceLayerRecord& operator=(const CControlSurfaceLayerRecord&) = delete;
};

} // namespace brv
