// The control surface's set-up: references, document flags, the read-out's first values,
// draw and colour slots, the auto types, the auto-scroll timer; and the selection contexts.

#include "UI/Surface/CControlSurfaceBase.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Meters/CRuler.h"
#include "UI/Surface/CSpectrumContainer.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"
#include "Other/Interface/CAudioInterfaceClient.h"

namespace brv {

CControlSurfaceBase::~CControlSurfaceBase() = default;

// The first failing step ends the set-up, leaving the steps after it undone.
CErrorChain* CControlSurfaceBase::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);

    // globalSettings names its object outright; the two references after it give an attribute name
    // instead, so the document decides which objects they find.
    globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, this, CString::emptyString);
    globalSettings.logIfMissing = true;
    interfaceClient.init(this, CString::emptyString, CString::emptyString, this, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    colorSwatch.init(this, CString::emptyString, CString::emptyString, this, CString("color-swatch"));
    colorSwatch.logIfMissing = true;
    // Needs the interface client, so it has to come after interfaceClient is bound.
    changeGroup.start(interfaceClient.find());

    CStringList rulerNames;
    getAttrString(CString("ruler")).split(rulerNames, ' ', true);
    for (int i = 0; i < rulerNames.count(); ++i)
        addRuler()->init(this, rulerNames[i], CString::emptyString, this, CString::emptyString);

    freehandRightButtonDelta = getAttrReal(CString("freehand-right-button-delta"));
    isDblclickAddPoint = getAttrBool(CString("is-dblclick-add-point"));
    isDrawSegments = getAttrBool(CString("is-draw-segments"));
    isExportX = getAttrBool(CString("is-export-x"));
    isExportY = getAttrBool(CString("is-export-y"));
    isExportBw = getAttrBool(CString("is-export-bw"));
    isFreehandModeAllowed = getAttrBool(CString("is-freehand-mode-allowed"));
    isGainShown = getAttrBool(CString("is-gain-shown"));
    isSelectionAreaEnabled = getAttrBool(CString("is-selection-area-enabled"));
    isSimpleXyIgnoreMinmax = getAttrBool(CString("is-simple-xy-ignore-minmax"));
    isSimpleXyParamMode = getAttrBool(CString("is-simple-xy-param-mode"));
    isZoomingEnabled = getAttrBool(CString("is-zooming-enabled"));
    maxPointNumberShown = getAttrInt(CString("max-point-number-shown"));
    maxPointNumberShownGroups = getAttrInt(CString("max-point-number-shown-groups"));
    // Has to follow the attribute reads: simple-xy mode allows freehand drawing even when
    // "is-freehand-mode-allowed" says no.
    if (isSimpleXyParamMode)
        isFreehandModeAllowed = true;
    needsUpdate = true;

    if (CErrorChain* error = setAttrText(CString("curpos-active-color"), CString("Default"), true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrText(CString("curpos-alignment"), CString("bottom"), true))
        return BRV_PASS(error, fullName);
    static const char* const kReadoutInts[][2] = {{"curpos-band-sel", "-1"},    {"curpos-hide-labels", "1"},
                                                  {"curpos-hide-spectrum", "1"}, {"curpos-hide-values", "1"},
                                                  {"curpos-hide-td-values", "1"}};
    // Only the first character of the text counts: a leading minus gives -1, and everything else
    // gives 1. An entry with another number needs this expression changed as well.
    for (const auto& entry : kReadoutInts)
        if (CErrorChain* error = setAttrInt(CString(entry[0]), entry[1][0] == '-' ? -1 : 1, true))
            return BRV_PASS(error, fullName);

    // Tiny but not zero, because addPoint divides by both sizes and they hold these values until
    // something sets the real ones.
    plotWidth = 0.001;
    plotHeight = 0.001;
    selectionAreaSlot = addDrawSlot();
    crosshairSlotH = addDrawSlot();
    crosshairSlotV = addDrawSlot();
    drawSlotD = addDrawSlot();
    isCrosshairShown = false;
    isShowHairlines = getAttrBool(CString("is-show-hairlines"));

    // The colour slots may be absent. Slot 3 alone takes its colour name from an attribute; the
    // others are fixed.
    if (colorSlots != nullptr) {
        colorSlots->setColorName(0, CString("/CSSelectBG"));
        colorSlots->setColorName(1, CString("/CSSelectLine"));
        colorSlots->setColorName(2, CString("/CSSegment"));
        colorSlots->setColorName(3, getAttrString(CString("segment-underlay-color")));
        colorSlots->setColorName(4, CString("/CrosshairLine"));
        colorSlots->setColorName(5, CString("/GraphCurrentLines"));
    }

    parseAutoTypes(getAttrString(CString("add-band-auto-types")));

    scrollerBaseViewX.init(this, CString::emptyString, CString::emptyString, this, CString("scroller-base-view-x"));
    scrollerBaseViewY.init(this, CString::emptyString, CString::emptyString, this, CString("scroller-base-view-y"));
    scrollerBaseViewYAlt.init(this, CString::emptyString, CString::emptyString, this,
                              CString("scroller-base-view-y-alt"));
    spectrumContainer.init(this, CString::emptyString, CString::emptyString, this, CString("spectrum-container"));

    // The last argument is the event name the tick is forwarded to, so it must match the
    // "auto-scroll-timer" entry in CControlSurface::buildHandlerMap.
    if (CErrorChain* error = createTimer("auto-scroll-timer", "fps", kAutoScrollFps, autoScrollTimer,
                                         "auto-scroll-timer"))
        return BRV_PASS(error, fullName);

    // The surface listens to its own name here: "on-csv-load" and "on-csv-save" lead to the two
    // "perform-" handlers, whose names must match the handler map.
    listenObject(fullName, CString("on-csv-load"), CString("perform-csv-load"));
    listenObject(fullName, CString("on-csv-save"), CString("perform-csv-save"));
    return nullptr;
}

CErrorChain* CControlSurfaceBase::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sweep.init(this))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    if (isZoomingEnabled) {
        zoomInLabel.init(this, CString::emptyString, CString::emptyString, this, CString("zoom-in-label"));
        zoomInLabel.logIfMissing = true;
    }
    // Sent last, so that a listener finds the sweep, the read-out and the zoom label already set
    // up.
    if (CErrorChain* error = sendEvent(CString("control-surface-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CControlSurfaceBase::startAutoScroll()
{
}

CErrorChain* CControlSurfaceBase::updateShownPoints()
{
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Set-up helpers

CControlSurfaceAutoType* CControlSurfaceBase::addAutoType()
{
    // The entries are stored by value, so the returned pointer holds only until the next call,
    // which may move the vector. parseAutoTypes fills each entry before it adds another.
    autoTypes.push_back(CControlSurfaceAutoType());
    return &autoTypes.back();
}

CTarget<CRuler*>* CControlSurfaceBase::addRuler()
{
    // Each reference is allocated on its own, so its address stays the same while the list grows
    // and earlier pointers remain usable.
    rulers.push_back(std::make_unique<CTarget<CRuler*>>());
    return rulers.back().get();
}

void CControlSurfaceBase::parseAutoTypes(const CString& text)
{
    if (text.isEmpty())
        return;
    CStringList parts;
    text.split(parts, ',', true);
    if (parts.count() < 3)
        return;
    // Steps over whole triples only. With seven parts, i = 0 and i = 3 pass the test (2 < 7, 5 <
    // 7) and i = 6 fails (8 < 7), so the seventh part is dropped.
    for (int i = 0; i + 2 < parts.count(); i += 3) {
        int32_t numbers[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            numbers[k] = parts[i + k].trim().toInt(&ok);
            // A bad number keeps its place, so the following triples do not shift. "20,abc,3"
            // becomes low 20, high 0, type 3, a range that no value can meet.
            if (!ok)
                numbers[k] = 0;
        }
        CControlSurfaceAutoType* type = addAutoType();
        type->low = numbers[0];
        type->high = numbers[1];
        type->type = numbers[2];
    }
}

int32_t CControlSurfaceBase::autoTypeFor(double value) const
{
    // Rounding closes the gaps between whole-number ranges: with 20 to 80 followed by 81 to 200, a
    // value of 80.4 becomes 80 and matches the first, where unrounded it would match neither. When
    // ranges overlap, the earlier entry wins.
    const double rounded = roundNearest(value);
    for (const CControlSurfaceAutoType& type : autoTypes)
        if (rounded >= type.low && rounded <= type.high)
            return type.type;
    return 0;
}

void CControlSurfaceBase::setLayerPoints(int32_t layer, const std::vector<CControlSurfacePoint>& newPoints)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return;
    // The copy must be taken before the records are replaced, since the loop below reads the old
    // coordinates from it.
    const std::vector<CControlSurfacePoint> old = record->points;
    record->points = newPoints;
    // Points are matched by index and only over the shorter list. Going from three points to five,
    // points 0 to 2 keep their unfixed coordinates and points 3 and 4 take theirs from the new
    // records.
    for (size_t i = 0; i < old.size() && i < record->points.size(); ++i) {
        CControlSurfacePoint& point = record->points[i];
        if (point.isFixedX == 0)
            point.x = old[i].x;
        if (point.isFixedY == 0)
            point.y = old[i].y;
    }
    resetHover();
    // The new list may be shorter, so the current point goes back into the selection only if its
    // reference still names a point.
    if (isValidRef(currentPoint))
        addToSelection(currentPoint, false);
    refreshLayer(layer);
}

void CControlSurfaceBase::switchSelectionContext()
{
    if (requestedSelectionContext == selectionContext)
        return;
    // Both lists must be filed before selectionContext changes; afterwards they would land under
    // the new context and overwrite the selection about to be restored.
    savedSelections[selectionContext] = selection;
    savedSelections2[selectionContext] = selection2;
    selectionContext = requestedSelectionContext;
    selection = savedSelections[selectionContext];
    selection2 = savedSelections2[selectionContext];
    // A saved selection can outlast its points, because the layers may change while another
    // context is active. References that no longer name a point are dropped and the rest keep
    // their order.
    for (PointList* list : {&selection, &selection2}) {
        PointList kept;
        for (const CControlSurfacePointRef& ref : *list)
            if (isValidRef(ref))
                kept.push_back(ref);
        *list = kept;
    }
}

CErrorChain* CControlSurfaceBase::createTimer(const char* name, const char* rateName, double rate,
                                              CTarget<CObject*>& reference, const char* handler)
{
    CAttrMap overrides;
    CAttrValue& value = overrides.findOrInsertValue(rateName);
    // The integer conversion cuts off a fraction, so an "fps" rate of 59.9 would be set as 59;
    // other rate names keep the full value.
    if (CString(rateName) == CString("fps"))
        value.setInt(static_cast<int32_t>(rate));
    else
        value.setReal(rate);
    CObject* timer = nullptr;
    if (CErrorChain* error =
            createChild(&timer, getAttrString(CString("timer-tag")), CString(name), false, &overrides, nullptr))
        return BRV_PASS(error, fullName);
    // The child is bound by its full name, which is known only after createChild has succeeded.
    reference.init(this, timer->fullName, CString::emptyString, this, CString::emptyString);
    reference.logIfMissing = true;
    // Without a handler the timer is created and bound, but its tick is not forwarded by this
    // reference.
    if (handler != nullptr)
        reference.forwardEvent(CString("tick"), CString(handler));
    return nullptr;
}

void CControlSurfaceBase::queueLayout()
{
    // Before the view has an area with a value table there is nothing to queue, and the call has
    // no effect.
    if (area != nullptr && area->valueTable != nullptr) {
        // The points changed, not necessarily the rectangles: the area update must run.
        area->isForcedNotice = true;
        area->valueTable->queueChangedLayout(area);
    }
}

} // namespace brv
