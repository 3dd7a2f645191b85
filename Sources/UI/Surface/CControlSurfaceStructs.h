#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Params/CElementValue.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Surface/CControlSurfaceDisplayRecords.h"
#include "UI/Surface/CControlSurfaceLayerRecord.h"
#include "UI/Surface/CControlSurfacePoint.h"
#include "UI/Surface/CControlSurfaceSweep.h"
#include "UI/Views/CView.h"

namespace brv {

class CAudioInterfaceClient;
class CColorSwatch;
class CGlobalSettings;
class CRuler;
class CSpectrumContainer;
class CTextView;

/// One "add-band-auto-types" triple: a new point whose x (as the x ui-param shows it, rounded)
/// lies in low … high gets the filter type.
struct CControlSurfaceAutoType
{
    int32_t type = 0;
    int32_t low = 0;
    int32_t high = 0;
};

/// A staged move of one point, in normalised ui-param units.
struct CControlSurfacePointMove
{
    double dx = 0.0;
    double dy = 0.0;
    bool moveX = false;
    bool moveY = false;
    int32_t layer = -1;
    int32_t point = -1;
};

/// One write of a flush of point changes into an element of a ui-param. Writes to the same
/// element apply in the order they were made: a whole value, or its first or second part.
struct CControlSurfaceStagedWrite
{
    static constexpr uint8_t kWhole = 1;
    static constexpr uint8_t kFirst = 2;
    static constexpr uint8_t kSecond = 4;
    CUIParam* param = nullptr;
    int32_t point = -1;
    int32_t order = 0;   // rank of the write in its flush
    uint8_t parts = 0;
    CElementValue value;
};

/// The data of the control surface: its layers and points, selection, hover, drag and display
/// model state (data only; the levels above hold the code).
///
/// Owned by its parent in the object tree; layer records, display records and references are
/// owned here, the objects they point to are not. User-interface thread.
class CControlSurfaceStructs : public CView
{
public:
    static constexpr int32_t kMaxBands = 30;
    using PointList = std::vector<CControlSurfacePointRef>;

    CControlSurfaceStructs() = default;
    ~CControlSurfaceStructs() override = default;

    // --- fields, in this order

    CControlSurfacePointRef currentPointAtPress;
    CControlSurfacePointRef currentPoint;       // its point index is "curpos-band-sel"
    CControlSurfacePointRef pendingCurrentPoint; // made current at the next frame
    double plotLeft = 0.0;                      // view pixels
    double plotTop = 0.0;
    double plotWidth = 0.001;
    double plotHeight = 0.001;
    std::vector<CControlSurfaceAutoType> autoTypes;
    double popupAddPositionX = 0.0;
    double popupAddPositionY = 0.0;
    int32_t popupAddLayer = 0;
    int32_t drawSlotD = 0;
    double pendingScrollX = 0.0;
    double pendingScrollY = 0.0;
    CTarget<CObject*> autoScrollTimer;
    int32_t crosshairSlotH = 0;
    int32_t crosshairSlotV = 0;
    CDragInfo dragInfo;
    CControlSurfacePointRef dragPoint;
    int32_t dragSegment = -1;
    double grabOffsetX = 0.0;
    double grabOffsetY = 0.0;
    std::vector<CPointD> dragStartPositions;
    double grabbedSegmentFraction = 0.0;
    std::vector<CControlSurfaceShownPoint> shownPoints;
    std::vector<CControlSurfacePointSnapshot> pointSnapshots;
    CControlSurfacePointRef selectedPoint;      // never assigned after construction
    double freehandLastX = 0.0;
    double freehandLastY = 0.0;
    double freehandRightButtonDelta = 0.0;
    double freehandStrokeLength = 0.0;
    CTarget<CGlobalSettings*> globalSettings;
    std::vector<std::unique_ptr<CTarget<CView*>>> hairlineViews;
    CControlSurfacePointRef hoverPoint;
    PointList hoverList;
    int32_t hoverSegment = -1;
    CControlSurfacePointRef hoverBand;
    CTarget<CAudioInterfaceClient*> interfaceClient;

    bool isValueDragActive = false;
    bool isCrosshairShown = false;
    bool isResetByDoubleClick = false;
    bool isDblclickAddPoint = false;
    bool isSegmentGrabLost = false;
    bool isDragGestureStarted = false;
    bool isDrawSegments = false;
    bool isExportX = false;
    bool isExportY = false;
    bool isExportBw = false;
    bool isFreehandStrokeActive = false;
    bool isFreehandModeAllowed = false;
    bool isGainShown = false;
    bool isMouseOutside = true;
    bool isSelectionAreaActive = false;
    bool isSelectionAreaEnabled = false;
    bool isShadowHidden = true;
    bool isShowHairlines = false;
    bool isWholeLayerMode = false;
    bool popupOpened = false;
    bool isSimpleXyIgnoreMinmax = false;
    bool isSimpleXyParamMode = false;
    bool isSliderMode = false;
    bool isZoomAreaActive = false;
    bool isZoomingEnabled = false;
    bool isPanDragActive = false;

    CControlSurfacePointRef lastAddedPoint;
    std::vector<std::unique_ptr<CControlSurfaceLayerRecord>> layers;
    std::vector<CControlSurfacePointMove> pendingPointMoves;
    CTarget<CColorSwatch*> colorSwatch;
    int32_t activeLayer = 0;
    int32_t maxPointNumberShown = 0;
    int32_t maxPointNumberShownGroups = 0;
    bool isAutoScrollPending = false;
    bool needsUpdate = false;
    bool isPointPress = false;
    bool isShownPointsDirty = false;
    CUIParamChangeGroup changeGroup;
    std::vector<std::unique_ptr<CTarget<CView*>>> pointNumberViews;
    CControlSurfaceBandImage bandImages[kMaxBands];
    int32_t bandCount = 0;
    int32_t bandKnobs[kMaxBands][2] = {};       // window pixels
    CRealRect bandRects[kMaxBands];             // view pixels
    CControlSurfacePointRef bandPoints[kMaxBands];
    int32_t isVerticalBands = 0;
    std::vector<std::unique_ptr<CTarget<CRuler*>>> rulers;
    CTarget<CView*> scrollerBaseViewX;
    CTarget<CView*> scrollerBaseViewY;
    CTarget<CView*> scrollerBaseViewYAlt;
    std::vector<CControlSurfaceSegment> segments;
    PointList selection;
    PointList grabbedSegmentEnds;
    PointList selection2;                       // the points selected by a direct click
    CString selectionContext;
    CString requestedSelectionContext;
    PointList selectionBeforeGrab;
    PointList selectionAtPress;
    int32_t grabbedSegment = -1;
    CRealRect selectionAreaRect;
    int32_t selectionAreaSlot = 0;
    int32_t selectionAreaCorners[4][2] = {};
    CPointD selectionAreaStart;
    CPointD selectionAreaEnd;
    std::map<CString, PointList> savedSelections;
    std::map<CString, PointList> savedSelections2;
    CTarget<CSpectrumContainer*> spectrumContainer;
    CControlSurfaceSweep sweep;
    std::set<int32_t> wholeLayerSet;
    // The points whose values are to be written, each once; ordered by layer and point when
    // read. The flush's buffers keep their room from one flush to the next, so a drag's
    // frames allocate nothing once the first has run.
    std::vector<CControlSurfacePointRef> dirtyElements;
    std::vector<CControlSurfaceStagedWrite> stagedWrites;
    std::vector<int32_t> stagedResortLayers;
    std::vector<CElementValue> stagedRun;
    CTarget<CObject*> unholdTimer;
    CTarget<CObject*> updateTimer;
    bool hadSelectionAtPress = false;
    double zoomAnchorX = 0.0;
    double zoomAnchorY = 0.0;
    CTarget<CTextView*> zoomInLabel;

private:
    CControlSurfaceStructs(const CControlSurfaceStructs&) = delete;
    CControlSurfaceStructs& operator=(const CControlSurfaceStructs&) = delete;
};

} // namespace brv
