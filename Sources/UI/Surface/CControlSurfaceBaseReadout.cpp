// The control surface's coordinates: plot positions against ui-param values on linear and
// logarithmic axes, and the cursor read-out (crosshair, value, note and bandwidth texts).

#include "UI/Surface/CControlSurfaceBase.h"

#include <cmath>

#include "Audio/Values/Converters/CAudioParamConverterFreq.h"
#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/RoundToInt32.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CInputState.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Absolute tolerance shared with the class. It guards divisors and tells whether a scale power
// differs from 1.
constexpr double kTiny = CControlSurfaceBase::kTiny;
// 12 / ln 2: semitones per natural-log unit of a frequency ratio.
constexpr double kSemitonesPerLog = 17.312340490667562;

// The comparison is inclusive, and NaN compares false, so a NaN difference passes this guard and
// is caught later by finiteOrZero.
bool isTiny(double v)
{
    return std::fabs(v) <= kTiny;
}

/// A scale power that is no positive finite number stretches nothing (as the rulers take it).
double powerOf(const CMinMax& minMax)
{
    const double s = minMax.scalePower;
    return std::isfinite(s) && s > 0.0 ? s : 1.0;
}

// Keeps NaN and infinities out of positions and texts by turning them into 0.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

// Clamps value in place and returns what it held before, so a caller can tell whether it moved.
// Low is tested first and therefore wins if the limits cross. NaN fails both tests and stays as it
// is.
double CControlSurfaceBase::clampValue(double& value, double low, double high)
{
    const double before = value;
    if (low > value)
        value = low;
    else if (high < value)
        value = high;
    return before;
}

// Converts between a position on the drawn axis, which spans the layer's CMinMax, and the param's
// normalized value, which spans its own displayed numbers. With toValue the position becomes a
// param value, otherwise the reverse. Both ways go through the displayed number v. The input comes
// back unchanged if the layer, range or param is missing. Results are not clamped, so they leave
// 0..1 when the two spans differ.
double CControlSurfaceBase::mapAxisValue(int32_t axis, int32_t layer, double value, bool toValue)
{
    if (isSimpleXyParamMode && isSimpleXyIgnoreMinmax)
        return value;
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr)
        return value;
    // A combined XY param holds both axes, so the axis number selects its component. A separate X
    // or Y param has its number in component 0.
    CUIParam* param = record->params[Slot::kXY];
    int32_t component = axis;
    if (param == nullptr) {
        param = record->params[axis == 1 ? Slot::kY : Slot::kX];
        component = 0;
    }
    // logIfMissing is off only during find() and is then put back, because a layer without a range
    // is an ordinary case here.
    CTarget<CMinMax*>& reference = axis == 1 ? record->minMaxY : record->minMaxX;
    const bool logged = reference.logIfMissing;
    reference.logIfMissing = false;
    CMinMax* minMax = reference.find();
    reference.logIfMissing = logged;
    if (minMax == nullptr || param == nullptr)
        return value;

    // The displayed numbers at normalized 0 and 1 are the param's ends, in the same unit as the
    // range's m0 and m1.
    const double lo = param->getDisplayedNumber(0.0, component);
    const double hi = param->getDisplayedNumber(1.0, component);
    const double m0 = minMax->minValue;
    const double m1 = minMax->maxValue;
    const double s = powerOf(*minMax);
    const bool isPowered = !isTiny(s - 1.0);
    // Equal ends and logarithmic ends that are not positive have no mapping: they give 0
    // rather than a division by zero or the logarithm of a negative number.
    const bool logOk = lo > 0.0 && hi > 0.0 && m0 > 0.0 && m1 > 0.0;

    if (toValue) {
        double x = value;
        // Undoes the stretch of the axis: with s = 2, position 0.25 becomes 0.5. Negative input is
        // cut to 0 first, as pow of a negative base with a fractional exponent is NaN.
        if (isPowered)
            x = x < 0.0 ? 0.0 : std::pow(x, 1.0 / s);
        if (!minMax->isLog) {
            if (isTiny(hi - lo))
                return 0.0;
            // Linear case: a range of 0..20 and a param of 0..10 turn position 0.25 into the
            // number 5 and the value 0.5.
            return finiteOrZero((m0 + (m1 - m0) * x - lo) / (hi - lo));
        }
        if (isTiny(lo) || !logOk || isTiny(std::log(hi / lo)))
            return 0.0;
        // Interpolates in logarithms: on a range of 20..20000, position 1/3 gives 200, which for a
        // param of 20..2000 is the value 0.5.
        const double v = std::exp(std::log(m1 / m0) * x + std::log(m0));
        return finiteOrZero((std::log(v) - std::log(lo)) / std::log(hi / lo));
    }

    // The way back: the param value becomes a displayed number, then a position within m0..m1. The
    // stretch is applied last, mirroring its removal first in the other direction.
    double u = 0.0;
    if (!minMax->isLog) {
        const double v = lo + (hi - lo) * value;
        u = isTiny(m1 - m0) ? 0.0 : (v - m0) / (m1 - m0);
    } else if (isTiny(m0) || !logOk || isTiny(std::log(m1 / m0))) {
        u = 0.0;
    } else {
        const double v = std::exp(std::log(hi / lo) * value + std::log(lo));
        u = (std::log(v) - std::log(m0)) / std::log(m1 / m0);
    }
    u = finiteOrZero(u);
    // Inverse of the 1/s power above: with s = 2, 0.5 goes back to 0.25.
    if (isPowered)
        return u < 0.0 ? 0.0 : std::pow(u, s);
    return u;
}

// Reads the displayed number straight from the range, with no param involved. It uses the same
// unstretching and interpolation as mapAxisValue: on a linear range of -24..24 with power 1,
// position 0.75 gives 12.
double CControlSurfaceBase::minMaxPositionToValue(const CMinMax& minMax, double position)
{
    const double s = powerOf(minMax);
    double x = position;
    if (!isTiny(s - 1.0))
        x = x < 0.0 ? 0.0 : std::pow(x, 1.0 / s);
    const double m0 = minMax.minValue;
    const double m1 = minMax.maxValue;
    // A logarithmic range whose ends are not both positive is read linearly.
    if (!minMax.isLog || !(m0 > 0.0 && m1 > 0.0))
        return finiteOrZero(m0 + (m1 - m0) * x);
    return finiteOrZero(std::exp(std::log(m1 / m0) * x + std::log(m0)));
}

// Finds the plot position of what is being dragged: a single point, or the grabbed spot on a
// segment. Returns false if the references are not valid. Position is written even then, as the
// plot's bottom left corner, so callers must check the result.
bool CControlSurfaceBase::getDragPosition(CPointD& position)
{
    double u = 0.0;
    double v = 0.0;
    bool found = false;
    if (dragSegment < 0 || grabbedSegmentEnds.size() != 2) {
        if (isValidRef(dragPoint)) {
            const CControlSurfacePoint& point = layers[static_cast<size_t>(dragPoint.layer)]->pointAt(dragPoint.point);
            u = point.x;
            v = point.y;
            found = true;
        }
    } else if (isValidRef(grabbedSegmentEnds[0]) && isValidRef(grabbedSegmentEnds[1])) {
        const CControlSurfacePoint& a =
            layers[static_cast<size_t>(grabbedSegmentEnds[0].layer)]->pointAt(grabbedSegmentEnds[0].point);
        const CControlSurfacePoint& b =
            layers[static_cast<size_t>(grabbedSegmentEnds[1].layer)]->pointAt(grabbedSegmentEnds[1].point);
        // The fraction runs from the first grabbed end to the second. If neither end of the
        // segment now matches its grabbed counterpart, the fraction is counted from the other end,
        // so 0.25 becomes 0.75.
        double f = grabbedSegmentFraction;
        if (static_cast<size_t>(dragSegment) < segments.size()) {
            const CControlSurfaceSegment& segment = segments[static_cast<size_t>(dragSegment)];
            if (CControlSurfacePointRef{segment.startLayer, segment.startPoint} != grabbedSegmentEnds[0] &&
                CControlSurfacePointRef{segment.endLayer, segment.endPoint} != grabbedSegmentEnds[1])
                f = 1.0 - f;
        }
        u = a.x + (b.x - a.x) * f;
        v = a.y + (b.y - a.y) * f;
        found = true;
    }
    clampValue(u, 0.0, 1.0);
    clampValue(v, 0.0, 1.0);
    // Point coordinates run 0..1 with y upwards, while view coordinates grow downwards, hence 1 -
    // v. With plotTop 10 and plotHeight 200, v = 0.75 lands at 60.
    position.x = plotLeft + u * plotWidth;
    position.y = plotTop + (1.0 - v) * plotHeight;
    return found;
}

// A running pan drag counts as outside too, which hides the read-out meanwhile. The fetched
// position is dropped, as only the call's success matters.
bool CControlSurfaceBase::isCursorOutside()
{
    if (isMouseOutside)
        return true;
    CPointD mouse;
    return !getLocalMousePosition(mouse, true) || isPanDragActive;
}

// Names the note nearest to a frequency, with its octave, and gives the deviation in cents,
// counting from A4 = 440 Hz. Zero, negative or non-finite frequencies leave both texts empty.
void CControlSurfaceBase::noteTexts(double frequency, CString& note, CString& detune)
{
    note = CString();
    detune = CString();
    if (!(frequency > 0.0) || !std::isfinite(frequency))
        return;
    const double s = std::log(frequency / 440.0) * kSemitonesPerLog;
    const int32_t n = roundToInt32(s, 0);
    // Index 0 is A. In C++ the remainder of a negative number is not positive, so negative n is
    // shifted into 0..11: n = -1 gives 11 (G#), n = -12 gives 0 (A).
    const int32_t i = n >= 0 ? n % 12 : ((n + 1) % 12) + 11;
    static const char kNames[] = "AABCCDDEFFGG";
    static const char kSharps[] = " #  # #  # #";
    note.appendUnit(static_cast<uint32_t>(kNames[i]));
    if (kSharps[i] != ' ')
        note.appendUnit(static_cast<uint32_t>(kSharps[i]));
    // Octave numbers change at C, not at A, and division truncates towards zero, so each sign
    // needs its own offset. n = 3 gives C5, n = -9 gives C4 and n = -10 gives B3.
    const int32_t octave = (n < 0 ? n - 2 : n + 9) / 12 + 4;
    note.append(CString::fromInt(octave, 0, 10));
    // The remainder of a semitone in hundredths: s = 0.39 with n = 0 gives 39.
    detune = CString::fromInt(roundToInt32((s - n) * 100.0, 0), 0, 10);
}

// Refreshes the curpos attributes and the two crosshair lines. It picks a source (a referenced
// point, a spot on a segment or the cursor), converts it per axis, then writes the texts and
// flags. The first failing attribute write ends the update, so the lines, set last, keep their old
// place.
CErrorChain* CControlSurfaceBase::updateCursorReadout()
{
    if ((!isExportX && !isExportY && !isExportBw) || layers.empty()) {
        clearDrawSlot(crosshairSlotH);
        clearDrawSlot(crosshairSlotV);
        return nullptr;
    }
    const CRealRect total = totalRect();
    // Both lines start at -1, just off the surface. They stay there if their axis is not exported
    // or the cursor is outside.
    CRealRect lineH{0.0, -1.0, total.width, 1.0};
    CRealRect lineV{-1.0, 0.0, 1.0, total.height};
    // One less than the size, so the last pixel reads as 1.0. The floor of 1.1 keeps the divisor
    // at 0.1 or more.
    const double w = std::max(plotWidth, 1.1) - 1.0;
    double h = std::max(plotHeight, 1.1) - 1.0;

    CPointD pos;
    getLocalMousePosition(pos, false);
    const bool outside = isCursorOutside();

    if (dragSegment >= 0) {
        CPointD dragged;
        if (getDragPosition(dragged)) {
            pos = dragged;
            // getDragPosition scales y by the full plotHeight, so the division by h below must use
            // the same height.
            h = std::max(plotHeight, 1.1);
        }
    } else if (hoverSegment >= 0 && static_cast<size_t>(hoverSegment) < segments.size()) {
        const CControlSurfaceSegment& segment = segments[static_cast<size_t>(hoverSegment)];
        const double ax = segment.ends[0].x - total.x;
        const double ay = segment.ends[0].y - total.y;
        const double bx = segment.ends[1].x - total.x;
        const double by = segment.ends[1].y - total.y;
        // Projects the cursor onto the hovered segment, t / d being the fraction along it. From
        // (0,0) to (10,0) with the cursor at (3,4), t = 30 and d = 100 give (3,0). Beyond the
        // ends, or on a segment with no length, the position is reset.
        const double t = (pos.x - ax) * (bx - ax) + (pos.y - ay) * (by - ay);
        const double d = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        if (t <= 0.0 || t >= d || isTiny(d)) {
            pos = CPointD();
        } else {
            pos.x = ax + (bx - ax) * t / d;
            pos.y = ay + (by - ay) * t / d;
        }
    }

    // Order of precedence: the sweep's main point, the hovered point, then the current point
    // during an active drag. Without any, the cursor is read on the active layer.
    CControlSurfacePointRef ref;
    if (sweep.isRunning())
        ref = sweep.sweepMainPoint;
    else if (hoverPoint.isSet())
        ref = hoverPoint;
    else if (currentPoint.isSet() && dragInfo.active)
        ref = currentPoint;
    const int32_t layer = ref.isSet() ? ref.layer : activeLayer;
    CControlSurfaceLayerRecord* record = layerAt(layer);
    // A reference whose layer is gone counts as none; the read-out then shows the cursor.
    const bool hasRef = ref.isSet() && record != nullptr && ref.point >= 0;
    CControlSurfacePoint refPoint;
    if (hasRef)
        refPoint = record->pointAt(ref.point);

    if (isExportX && !outside) {
        const double vx = hasRef ? refPoint.x : (pos.x - plotLeft) / w;
        lineV.x = w * vx + plotLeft;
        double px = mapAxisValue(0, layer, vx, true);
        if (hasRef)
            clampValue(px, 0.0, 1.0);
        CString text;
        double f = 0.0;
        CUIParam* xy = record != nullptr ? record->params[Slot::kXY] : nullptr;
        CUIParam* x = record != nullptr ? record->params[Slot::kX] : nullptr;
        if (xy != nullptr && xy->bridge != nullptr) {
            xy->bridge->formatNormalized(text, px, 0, 0);
            f = xy->getDisplayedNumber(px, 0);
        } else if (x != nullptr && x->bridge != nullptr) {
            x->bridge->formatNormalized(text, px, 0, 0);
            // Without a bound param mapAxisValue hands vx back unchanged, so the range branch
            // below still receives an axis position.
            f = x->getDisplayedNumber(px, 0);
        } else if (CMinMax* minMax = record != nullptr ? record->minMaxX.find() : nullptr) {
            f = minMaxPositionToValue(*minMax, px);
            CAudioParamConverterFreq::formatFrequency(text, f, 0);
        }
        CString note;
        CString detune;
        // If no source supplied a number, f is 0 and both note texts come out empty, which clears
        // the previous ones.
        noteTexts(f, note, detune);
        if (CErrorChain* error = setAttrText(CString("curpos-x"), text, true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setAttrText(CString("curpos-note"), note, true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setAttrText(CString("curpos-detone"), detune, true))
            return BRV_PASS(error, fullName);
    }

    bool hasVy = false;
    double vy = 0.0;
    if (isExportY && !outside) {
        vy = hasRef ? refPoint.y : 1.0 - (pos.y - plotTop) / h;
        // For an anchor the line sits a fixed, scaled distance above the plot's bottom, while vy
        // still supplies the text.
        if (hasRef && refPoint.kind == CControlSurfacePoint::kKindAnchor)
            lineH.y = plotTop - 15.0 * g_uiScale + h;
        else
            lineH.y = (1.0 - vy) * h + plotTop;
        hasVy = true;
        double py = mapAxisValue(1, layer, vy, true);
        if (hasRef)
            clampValue(py, 0.0, 1.0);
        CString text;
        CUIParam* xy = record != nullptr ? record->params[Slot::kXY] : nullptr;
        CUIParam* y = record != nullptr ? record->params[Slot::kY] : nullptr;
        if (xy != nullptr && xy->bridge != nullptr)
            xy->bridge->formatNormalized(text, py, 1, 0);
        else if (y != nullptr && y->bridge != nullptr)
            y->bridge->formatNormalized(text, py, 0, 0);
        else if (CMinMax* minMax = record != nullptr ? record->minMaxY.find() : nullptr)
            text = CString::fromReal(minMaxPositionToValue(*minMax, py), 1);

        CString alt;
        CMinMax* altRange = record != nullptr ? record->minMaxYAlt.find() : nullptr;
        CView* altView = scrollerBaseViewYAlt.find();
        if (altRange != nullptr && altView != nullptr) {
            // The second scale belongs to another view. A point's y moves from this view's
            // coordinates into that one's through both origins: local 50 with origins 100 and 80
            // gives 70. Without a point, that view's own mouse position serves.
            const CRealRect altTotal = altView->totalRect();
            double yy = 0.0;
            if (hasRef) {
                yy = ((1.0 - refPoint.y) * h + plotTop) + total.y - altTotal.y;
            } else {
                CPointD altMouse;
                altView->getLocalMousePosition(altMouse, false);
                yy = altMouse.y;
            }
            const double altHeight = altTotal.height - 1.0;
            double q = isTiny(altHeight) ? 0.0 : 1.0 - yy / altHeight;
            clampValue(q, 0.0, 1.0);
            alt = CString::fromReal(minMaxPositionToValue(*altRange, q), 1);
        }

        CInputState* input = getMousePosition();
        // Holding Ctrl shows the y text even when isGainShown is off. Otherwise it is blanked,
        // while the alternative text is written either way.
        const bool ctrl = input != nullptr && input->isCtrl != 0;
        if (isGainShown || ctrl) {
            if (CErrorChain* error = setAttrText(CString("curpos-y"), text, true))
                return BRV_PASS(error, fullName);
            if (CErrorChain* error = setAttrReal(CString("curpos-y-opacity"), text.isEmpty() ? 0.0 : 1.0, true))
                return BRV_PASS(error, fullName);
        } else {
            if (CErrorChain* error = setAttrText(CString("curpos-y"), CString(), true))
                return BRV_PASS(error, fullName);
            if (CErrorChain* error = setAttrReal(CString("curpos-y-opacity"), 0.0, true))
                return BRV_PASS(error, fullName);
        }
        if (CErrorChain* error = setAttrText(CString("curpos-y-alt"), alt, true))
            return BRV_PASS(error, fullName);
    }

    if (isExportBw && !outside) {
        CString text;
        CUIParam* bw = record != nullptr ? record->params[Slot::kBW] : nullptr;
        // Only a point has a bandwidth, so a bare cursor gives an empty text and zero opacity.
        if (hasRef && bw != nullptr && bw->bridge != nullptr)
            bw->bridge->formatNormalized(text, refPoint.bandwidth, 0, 0);
        if (CErrorChain* error = setAttrText(CString("curpos-bw"), text, true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setAttrReal(CString("curpos-bw-opacity"), text.isEmpty() ? 0.0 : 1.0, true))
            return BRV_PASS(error, fullName);
    }

    // The attribute itself stores the current side, which gives the switch hysteresis. With a clip
    // from 0 to 400, labels go to the bottom once the line is above 30 and return to the top only
    // when it passes 370, so they don't flicker in between.
    const bool wasBottom = getAttrString(CString("curpos-alignment")) == CString("bottom");
    bool bottom = wasBottom;
    if (hasVy) {
        const CRealRect clip = clipRect();
        const double topLimit = clip.y + 30.0;
        const double bottomLimit = clip.y + clip.height - 30.0;
        const double lineY = (1.0 - vy) * total.height + total.y;
        if (bottom && lineY > bottomLimit)
            bottom = false;
        else if (!bottom && lineY < topLimit)
            bottom = true;
    }
    if (bottom != wasBottom)
        if (CErrorChain* error = setAttrText(CString("curpos-alignment"), CString(bottom ? "bottom" : "top"), true))
            return BRV_PASS(error, fullName);

    // Outside, the position texts above were not rewritten, so these flags are what hides the old
    // ones.
    if (CErrorChain* error = setAttrInt(CString("curpos-hide-labels"), outside ? 1 : 0, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrInt(CString("curpos-hide-spectrum"), outside ? 1 : 0, true))
        return BRV_PASS(error, fullName);

    bool has = false;
    if (currentPoint.isSet()) {
        int32_t count = 0;
        int32_t maximum = 0;
        if (CErrorChain* error = getPointCount(currentPoint.layer, count, maximum, -1))
            return BRV_PASS(error, fullName);
        // The current point may refer to an index that the layer no longer has, so it counts only
        // if below the layer's point count.
        has = currentPoint.point < count;
    }
    // At most one of the two is true: the point lies on the active layer or on another. With no
    // point, both value groups are hidden.
    const bool isMain = has && currentPoint.layer == activeLayer;
    const bool isOther = has && !isMain;
    if (CErrorChain* error = setAttrInt(CString("curpos-hide-values"), isMain ? 0 : 1, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrInt(CString("curpos-hide-td-values"), isOther ? 0 : 1, true))
        return BRV_PASS(error, fullName);
    if (has) {
        // The first matching shown point supplies the colour. Without a match the attribute keeps
        // its last colour.
        for (const CControlSurfaceShownPoint& shown : shownPoints) {
            if (shown.layer == currentPoint.layer && shown.point == currentPoint.point) {
                if (CErrorChain* error = setAttrText(CString("curpos-active-color"), shown.colorName, true))
                    return BRV_PASS(error, fullName);
                break;
            }
        }
    }

    setDrawSlotRect(crosshairSlotH, lineH.x, lineH.y, lineH.width, lineH.height);
    setDrawSlotRect(crosshairSlotV, lineV.x, lineV.y, lineV.width, lineV.height);
    return nullptr;
}

} // namespace brv
