/*
 * Fits the plot rectangle into the view, turns the layers' normalised points into lists of shown
 * points, segments and slider bands, and paints from those lists. A change of the view area
 * computes the rectangle first, then the shown points, then the hairline views, as each step uses
 * the results of the one before. Between such changes a dirty flag makes prepareDraw rebuild the
 * shown points before a frame is painted. draw walks the finished lists and does not recompute
 * positions, so whatever alters points or layers has to cause a rebuild first.
 */
#include "UI/Surface/CControlSurfaceVisual.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CUIParam.h"
#include "Other/Graphics/CBrushSet.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

constexpr double kTiny = CControlSurfaceBase::kTiny;
// Tolerance for rounding errors at the plot's border: a position of 1.000004 still counts as
// inside, while 1.00002 does not and is drawn faded.
constexpr double kInRangeSlack = 0.00001;

int32_t roundPixel(double v)
{
    return static_cast<int32_t>(roundNearest(v));
}

// Rounds to the nearest tenth of a pixel: 12.34 becomes 123.4, then 123, then 12.3.
double tenth(double v)
{
    return roundNearest(10.0 * v) * 0.1;
}

// Takes its argument by value because clampValue changes the variable it is given; the caller's
// point keeps its unclamped position.
double clamped(double v)
{
    CControlSurfaceBase::clampValue(v, 0.0, 1.0);
    return v;
}

// Compares the name a reference was bound to instead of looking the ruler up, so a match does not
// depend on the ruler object being found. It fits the references updateHairlines makes, which
// carry a fixed name and no attribute name.
bool isRulerOf(const CTarget<CRuler*>& ruler, CObject* owner, const CString& name)
{
    return ruler.ownerObject == owner && ruler.attrName.isEmpty() && ruler.fixedName == name;
}

} // namespace

CControlSurfaceVisual::~CControlSurfaceVisual() = default;

// ---------------------------------------------------------------------------------------
// The plot rectangle

CErrorChain* CControlSurfaceVisual::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // mx and my are margins of half the largest knob, so that a knob at the end of its travel
    // stays within the view. useX and useY tell which margins are applied; outside slider mode
    // neither is, and the plot fills the view.
    double mx = 0.0;
    double my = 0.0;
    bool useX = false;
    bool useY = false;
    if (isSliderMode) {
        for (const auto& record : layers) {
            const bool vertical = record->isVertical;
            // A layer with several points also needs the margin across its sliders, where the
            // outer knobs may sit at the border. A lone vertical slider with a 20 by 30 knob gets
            // only the vertical margin: mx falls back to 0 and my is 15.
            if (record->pointCount > 1) {
                if (vertical)
                    useX = true;
                else
                    useY = true;
            }
            for (int32_t i = 0; i < record->pointCount; ++i) {
                double w = 0.0;
                double h = 0.0;
                getImageSize(vertical ? kImageKnobVertical : kImageKnobHorizontal, true, w, h);
                if (w / 2.0 > mx) {
                    mx = w / 2.0;
                    if (!vertical)
                        useX = true;
                }
                if (h / 2.0 > my) {
                    my = h / 2.0;
                    if (vertical)
                        useY = true;
                }
            }
        }
    }
    if (!useX)
        mx = 0.0;
    if (!useY)
        my = 0.0;
    const CRealRect area = totalRect();
    // The old rectangle is kept so that the rulers are laid out again only when one of its four
    // values has moved by more than kTiny.
    const double before[4] = {plotLeft, plotTop, plotWidth, plotHeight};
    plotLeft = mx;
    plotTop = my;
    // The lower bound keeps the size positive in a view smaller than its margins: a width of 16
    // with mx at 10 gives 0.001, not -4.
    plotWidth = std::max(0.001, area.width - 2.0 * mx);
    plotHeight = std::max(0.001, area.height - 2.0 * my);
    const double after[4] = {plotLeft, plotTop, plotWidth, plotHeight};
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(after[i] - before[i]) > kTiny) {
            setRulerRanges();
            break;
        }
    }
    // Runs even when the rectangle is unchanged, because image positions include the view's own
    // origin, which the comparison above does not cover.
    if (CErrorChain* error = updateShownPoints())
        return BRV_PASS(error, fullName);
    // Has to follow updateShownPoints, which fills the band count, band rectangles and knob
    // positions used here.
    if (CErrorChain* error = updateHairlines())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CControlSurfaceVisual::setRulerRanges()
{
    for (const auto& reference : rulers) {
        CRuler* ruler = reference->find();
        if (ruler == nullptr)
            continue;
        if (ruler->isVertical) {
            // A vertical scale runs from its maximum at the top down to its minimum.
            ruler->scale.maxPos = plotTop;
            ruler->scale.minPos = plotTop + plotHeight - 1.0;
        } else {
            // The range ends on the last pixel inside the plot: with plotLeft 10 and plotWidth 200
            // it runs from 10 to 209, which are also the x positions of points at 0 and 1.
            ruler->scale.minPos = plotLeft;
            ruler->scale.maxPos = plotLeft + plotWidth - 1.0;
        }
        ruler->isRangeFixed = true;
        ruler->queueLayout();
    }
}

// ---------------------------------------------------------------------------------------
// The display model

CErrorChain* CControlSurfaceVisual::updateShownPoints()
{
    // Remembered so that the event at the end is sent only if the number of bands has really
    // changed.
    const int32_t oldCount = bandCount;
    bandCount = 0;
    shownPoints.clear();
    segments.clear();
    const CRealRect area = totalRect();

    // Layers are walked from last to first, so the points of layer 0 end up at the back of the
    // list and are painted over the others.
    for (int32_t k = static_cast<int32_t>(layers.size()) - 1; k >= 0; --k) {
        CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(k)];
        // The layer's own swatch wins over the surface's. The lookup precedes the visibility test,
        // so a hidden layer with neither swatch also ends the rebuild with an error.
        CColorSwatch* swatch = record.colorSwatch.find();
        if (swatch == nullptr)
            swatch = colorSwatch.find();
        if (swatch == nullptr)
            return BRV_ERROR(fullName, "Unable to locate color swatch");
        if (!record.isVisible || record.order.empty())
            continue;
        const bool vertical = record.isVertical;
        CUIParam* filterMode = record.params[Slot::kFilterMode];

        for (size_t i = 0; i < record.order.size(); ++i) {
            const int32_t p = record.order[i];
            const bool hasNext = i + 1 < record.order.size();
            const int32_t next = hasNext ? record.order[i + 1] : -1;
            // A copy, not a reference: a later pointAt call may grow the layer's vector and move
            // its elements.
            const CControlSurfacePoint point = record.pointAt(p);
            isVerticalBands = vertical ? 1 : 0;

            // Picture numbers are spaced ten apart per kind, so kind 0 starts at 0 and an anchor
            // (kind 3) at 30. The gap leaves room for the shifted variants chosen below.
            int32_t image = isSliderMode ? (vertical ? kImageKnobVertical : kImageKnobHorizontal) : 10 * point.kind;
            double w = 0.0;
            double h = 0.0;
            getImageSize(image, true, w, h);
            // w and h serve only the hit rectangle from here on, which is made smaller than the
            // picture: a vertical slider's knob 20 wide can be grabbed over 13.
            if (isSliderMode) {
                if (vertical)
                    w *= 0.65;
                else
                    h *= 0.65;
            } else {
                w *= 0.85;
                h *= 0.85;
            }

            CControlSurfaceShownPoint shown;
            // Judged on the unclamped position, whereas the drawing position below is clamped. A
            // point at x 1.2 therefore sits on the right border and is painted at half opacity.
            shown.isInRange = point.x > -kInRangeSlack && point.y > -kInRangeSlack && point.x < 1.0 + kInRangeSlack &&
                              point.y < 1.0 + kInRangeSlack;
            shown.x = plotLeft + clamped(point.x) * (plotWidth - 1.0);
            // View pixels grow downwards, so y is turned round: 1 lies at plotTop and 0 at plotTop
            // + plotHeight.
            shown.y = plotTop + (1.0 - clamped(point.y)) * plotHeight;
            shown.isAnchor = point.kind == CControlSurfacePoint::kKindAnchor;
            // An anchor with a fixed y ignores its stored y and sits 15 scaled pixels above the
            // bottom of the plot.
            if (shown.isAnchor && point.isFixedY != 0)
                shown.y = plotTop - 15.0 * g_uiScale + plotHeight;

            shown.colorName = swatch->colorAt(point.color);
            // A filter mode value of practically 0 overrides the point's own colour with entry 0
            // of the swatch.
            if (filterMode != nullptr && std::fabs(filterMode->getValue(p, -1).v[0]) <= kTiny)
                shown.colorName = swatch->colorAt(0);

            const double dx = tenth(shown.x);
            const double dy = tenth(shown.y);
            shown.imageX = roundPixel(area.x + dx);
            shown.imageY = roundPixel(area.y + dy);
            if (!isSliderMode) {
                // ex is what rounding to whole pixels added. With area.x at 0, dx 10.7 rounds to
                // 11 and ex is 0.3, so the image moves back to 10 and takes variant 1; dx 10.4
                // stays at 10 and takes variant 1 as well; dx 10.1 keeps the plain picture.
                // Variant 1 thus covers positions about half a pixel to the right.
                const double ex = shown.imageX - dx - area.x;
                if (ex > 0.25) {
                    shown.imageX -= 1;
                    image += 1;
                } else if (ex < -0.25) {
                    image += 1;
                }
                // The same for y with a step of 2, so the two axes combine into variants 0 to 3.
                const double ey = shown.imageY - dy - area.y;
                if (ey > 0.25) {
                    shown.imageY -= 1;
                    image += 2;
                } else if (ey < -0.25) {
                    image += 2;
                }
            }

            // The tables hold kMaxBands: points beyond get no band.
            if (isSliderMode && record.isEditable && bandCount < kMaxBands) {
                // Band j ties a slider on screen to its point: bandPoints, bandKnobs, bandRects
                // and bandImages all share this index.
                const int32_t j = bandCount;
                const int32_t base = vertical ? kImageKnobVertical : kImageKnobHorizontal;
                bandPoints[j] = CControlSurfacePointRef{k, p};
                bandKnobs[j][0] = shown.imageX;
                bandKnobs[j][1] = shown.imageY;
                double w4 = 0.0;
                double h4 = 0.0;
                double w2 = 0.0;
                double h2 = 0.0;
                getImageSize(base + 4, true, w4, h4);
                getImageSize(base + 2, true, w2, h2);
                // The band's rectangle spans the whole plot along the slider's travel and is
                // centred on the point across it, as wide as the picture at the start of the
                // track.
                if (vertical)
                    bandRects[j] = CRealRect{dx - w2 / 2.0, plotTop, w2, plotHeight};
                else
                    bandRects[j] = CRealRect{plotLeft, dy - h2 / 2.0, plotWidth, h2};
                CControlSurfaceBandImage& band = bandImages[j];
                band.imageBase = base;
                band.endX = band.startX = shown.imageX;
                band.endY = band.startY = shown.imageY;
                CRealRect slot{0.0, 0.0, area.width, area.height};
                // The slot covers the track between the middles of its two end pictures. With
                // plotHeight 170, h2 10 and h4 14 it starts 5 below plotTop and is 158 high.
                if (vertical) {
                    band.endY = roundPixel(area.y + plotTop + plotHeight);
                    band.startY = roundPixel(area.y + plotTop);
                    slot.y = plotTop + h2 / 2.0;
                    slot.height = plotHeight - (h4 + h2) / 2.0;
                } else {
                    band.endX = roundPixel(area.x + plotLeft + plotWidth);
                    band.startX = roundPixel(area.x + plotLeft);
                    slot.x = plotLeft + w2 / 2.0;
                    slot.width = plotWidth - (w4 + w2) / 2.0;
                }
                // A draw slot is made once per band index and reused by later rebuilds; 0 marks an
                // index that has none yet. Without the test every rebuild would add slots.
                if (band.drawSlot == 0)
                    band.drawSlot = addDrawSlot();
                setDrawSlotRect(band.drawSlot, slot.x, slot.y, slot.width, slot.height);
                ++bandCount;
            }

            shown.imageIndex = image;
            shown.layer = k;
            shown.point = p;
            // In view coordinates, unlike imageX and imageY, which include the view's origin.
            shown.hitRect = CRealRect{dx - w / 2.0, dy - h / 2.0, w, h};
            shownPoints.push_back(shown);

            // Segments join neighbours in display order, so the last point starts none. The test
            // against pointCount also keeps pointAt from growing the cache for an index the layer
            // does not have.
            if (record.isDragSegments && hasNext && next < record.pointCount) {
                CControlSurfaceSegment segment;
                segment.color = colorSlots != nullptr ? colorSlots->getColor(record.isEditable ? 2 : 3) : nullptr;
                segment.startLayer = k;
                segment.startPoint = p;
                segment.endLayer = k;
                segment.endPoint = next;
                const CControlSurfacePoint& other = record.pointAt(next);
                // next is fetched before p: if that grows the vector, the pointer to p is taken
                // afterwards, and p itself already exists, so the second call cannot move
                // anything.
                const CControlSurfacePoint* ends[2] = {&record.pointAt(p), &other};
                for (int e = 0; e < 2; ++e) {
                    // The ends are not clamped, so a line to a point outside the plot keeps its
                    // true slope while the point's picture stays on the border.
                    segment.ends[e].x = ends[e]->x * (plotWidth - 1.0) + area.x + plotLeft;
                    segment.ends[e].y = (1.0 - ends[e]->y) * plotHeight + area.y + plotTop;
                }
                segments.push_back(segment);
            }
        }
    }

    if (maxPointNumberShown > 0) {
        // The label views form a pool that grows to the largest number of shown points so far;
        // this method hides surplus views and does not destroy them.
        while (pointNumberViews.size() < shownPoints.size()) {
            CObject* made = nullptr;
            if (CErrorChain* error = createChild(&made, getAttrString(CString("point-num-tag")), CString("point-num"),
                                                 false, nullptr, nullptr))
                return BRV_PASS(error, fullName);
            pointNumberViews.push_back(std::make_unique<CTarget<CView*>>());
            pointNumberViews.back()->init(this, made->fullName, CString::emptyString, this, CString::emptyString);
            pointNumberViews.back()->logIfMissing = true;
        }
        for (size_t i = 0; i < pointNumberViews.size(); ++i) {
            CView* view = pointNumberViews[i]->getChecked();
            if (view == nullptr)
                continue;
            const CString label = i < shownPoints.size()
                                      ? getPointLabel(CControlSurfacePointRef{shownPoints[i].layer, shownPoints[i].point})
                                      : CString();
            // An empty label hides the view, both for a point without a label and for a view
            // beyond the last shown point.
            if (label.isEmpty()) {
                if (CErrorChain* error = view->setAttrInt(CString("is-hidden"), 1, true))
                    return BRV_PASS(error, view->fullName);
                continue;
            }
            if (CErrorChain* error = view->setAttrText(CString("title"), label, true))
                return BRV_PASS(error, fullName);
            if (CErrorChain* error = view->setAttrInt(CString("is-hidden"), 0, true))
                return BRV_PASS(error, view->fullName);
            if (view->area != nullptr) {
                view->area->setOuterBorderLeft(shownPoints[i].x - 10.0 * g_uiScale);
                view->area->setOuterBorderTop(shownPoints[i].y - 10.0 * g_uiScale);
            }
        }
    }

    // Sent after all lists are complete, so that handlers of the event find the new bands.
    if (bandCount != oldCount)
        if (CErrorChain* error = sendEvent(CString("slider-count-changed")))
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Hairline views

CErrorChain* CControlSurfaceVisual::updateHairlines()
{
    if (!isSliderMode)
        return nullptr;
    // One hairline view per band; the view at index e belongs to band e.
    const size_t wanted = static_cast<size_t>(bandCount);
    const size_t have = hairlineViews.size();
    if (wanted > have) {
        for (size_t e = have; e < wanted; ++e) {
            CAttrMap attributes;
            attributes.findOrInsertValue("min-max").setText(getAttrString(CString("min-max")));
            // bandRects holds real pixels, so the scale is divided out for the attribute: 30
            // pixels at a scale of 2 give 15.
            attributes.findOrInsertValue("width").setReal(bandRects[e].width / g_uiScale);
            CObject* made = nullptr;
            if (CErrorChain* error = createChild(&made, getAttrString(CString("hairlines-tag")), CString("hairlines"),
                                                 false, &attributes, nullptr))
                return BRV_PASS(error, fullName);
            hairlineViews.push_back(std::make_unique<CTarget<CView*>>());
            hairlineViews.back()->init(this, made->fullName, CString::emptyString, this, CString::emptyString);
            hairlineViews.back()->logIfMissing = true;
            for (const char* suffix : {".ruler1", ".ruler2"}) {
                CString name(made->fullName);
                name.append(suffix);
                // Both rulers of the new view join the surface's list, which is how setRulerRanges
                // reaches them.
                addRuler()->init(this, name, CString::emptyString, this, CString::emptyString);
            }
        }
        setRulerRanges();
    } else if (wanted < have) {
        for (size_t e = wanted; e < have; ++e) {
            CView* view = hairlineViews[e]->getChecked();
            if (view == nullptr)
                continue;
            for (const char* suffix : {".ruler1", ".ruler2"}) {
                CString name(view->fullName);
                name.append(suffix);
                // The ruler references go before the view is released, as their names are built
                // from its full name. The loop must stop after erase, which invalidates the
                // iterator.
                for (auto it = rulers.begin(); it != rulers.end(); ++it) {
                    if (isRulerOf(**it, this, name)) {
                        rulers.erase(it);
                        break;
                    }
                }
            }
            view->releaseBridged();
        }
        hairlineViews.resize(wanted);
        setRulerRanges();
    }
    const CRealRect area = totalRect();
    for (size_t e = 0; e < wanted; ++e) {
        CView* view = hairlineViews[e]->find();
        // The knob position includes the view's origin, which is taken off again to centre the
        // hairline: knob 150, area.x 40 and width 30 give 150 - 0.5 - 40 - 15 = 94.5.
        if (view != nullptr && view->area != nullptr)
            view->area->setOuterBorderLeft(bandKnobs[e][0] - 0.5 - area.x - 0.5 * bandRects[e].width);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Drawing

bool CControlSurfaceVisual::prepareDraw()
{
    if (isShownPointsDirty) {
        // Cleared before the call, so that a request raised during the rebuild survives until the
        // next frame. Errors in this method are logged, since its result only says whether there
        // is something to paint.
        isShownPointsDirty = false;
        if (CErrorChain* error = updateShownPoints())
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
    }
    // A popup opened since the last frame cancels the pending update of the current graph point
    // instead of running it.
    if (popupOpened) {
        popupOpened = false;
        needsUpdate = false;
    } else if (needsUpdate) {
        needsUpdate = false;
        if (CErrorChain* error = updateCurrentGraphPoint(false))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
    }
    switchSelectionContext();
    // The new point must be current before the readout and the graph point are refreshed from it.
    // The request is cleared even if a step failed, so it is not repeated every frame.
    if (pendingCurrentPoint.layer != -1 && pendingCurrentPoint.point != -1) {
        if (CErrorChain* error = setCurrentPoint(pendingCurrentPoint))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        if (CErrorChain* error = updateCursorReadout())
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        if (CErrorChain* error = updateCurrentGraphPoint(false))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        pendingCurrentPoint = CControlSurfacePointRef();
    }
    if (CErrorChain* error = updateLevelDelta())
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
    return isSliderMode || isSelectionAreaActive || !segments.empty() || isSimpleXyParamMode || !shownPoints.empty() ||
           isCrosshairShown;
}

bool CControlSurfaceVisual::checkDrawInFrame(uint32_t)
{
    return prepareDraw();
}

void CControlSurfaceVisual::nameColors(const CString& name)
{
    // Leaving early on an equal name avoids marking the colours as changed for each of a run of
    // points that share one.
    if (colorSlots == nullptr || colorSlots->colorPrefix == name)
        return;
    colorSlots->colorPrefix = name;
    colorSlots->isChanged = true;
}

bool CControlSurfaceVisual::isHidden(const CControlSurfaceShownPoint& shown) const
{
    const CControlSurfacePointRef ref{shown.layer, shown.point};
    // The main point of a sweep is not painted. With no sweep the reference is normally unset and
    // matches no shown point.
    if (ref == sweep.sweepMainPoint)
        return true;
    const CControlSurfaceLayerRecord* record = layerAt(shown.layer);
    // A missing record counts as hidden; draw relies on this when it indexes layers directly after
    // the check.
    return record == nullptr || record->isFreeformDrawing;
}

void CControlSurfaceVisual::draw()
{
    if (isSimpleXyParamMode && sweep.isRunning())
        return;
    // The colour prefix is changed for each kind of item below, so the one found here is put back
    // at the end.
    const CString before = colorSlots != nullptr ? colorSlots->colorPrefix : CString();
    const CRealRect area = totalRect();
    auto color = [this](int32_t index) { return colorSlots != nullptr ? colorSlots->getColor(index) : nullptr; };
    constexpr int32_t kSlot1 = 1;

    if (isSliderMode) {
        nameColors(CString("CSSliderBarPit"));
        for (int32_t i = 0; i < bandCount; ++i) {
            const CControlSurfaceBandImage& band = bandImages[i];
            // A track consists of its start picture, the stretch between drawn through the band's
            // own slot, and its end picture; the knobs follow later and lie on top.
            drawImage(band.imageBase + 2, true, band.startX, band.startY, kSlot1, 1.0, false, false, false);
            drawImage(band.imageBase + 3, true, band.startX, band.startY, band.drawSlot, 1.0, false, false, false);
            drawImage(band.imageBase + 4, true, band.endX, band.endY, kSlot1, 1.0, false, false, false);
        }
    } else {
        if (isCrosshairShown && !isPanDragActive) {
            fillDrawSlot(crosshairSlotH, color(4), 255);
            fillDrawSlot(crosshairSlotV, color(4), 255);
        }
        if (isDrawSegments) {
            for (size_t i = 0; i < segments.size(); ++i) {
                // The hovered segment is drawn at 4.5 instead of 3.0, unless the grab on it has
                // been lost.
                const double width = static_cast<int32_t>(i) == hoverSegment && !isSegmentGrabLost ? 4.5 : 3.0;
                brushSize = width;
                brush = brushSet != nullptr ? brushSet->findBrush(width) : nullptr;
                drawCurve(segments[i].ends, 2, 1.0, segments[i].color, 255, false);
            }
        }
        CControlSurfaceLayerRecord* active = layerAt(activeLayer);
        CUIParam* xy = active != nullptr ? active->params[CControlSurfaceLayerRecord::kXY] : nullptr;
        // With no segments to show, this mode draws a level line at half the plot's height,
        // provided the active layer's xy ui-param has a bridge.
        if (isSimpleXyParamMode && segments.empty() && xy != nullptr && xy->bridge != nullptr) {
            const double y = area.y + plotTop + plotHeight * 0.5;
            const CPointD line[2] = {{area.x + plotLeft, y}, {area.x + plotLeft + plotWidth, y}};
            drawCurve(line, 2, 1.0, color(2), 255, false);
        }
    }

    for (const CControlSurfaceShownPoint& shown : shownPoints) {
        if (isHidden(shown))
            continue;
        const CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(shown.layer)];
        if (record.isPointsHidden)
            continue;
        const CControlSurfacePointRef ref{shown.layer, shown.point};
        if (shown.isAnchor) {
            // One slot serves all anchors, so it is placed and filled at once for each: a line one
            // pixel wide over the full height of the view.
            setDrawSlotRect(drawSlotD, shown.x, 0.0, 1.0, area.height);
            fillDrawSlot(drawSlotD, color(5), 255);
        }
        // During a freehand stroke all points of editable, usable layers look hovered, not just
        // those in the hover list.
        const bool hovered =
            (isFreehandStrokeActive && record.isEditable && !record.isInactive && !record.isPointsHidden) ||
            std::find(hoverList.begin(), hoverList.end(), ref) != hoverList.end();
        CString name(shown.colorName);
        if (hovered)
            name.append("_Hover");
        nameColors(name);
        // The two reductions multiply: a point of an inactive layer that is also out of range is
        // painted at 0.125.
        double opacity = record.isInactive ? 0.25 : 1.0;
        if (!shown.isInRange)
            opacity *= 0.5;
        if (!isSliderMode) {
            drawImage(shown.imageIndex, true, shown.imageX, shown.imageY, mainDrawSlot, opacity, false, false, false);
        } else if (std::find(selection.begin(), selection.end(), ref) != selection.end()) {
            drawImage(shown.imageIndex + 1, true, shown.imageX, shown.imageY, mainDrawSlot, opacity, false, false,
                      false);
        } else {
            // The shadow is painted before the knob so that it lies beneath; a selected knob has
            // none.
            if (!isShadowHidden)
                drawImage(shown.imageIndex + 5, true, shown.imageX, shown.imageY, mainDrawSlot, 0.33, false, false,
                          false);
            drawImage(shown.imageIndex, true, shown.imageX, shown.imageY, mainDrawSlot, opacity, false, false, false);
        }
    }

    if (!isSliderMode) {
        nameColors(CString("CSSelectLine"));
        // A second pass over the points, so that selection marks lie above every point and not
        // only above those painted earlier.
        for (const CControlSurfaceShownPoint& shown : shownPoints) {
            if (isHidden(shown))
                continue;
            const CControlSurfaceLayerRecord& record = *layers[static_cast<size_t>(shown.layer)];
            const CControlSurfacePointRef ref{shown.layer, shown.point};
            bool selected = std::find(selection.begin(), selection.end(), ref) != selection.end();
            const bool current = ref == currentPoint;
            // Previews the result while the area is being dragged: editable points inside look
            // selected already, and points of inactive or hidden layers look unselected even if
            // they are in the selection.
            if (isSelectionAreaActive && !isZoomAreaActive && isInZoomRect(shown.x, shown.y)) {
                if (record.isEditable)
                    selected = true;
                if (record.isInactive || record.isPointsHidden)
                    selected = false;
            }
            if (!selected && !current)
                continue;
            // Marks follow the point's picture number and so keep its half-pixel variant. Picture
            // 2 gets mark 12, or 22 when current; an anchor's picture 31 gets 41, or 71 when
            // current.
            int32_t overlay = shown.imageIndex + 10;
            double opacity = 0.5;
            if (current) {
                opacity = 1.0;
                if (overlay >= 10 && overlay <= 19)
                    overlay = shown.imageIndex + 20;
                if (overlay >= 40 && overlay <= 49)
                    overlay += 30;
            }
            drawImage(overlay, true, shown.imageX, shown.imageY, mainDrawSlot, opacity, false, false, false);
        }
        if (isSelectionAreaActive) {
            // The fill comes first so that the four edge pictures drawn into the same slot stay
            // visible above it.
            fillDrawSlot(selectionAreaSlot, color(0), 255);
            drawImage(50, true, selectionAreaCorners[1][0], selectionAreaCorners[1][1], selectionAreaSlot, 1.0, true,
                      false, false);
            drawImage(50, true, selectionAreaCorners[3][0], selectionAreaCorners[3][1], selectionAreaSlot, 1.0, true,
                      false, false);
            drawImage(60, true, selectionAreaCorners[0][0], selectionAreaCorners[0][1], selectionAreaSlot, 1.0, false,
                      true, false);
            drawImage(60, true, selectionAreaCorners[2][0], selectionAreaCorners[2][1], selectionAreaSlot, 1.0, false,
                      true, false);
        }
    }
    nameColors(before);
}

} // namespace brv
