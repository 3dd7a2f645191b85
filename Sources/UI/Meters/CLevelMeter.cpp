/*
 * Shows levels as strips of lamps, one lane for each channel or band, or a single lane in minimal
 * mode. Layout runs through rebuildLamps, which settles the lamp size and count, places the rulers
 * and paints whole-lane strip images from the zone colours. Each frame, prepareDraw refreshes
 * whatever went stale and buildDrawList turns the listeners' levels into records; draw then
 * reveals parts of the strips through a slot rectangle. In density mode, value changes build up
 * one row of lamp brightnesses per lane between frames, and the drawing reads those rows in place
 * of a bar. Ruler positions, lampCount and zeroPos are shared by both paths, so they have to be up
 * to date before levels are mapped. Mouse events go to a linked knob when thresholds and a target
 * knob are set.
 */
#include "UI/Meters/CLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CPalette.h"
#include "UI/Controls/CKnob.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CUIClock.h"

namespace brv {
namespace {

// Used as an absolute tolerance, not scaled to the operands, so for fractions around 1 it amounts
// to a test for equality that forgives the last bit.
constexpr double kEpsilon = 2.220446049250313e-16;   // 2^-52
constexpr int32_t kOrigin = -999;                    // getLampPosition: the strip's origin

// Colour slots named by init.
constexpr int32_t kSlotPeak = 0;
constexpr int32_t kSlotPeakRed = 1;
constexpr int32_t kSlotThreshold = 2;
constexpr int32_t kSlotZoneGradient = 3;

// Rounds in two steps, to tenths and then to a whole number. 2.46 becomes 2.5 first, so the tie
// rule of roundNearest settles the result, where a single rounding would see a value below one
// half.
double round10(double x)
{
    return roundNearest(roundNearest(10.0 * x) * 0.1);
}

// A real pixel coordinate as an integer; non-finite or absurd values become 0 rather than
// reach an undefined conversion.
int32_t toPixel(double v)
{
    return std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int32_t>(v) : 0;
}

// The added 1e-20 keeps log10 away from zero: silence gives 20 * log10(1e-20) = -400 dB, the same
// floor the methods below start from when a lane has no value.
double decibels(double x)
{
    return 20.0 * std::log10(std::fabs(x) + 1e-20);
}

// The member function is a template argument, so each instance is a plain function pointer the
// handler map can hold. The static_cast does no check: these thunks must be registered for
// CLevelMeter objects alone.
template <CErrorChain* (CLevelMeter::*Op)(CAttrValue&)>
CErrorChain* meterAttrThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = (static_cast<CLevelMeter*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* minMaxUpdateEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CLevelMeter*>(object)->onMinMaxUpdate())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Grows list to count entries, each added one set to value.
template <class List>
bool growTo(List& list, int32_t count, double value)
{
    // A list already long enough is left as it is. On failure the entries appended so far stay, so
    // callers must test the result before indexing.
    while (list.count() < count)
        if (list.append(value) == nullptr)
            return false;
    return true;
}

// Selects the knob handler in forwardMouse, which takes it as an int32_t; kXButtonRelease is the
// one handled by the default case there.
enum MouseKind
{
    kEnter,
    kExit,
    kMove,
    kPress,
    kPressR,
    kRelease,
    kReleaseR,
    kWheel,
    kXButtonRelease,
};

} // namespace

CLevelMeter::CLevelMeter() = default;

CLevelMeter::~CLevelMeter()
{
    // The lists of rows and draw records hold raw pointers owned by the meter, so their elements
    // are deleted before the list storage is destroyed.
    lampColors.destroy();
    delete stripImages[1];
    delete stripImages[0];
    stripImageIndex.destroy();
    delete lampImages[1];
    delete lampImages[0];
    for (int32_t i = drawItems.count() - 1; i >= 0; --i)
        delete drawItems[i];
    drawItems.destroy();
    for (int32_t i = densityRows.count() - 1; i >= 0; --i)
        delete densityRows[i];
    densityRows.destroy();
    lanePrevLevel.destroy();
    laneLastTime.destroy();
    laneElapsed.destroy();
}

CObject* CLevelMeter::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CLevelMeter(), handlers);
}

void CLevelMeter::buildHandlerMap(CTypeHandlers* handlers)
{
    // The base class fills the map first, and the meter's own entries are added after it.
    CLevelMeterBase::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("is-density-mode"),
                                          &meterAttrThunk<&CLevelMeter::attrIsDensityMode>);
    handlers->attrHandlers.setAttrHandler(CString("is-flat"), &meterAttrThunk<&CLevelMeter::attrIsFlat>);
    handlers->eventHandlers.setEventHandler(CString("min-max-update"), &minMaxUpdateEntry);
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CLevelMeter::init()
{
    if (CErrorChain* error = CLevelMeterBase::init())
        return BRV_PASS(error, fullName);
    rulerChannels.init(this, CString::emptyString, CString::emptyString, nullptr, CString("ruler-channels"));
    rulerCorrFreqs.init(this, CString::emptyString, CString::emptyString, nullptr, CString("ruler-corr-freqs"));
    rulerScale.init(this, CString::emptyString, CString::emptyString, nullptr, CString("ruler-scale"));
    rulerScale.logIfMissing = true;
    colorStamp = 0.0;
    isHalfLampMargin = getAttrBool(CString("is-half-lamp-margin"));
    isMinimal = getAttrBool(CString("is-minimal"));
    isMirroredZones = getAttrBool(CString("is-mirrored-zones"));
    isPeakShown = getAttrBool(CString("is-peak-shown"));
    isUpdateRulerScale = getAttrBool(CString("is-update-ruler-scale"));
    isVertical = getAttrBool(CString("is-vertical"));
    // One lamp and no range are placeholders until layout: updateLamps computes the real count and
    // updateRange the real range, and prepareDraw refuses to draw while hasRange is false.
    lampCount = 1;
    peakTime = 1.0;
    zoneRed = getAttrReal(CString("zone-red"));
    zoneYellow = getAttrReal(CString("zone-yellow"));
    // Forward means lamp 0 sits at the top or left and the lamps run with the pixel coordinates. A
    // vertical meter that is not inverted is therefore not forward: its lamp 0 is at the bottom,
    // while a horizontal one starts at the left.
    isScaleForward = isVertical ? isInverted() : !isInverted();
    hasRange = false;
    rangeMin = 0.0;
    rangeSpan = -1.0;
    zeroPos = 0.0;
    zoneRedPos = 0.0;
    zoneYellowPos = 0.0;
    // Read before clearAll, because the density reset that clearAll requests depends on this flag.
    isDensityMode = getAttrBool(CString("is-density-mode"));
    clearAll();
    // Deleting the old layer first lets init run again without leaking; the pointers must be null
    // or owned when it starts.
    for (CImageLayer*& image : lampImages) {
        delete image;
        image = new CImageLayer();
    }
    for (CImageLayer*& image : stripImages) {
        delete image;
        image = new CImageLayer();
    }
    // A slot apart from mainDrawSlot. draw gives it a new rectangle for each clipped record, so
    // nothing else should rely on its rectangle.
    drawSlot = addDrawSlot();
    if (colorSlots != nullptr) {
        colorSlots->setColorName(kSlotPeak, CString("Peak"));
        colorSlots->setColorName(kSlotPeakRed, CString("PeakRed"));
        colorSlots->setColorName(kSlotThreshold, CString("Threshold"));
        colorSlots->setColorName(kSlotZoneGradient, CString("ZoneGradient"));
    }
    return nullptr;
}

CErrorChain* CLevelMeter::initChilds()
{
    if (CErrorChain* error = CLevelMeterBase::initChilds())
        return BRV_PASS(error, fullName);
    minMax.init(this, CString::emptyString, CString::emptyString, nullptr, CString("min-max"));
    minMax.logIfMissing = true;
    // Range changes arrive as this object's own min-max-update event, which buildHandlerMap ties
    // to onMinMaxUpdate. The direct updateRange call below gives a first range without waiting for
    // such an event.
    minMax.forwardEvent(CString("min-max-update"), CString("min-max-update"));
    updateRange();
    return nullptr;
}

void CLevelMeter::clearAll()
{
    for (CLevelMeterListener* listener : listeners)
        listener->clearValues();
    // Channel -1 is the reset request. onChannelValueChanged answers it by dropping the density
    // rows and lane times, but only in density mode and while the display is not multiband.
    onChannelValueChanged(0, -1, 0.0);
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CLevelMeter::attrIsDensityMode(CAttrValue& value)
{
    bool on = false;
    // A value getBool cannot deliver counts as false, as the result of the call is tested before
    // the flag it wrote.
    isDensityMode = value.getBool(on) && on;
    clearAll();
    return nullptr;
}

CErrorChain* CLevelMeter::attrIsFlat(CAttrValue& value)
{
    bool on = false;
    on = value.getBool(on) && on;
    // Setting the same value again must not wipe the listeners' values or rebuild the images.
    if (on == isFlat)
        return nullptr;
    isFlat = on;
    clearAll();
    // Flat lamps are one pixel long, so the lamp count and both sets of images change with the
    // flag. Below this state just the flag is stored, and the next rebuildLamps picks it up.
    if (state >= 3)
        if (CErrorChain* error = rebuildLamps())
            return BRV_PASS(error, fullName);
    return nullptr;
}

// The range is taken in first, since updateValues and the drawing map levels with it. The relayout
// is queued rather than done here; the resulting area update rebuilds the lamps and the ruler
// ends.
CErrorChain* CLevelMeter::onMinMaxUpdate()
{
    updateRange();
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueAreaRelayout(area);
    return nullptr;
}

void CLevelMeter::updateRange()
{
    CMinMax* range = minMax.find();
    if (range == nullptr) {
        // Nothing to map levels onto: no range, so nothing is painted.
        hasRange = false;
        rangeSpan = -1.0;
        // Slightly below zero on purpose: floor(lampCount * zeroPos) then gives -1, a lamp before
        // the strip, for counts up to 10000.
        zeroPos = -1e-4;
        return;
    }
    rangeMin = range->minValue;
    const double d = range->maxValue - range->minValue;
    // Written as a negated comparison so that NaN is refused along with an empty range; infinite
    // spans fail the second test. A negative span, with the maximum below the minimum, is
    // accepted.
    if (!(std::fabs(d) > kEpsilon) || !std::isfinite(d)) {
        rangeSpan = -1.0;
        hasRange = false;
        zeroPos = -1e-4;
        return;
    }
    rangeSpan = d;
    hasRange = true;
    // Fraction of the range at which zero lies: -60 to 20 gives 60 / 80 = 0.75, and 0.25 when
    // inverted. Zero outside the range gives a value below 0 or above 1.
    zeroPos = (0.0 - rangeMin) / rangeSpan;
    if (isInverted())
        zeroPos = 1.0 - zeroPos;
}

CErrorChain* CLevelMeter::updateValues()
{
    if (CErrorChain* error = CLevelMeterBase::updateValues())
        return BRV_PASS(error, fullName);
    invalidate();
    return nullptr;
}

// The three parameters are remembered so that onUIParamChanged can tell them apart by pointer, and
// they are not passed on to the base class. The meter does not own them.
void CLevelMeter::onUIParamRegistered(CUIParam* param)
{
    const CString& name = param->getAttrString(CString("name"));
    if (name == CString("ui-param-zone-red"))
        zoneRedParam = param;
    else if (name == CString("ui-param-zone-yellow"))
        zoneYellowParam = param;
    else if (name == CString("ui-param-peaktime"))
        peakTimeParam = param;
    else
        CLevelMeterBase::onUIParamRegistered(param);
}

CErrorChain* CLevelMeter::onUIParamChanged(CUIParam* param, int32_t first, int32_t count)
{
    if (CErrorChain* error = CLevelMeterBase::onUIParamChanged(param, first, count))
        return BRV_PASS(error, fullName);
    if (param == nullptr)
        return nullptr;
    // peakTime divides the elapsed time in accumulateDensity, so zero, negative and non-finite
    // values are ignored and the last good one stays. 1500 ms becomes 1.5.
    if (param == peakTimeParam) {
        // The parameter's plain value is milliseconds; the density decay counts seconds.
        const double ms = param->getValue(0, -1).v[0];
        if (std::isfinite(ms) && ms > 0.0)
            peakTime = ms / 1000.0;
        return nullptr;
    }
    // Zones affect colours alone, so the lamp geometry and the rulers are left as they are;
    // updateLampColors repaints the strips.
    if (param == zoneRedParam || param == zoneYellowParam) {
        (param == zoneRedParam ? zoneRed : zoneYellow) = param->getValue(0, -1).v[0];
        if (CErrorChain* error = updateLampColors())
            return BRV_PASS(error, fullName);
        invalidate();
    }
    return nullptr;
}

// The order matters: updateLamps sets the lamp size and lampCount, and updateLampColors then sizes
// its colour list by that count and paints the final strips.
CErrorChain* CLevelMeter::rebuildLamps()
{
    if (CErrorChain* error = updateLamps())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateChannelRulers())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateLampColors())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Density

void CLevelMeter::resetDensity()
{
    // The three lane lists and the rows are indexed by the same lane number and are emptied
    // together. With them empty, the next value starts with no elapsed time and no earlier level
    // to draw a trace from.
    laneElapsed.resize(0);
    laneLastTime.resize(0);
    lanePrevLevel.resize(0);
    for (int32_t i = densityRows.count() - 1; i >= 0; --i)
        delete densityRows[i];
    densityRows.resize(0);
    invalidate();
}

void CLevelMeter::onBandValueChanged(int32_t ownerIndex, int32_t band, double time)
{
    if (!isDensityMode || !isMultibandDisplay())
        return;
    if (band < 0) {
        resetDensity();
        return;
    }
    if (ownerIndex < 0 || ownerIndex >= listeners.count())
        return;
    CLevelMeterListener& listener = *listeners[ownerIndex];
    // A band without a value stays incomplete, so its row fades but gains no light.
    double level = -400.0;
    bool complete = false;
    if (band < listener.bandCount()) {
        const double x = listener.bandValues[band];
        level = isRawData() ? x : decibels(x);
        complete = isKeyComplete(listener.bandActivity, band, &listener.channelActivity);
    }
    // accumulateDensity runs before the time update, so it works with the interval measured by the
    // previous call for this lane. Swapping the two would change which interval is used.
    accumulateDensity(band, level, complete);
    updateLaneTime(band, time);
}

// The counterpart of onBandValueChanged for channel displays. isMultibandDisplay decides which of
// the two acts, so the rows hold either bands or channels, never both at once.
void CLevelMeter::onChannelValueChanged(int32_t ownerIndex, int32_t channel, double time)
{
    if (!isDensityMode || isMultibandDisplay())
        return;
    if (channel < 0) {
        resetDensity();
        return;
    }
    if (ownerIndex < 0 || ownerIndex >= listeners.count())
        return;
    LevelRecord record;
    const bool complete = listeners[ownerIndex]->getChannelLevel(channel, false, &record);
    accumulateDensity(channel, record.level, complete);
    updateLaneTime(channel, time);
}

void CLevelMeter::accumulateDensity(int32_t lane, double level, bool complete)
{
    if (!isDensityMode || lane < 0 || lane > CLevelMeterListener::kMaxBand)
        return;
    // Rows are added up to the wanted lane, empty at first and sized below. A row the list could
    // not take is deleted here because nothing else would own it.
    while (densityRows.count() < lane + 1) {
        CDensityRow* row = new CDensityRow();
        if (densityRows.append(row) == nullptr) {
            delete row;
            return;
        }
    }
    CDensityRow& row = *densityRows[lane];
    // The row holds one brightness per lamp. When the lamp count has changed, old entries no
    // longer match their lamps, so the history is dropped and the row starts dark.
    if (row.count() != lampCount) {
        if (!row.resize(lampCount))
            return;
        for (double& a : row)
            a = 0.0;
    }
    const double elapsed = lane < laneElapsed.count() ? laneElapsed[lane] : 0.0;
    // A tenth of the light is left after peakTime seconds; half that time leaves about 0.32. It is
    // applied before the completeness test, so a lane without data still fades out.
    const double decay = std::pow(0.1, elapsed / peakTime);
    for (double& a : row)
        a *= decay;
    if (!complete)
        return;
    // The trace runs from the lane's previous level to the new one. When the list has to grow,
    // previous stays equal to level, so the first trace covers a single point.
    double previous = level;
    if (lane < lanePrevLevel.count())
        previous = lanePrevLevel[lane];
    else if (!growTo(lanePrevLevel, lane + 1, level))
        return;
    lanePrevLevel[lane] = level;

    const CRulerScale* scale = rulerScaleOf();
    const int32_t len = isVertical ? lampImageHeight : lampImageWidth;
    if (scale == nullptr || len <= 0)
        return;
    // Turns both levels into lamp coordinates, where the whole part names a lamp and the fraction
    // says how far the trace reaches past it. With 4-pixel lamps, position 10 gives 10 / 4 - 0.4 =
    // 2.1. This must stay in step with lampCoordinate, or density traces and bars would light
    // different lamps.
    const bool invert = !isScaleForward && !isZeroBase();
    const double pn = rulerValueToPosition(*scale, level, invert, false);
    const double po = rulerValueToPosition(*scale, previous, invert, false);
    double a = 0.0;
    double b = 0.0;
    if (!isZeroBase()) {
        a = pn / len - 0.4;
        b = po / len - 0.4;
    } else {
        // Around a zero base, coordinates count from the lamp holding zero. The sign makes them
        // grow with the pixel position on a forward scale and against it otherwise, following the
        // order of the lamps.
        const double z = rulerValueToPosition(*scale, 0.0, false, false);
        const double k0 = std::floor(lampCount * zeroPos);
        const double s = isScaleForward ? -1.0 : 1.0;
        a = k0 + s * (z - pn) / len;
        b = k0 + s * (z - po) / len;
    }
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    double lo = a;
    double hi = b;
    if (a > b && a - b > kEpsilon)
        std::swap(lo, hi);
    // A trace far outside the lamps touches none of them: keep the loop to the row.
    const double lastLamp = static_cast<double>(row.count());
    // Kept as doubles, since a far-off level could exceed an int32_t; the casts below come after
    // the limits. A flat meter skips the lamp the trace starts in.
    const double firstD = std::floor(lo) + (isFlat ? 1.0 : 0.0);
    const double lastD = std::floor(hi) + 1.0;
    if (firstD > lastD)
        return;
    // Shares of the two end lamps. A trace from 2.1 to 3.3 on a meter that is not flat gives lamp
    // 2 a weight of 0.9, lamp 3 the full 1.0 and lamp 4 a weight of 0.3.
    const double fFirst = 1.0 - (lo - std::floor(lo));
    const double fLast = hi - std::floor(hi);
    // Light grows with time spent rather than with the number of updates: 0.1 s on a lamp adds
    // 1.0. Sums may pass 1; addDensityRuns clamps them.
    const double w = 10.0 * elapsed;
    const int32_t first = static_cast<int32_t>(std::max(firstD, -1.0));
    const int32_t last = static_cast<int32_t>(std::min(lastD, lastLamp));
    for (int32_t l = std::max(first, 0); l <= last && l < row.count(); ++l) {
        // Compared with the unlimited ends, so a trace cut off at the row's edge lights the edge
        // lamp fully instead of with the weight of a lamp outside.
        const double weight = l == firstD ? fFirst : (l == lastD ? fLast : 1.0);
        row[l] += weight * w;
    }
}

void CLevelMeter::updateLaneTime(int32_t lane, double time)
{
    if (lane < 0)
        return;
    // A negative time asks for the UI clock.
    const double t = time < 0.0 ? CUIClock::now() : time;
    if (!growTo(laneLastTime, lane + 1, time) || !growTo(laneElapsed, lane + 1, 0.0))
        return;
    const double d = t - laneLastTime[lane];
    // A repeated time keeps the last measured interval; otherwise several updates with one time
    // stamp would set it to zero and add no light.
    if (std::fabs(d) > kEpsilon) {
        laneElapsed[lane] = d;
        laneLastTime[lane] = t;
    }
}

// ---------------------------------------------------------------------------------------
// Layout

int32_t CLevelMeter::laneCount()
{
    // The first listener alone decides the number of lanes. A result above zero also tells callers
    // that listeners[0] exists.
    if (listeners.count() == 0)
        return 0;
    CLevelMeterListener& first = *listeners[0];
    return isMultibandDisplay() ? first.bandCount() : first.channelSlotCount();
}

// Points into the ruler, so it is looked up again for each use rather than kept. It is null while
// no ruler is linked, and callers then skip the mapping.
const CRulerScale* CLevelMeter::rulerScaleOf()
{
    CRuler* ruler = rulerScale.find();
    return ruler != nullptr ? &ruler->scale : nullptr;
}

CErrorChain* CLevelMeter::updateLamps()
{
    updateRange();
    // A minimal meter has its single lane even without listeners, so it still gets lamps.
    if (!isMinimal && laneCount() == 0)
        return nullptr;
    // Lamp length along the meter in pixels, after UI scaling. toPixel turns a non-finite size
    // into 0, which the check below refuses; d is a divisor further down.
    const int32_t d = isFlat ? 1 : toPixel(roundNearest(getAttrReal(CString("lamp-size")) * g_uiScale));
    if (d < 1)
        return BRV_ERROR(fullName, "@brvstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
    if (area == nullptr)
        return nullptr;
    const CRealRect& r = area->totalRect;
    const double length = isVertical ? r.height : r.width;
    const double across = isVertical ? r.width : r.height;
    const int32_t thickness = computeLaneThickness(across, false);
    // Has to come before the zero-base branch, which reads the lamp length from the image size set
    // here.
    if (CErrorChain* error = buildLampImages(thickness, d, 0))
        return BRV_PASS(error, fullName);

    partialLampSize = 0;
    double first = 0.0;
    double last = 0.0;
    if (!isZeroBase()) {
        // Enough lamps to cover the whole length, so the last one may stick out.
        lampCount = std::max(1, toPixel(std::ceil(length / d)));
        if (!isUpdateRulerScale)
            return nullptr;
        // With length 100 and 7-pixel lamps, 15 lamps take 105, an overhang of 5. That is more
        // than 7 / 3 = 2, so 2 pixels of the last lamp count as partial and the scale ends at 14 *
        // 7 - 1 = 97. With length 104 the overhang is 1, and the scale runs to 103.
        const int32_t overhang = d * lampCount - toPixel(std::floor(length));
        if (overhang > d / 3) {
            partialLampSize = d - overhang;
            last = (lampCount - 1) * d - 1;
        } else {
            last = length - 1.0;
        }
        first = 0.0;
    } else {
        const int32_t m = isVertical ? lampImageHeight : lampImageWidth;
        // c is where the centre lamp starts, a the room behind it and b the number of lamps on
        // either side. For length 100 and 6-pixel lamps, c and a are 47 and b is 7.
        const double c = roundNearest(roundNearest(5.0 * length) * 0.1) - m / 2;
        const double a = roundNearest(length) - d - c;
        double b = std::trunc(std::min(c, a) / d);
        // One more lamp goes on both sides if at least about two thirds of it would show. In the
        // example 47 - 42 = 5 pixels are left, and 4 are needed, so b becomes 8. The count 2 * 8 +
        // 1 = 17 is odd, which keeps a lamp in the centre.
        if (a - d * b >= d - d / 3 && c - d * b >= d - d / 3)
            b += 1.0;
        lampCount = std::max(1, toPixel(2.0 * b + 1.0));
        if (!isUpdateRulerScale)
            return nullptr;
        // Limits the scale to the visible length, as the extra lamps may reach past it: 47 - 48 =
        // -1 becomes 0, and 100 becomes 99.
        first = std::max(0.0, c - d * b);
        last = std::min(length - 1.0, c + d * (b + 1.0) - 1.0);
    }

    CRuler* ruler = rulerScale.find();
    if (ruler == nullptr)
        return nullptr;
    const double f = length - 1.0;
    CRulerScale& scale = ruler->scale;
    if (!isZeroBase()) {
        // Lamp 0 sits at the far end here, so the ends are mirrored within the length: for length
        // 100 and last = 97 the scale runs from 99 to 2.
        if (!isScaleForward) {
            scale.maxPos = f - last;
            scale.minPos = f - first;
        } else if (isVertical) {
            scale.maxPos = 0.0;
            scale.minPos = last;
        } else {
            scale.maxPos = last;
            scale.minPos = 0.0;
        }
    } else if (!isVertical && isScaleForward) {
        scale.maxPos = f - first;
        scale.minPos = f - last;
    } else {
        scale.maxPos = f - last;
        scale.minPos = f - first;
    }
    ruler->isRangeFixed = true;
    ruler->queueLayout();
    return nullptr;
}

// Returns the whole-pixel thickness of a lane and, as a side effect, fills stripImageIndex with
// the image each lane uses.
int32_t CLevelMeter::computeLaneThickness(double thickness, bool secondPass)
{
    const int32_t n = isMinimal ? 1 : laneCount();
    const int32_t r = toPixel(n > 1 ? std::floor(thickness / n) : roundNearest(thickness));
    // With half-lamp margins, half a lane hangs over the edges, so the lanes share one extra lane
    // of room: 4 lanes in 100 pixels give 25, then 125 / 4 = 31. secondPass ends the recursion
    // after one round.
    if (isHalfLampMargin && !secondPass)
        return computeLaneThickness(thickness + r, true);
    const int32_t lanes = std::max(n, 1);
    // If memory runs out the list is emptied, and prepareDraw then draws nothing.
    if (!stripImageIndex.resize(lanes))
        stripImageIndex.resize(0);
    if (n <= 1) {
        if (stripImageIndex.count() > 0)
            stripImageIndex[0] = 0;
        return r;
    }
    // Rounding the lane borders instead of the widths spreads the spare pixels. Three lanes in 100
    // pixels have borders at 33, 67 and 100, so the widths are 33, 34 and 33; on a vertical meter
    // the indices become 0, 1, 0, where image 1 is one pixel thicker.
    const double w = std::floor(thickness) / n;
    for (int32_t i = 0; i < stripImageIndex.count(); ++i) {
        const float width = static_cast<float>(roundNearest((i + 1) * w) - roundNearest(i * w));
        const bool wider = width != static_cast<float>(r);
        stripImageIndex[i] = isVertical ? (wider ? 1 : 0) : (wider ? 0 : 1);
    }
    return r;
}

// a is the thickness across the lane and b the lamp's length along it. The call for index 0 also
// builds the thicker image 1 and then the strips, so callers ask for index 0.
CErrorChain* CLevelMeter::buildLampImages(int32_t a, int32_t b, int32_t index)
{
    const int32_t W = isVertical ? a : b;
    const int32_t H = isVertical ? b : a;
    // Image 1 follows from the size of image 0, so an unchanged size here means both are still
    // right.
    if (index == 0 && W == lampImageWidth && H == lampImageHeight)
        return nullptr;
    // The product is taken in 64 bits, since two int32_t sides could overflow it. The limit of
    // 2^26 pixels bounds the buffer to 256 MiB.
    if (W <= 0 || H <= 0 || int64_t{W} * H > (int64_t{1} << 26))
        return BRV_ERROR(fullName, "@brvstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
    // Starts as an opaque mid-grey; the pixels not shaded below keep it and form the lamp's edge.
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 160;
        pixels[i + 1] = 160;
        pixels[i + 2] = 160;
        pixels[i + 3] = 255;
    }
    const int32_t n = isVertical ? H : W;
    // The shading is a ramp in 32-bit fixed point. The divisor is at least 2, and h steps of this
    // size cannot pass 4294967295, so m does not wrap on the way up.
    const uint32_t h = n <= 2 ? 2u : static_cast<uint32_t>(std::ceil(0.99 * (n - 2)));
    const uint32_t step = 4294967295u / h;
    uint32_t m = 0;
    const int64_t total = int64_t{W} * H;
    // Drops writes outside the image. Alpha is left at 255.
    auto shade = [&](int64_t at, uint8_t grey) {
        if (at < 0 || at >= total)
            return;
        uint8_t* p = &pixels[static_cast<size_t>(at) * 4];
        p[0] = grey;
        p[1] = grey;
        p[2] = grey;
    };
    const int32_t lines = std::max(1, (isVertical ? H : W) - 1);
    for (int32_t k = 0; k < lines; ++k) {
        // The top six bits of m darken the line by 0 to 63. For a lamp 12 pixels long, h is 10 and
        // the lines run from 255 down to 192.
        const uint8_t grey = static_cast<uint8_t>(255 - (m >> 26));
        if (isVertical) {
            // The start offset leaves the outer columns in the base grey, and one row at either
            // the top or the bottom, so that neighbouring lamps stay distinguishable. Inversion
            // and a zero base decide which row it is.
            const int64_t s = isInverted() && !isZeroBase() ? W + 1 : 1;
            for (int32_t j = 0; j < W - 2; ++j)
                shade(s + int64_t{k} * W + j, grey);
        } else {
            const int64_t s = !isInverted() && !isZeroBase() ? W + 1 : W;
            for (int32_t j = 0; j < H - 2; ++j)
                shade(s + k + int64_t{j} * W, grey);
        }
        m = static_cast<uint32_t>(k) < h ? m + step : m - step;
    }
    lampImages[index]->encodePixels(1.0, 0, pixels.data(), W, H, 32, 0, 0, 0, 0, 0.0, 2, false);
    // Recursion ends with image 1. The recorded size is that of the thinner image 0.
    if (index != 0)
        return nullptr;
    lampImageWidth = W;
    lampImageHeight = H;
    if (CErrorChain* error = buildLampImages(a + 1, b, 1))
        return BRV_PASS(error, fullName);
    // Both lamp images are ready at this point, which the strips need. During rebuildLamps the
    // strips are painted again once the new colours are known.
    if (CErrorChain* error = buildStripImages(0))
        return BRV_PASS(error, fullName);
    invalidate();
    return nullptr;
}

const CColor* CLevelMeter::slotColor(int32_t index)
{
    return colorSlots != nullptr ? colorSlots->getColor(index) : nullptr;
}

CErrorChain* CLevelMeter::updateLampColors()
{
    lampColors.resize(0);
    const CPalette* palette = nullptr;
    CDynamicPalette* rootColors = nullptr;
    CString name;
    if (colorSlots != nullptr) {
        colorSlots->update();
        palette = colorSlots->palette;
        rootColors = colorSlots->rootColors;
        name = colorSlots->colorPrefix;
        name.append("ZoneGradient");
    }
    // Remembered so that prepareDraw can notice a change of palette by comparing pointers.
    lastPalette = palette != nullptr ? static_cast<const void*>(palette) : static_cast<const void*>(rootColors);
    auto colourAt = [&](double g) -> const CColor* {
        if (colorSlots == nullptr)
            return nullptr;
        if (palette != nullptr)
            return palette->findColor(name, g);
        if (rootColors != nullptr)
            return findRootColor(rootColors, name, g);
        return nullptr;
    };
    // A single lamp takes the colour at 0, and leaving here avoids dividing by lampCount - 1 = 0
    // below.
    if (lampCount == 1) {
        lampColors.append(colourAt(0.0));
        return nullptr;
    }
    double R = -1e-4;
    double Y = -1e-4;
    if (hasRange) {
        // The zone limits as fractions of the range, mirrored when inverted. addPeakIndicator
        // compares its peak with zoneRedPos, so it has to mirror in the same way.
        R = (zoneRed - rangeMin) / rangeSpan;
        Y = (zoneYellow - rangeMin) / rangeSpan;
        if (isInverted()) {
            R = 1.0 - R;
            Y = 1.0 - Y;
        }
    }
    zoneRedPos = R;
    zoneYellowPos = Y;
    if (!lampColors.resize(lampCount))
        return BRV_ERROR(fullName, "@brvstr_CLevelMeter_init_NoMemory Out of memory.");
    for (int32_t i = 0; i < lampCount; ++i) {
        const double t = static_cast<double>(i) / (lampCount - 1);
        double q = 1.0;
        bool upper = true;
        // Red above yellow. The lower half of the gradient covers lamps up to Y and the upper half
        // those from Y to R. With Y = 0.6 and R = 0.8, a lamp at 0.3 gets q = 0.5 and colour
        // 0.125, one at 0.7 gets 0.625, and from 0.8 on it is 1.0.
        if (R > Y) {
            if (t < Y || std::fabs(Y - R) <= kEpsilon) {
                // Guards the division when yellow starts at zero.
                q = std::fabs(Y) <= kEpsilon ? 0.0 : t / Y;
                upper = false;
            } else if (t < R) {
                q = (t - Y) / (R - Y);
            } else {
                q = 1.0;
            }
        } else if (isZeroBase()) {
            // Red at the low end with a zero base: the colour falls from 1.0 at the first lamp to
            // 0.5 at R, then along a curve built from square roots to 0 at Y, and stays there.
            if (t < R || std::fabs(Y - R) <= kEpsilon) {
                q = std::fabs(R) <= kEpsilon ? 1.0 : 1.0 - t / R;
            } else if (t < Y) {
                const double s = std::sqrt(1.0 - (t - R) / (Y - R));
                q = (s + std::sqrt(s)) / 2.0;
                upper = false;
            } else {
                q = 0.0;
                upper = false;
            }
        } else {
            // The reverse of the first case: full red below R, falling to 0.5 at Y and on to 0 at
            // the last lamp. The separate branch for Y = 1 avoids dividing by 1 - Y.
            if (t < R || std::fabs(Y - R) <= kEpsilon) {
                q = 1.0;
            } else if (t < Y) {
                q = 1.0 - (t - R) / (Y - R);
            } else if (std::fabs(1.0 - Y) <= kEpsilon) {
                q = 1.0;
                upper = false;
            } else {
                q = 1.0 - (t - Y) / (1.0 - Y);
                upper = false;
            }
        }
        // upper selects the half of the gradient and the square bends the course within it. An
        // entry may be null when no colour is found; buildStripImages skips such lamps.
        lampColors[i] = colourAt(q * q * 0.5 + (upper ? 0.5 : 0.0));
    }
    if (CErrorChain* error = buildStripImages(0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Paints the lamps of one lane over the full length of the meter into one picture, so that drawing
// a level needs just a clipped blit. Index 1 is the version for lanes one pixel thicker and is
// built by the call for index 0.
CErrorChain* CLevelMeter::buildStripImages(int32_t index)
{
    CImageLayer* strip = stripImages[index];
    if (strip == nullptr)
        return nullptr;
    if (lampColors.count() == 0) {
        strip->clear();
        return nullptr;
    }
    const int32_t W = isVertical ? lampImageWidth + index : (area != nullptr ? toPixel(roundNearest(area->totalRect.width)) : 0);
    const int32_t H = isVertical ? (area != nullptr ? toPixel(roundNearest(area->totalRect.height)) : 0) : lampImageHeight + index;
    if (W <= 0 || H <= 0) {
        strip->clear();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CErrorChain* error = bitmap.resize(W, H))
        return BRV_PASS(error, fullName);
    // Places without a lamp must stay zero, as the loop below turns black pixels transparent.
    std::fill(bitmap.pixels, bitmap.pixels + static_cast<size_t>(bitmap.stride) * H, uint8_t{0});
    const double z = round10(zeroPos * (lampCount - 1));
    const CPixelRect clip{0, 0, W, H};
    for (int32_t j = 0; j < lampCount; ++j) {
        int32_t c = j;
        // Lamps at or below zero borrow the colour of their mirror image. With z = 8, lamp 3
        // becomes 2 * 8 - 3 - 1 = 12, and lamp 13 also becomes 12. The clamp catches reflections
        // beyond the list.
        if (isMirroredZones)
            c = toPixel((j > z ? j : 2.0 * z - j) - 1.0);
        c = std::clamp(c, 0, lampColors.count() - 1);
        int32_t x = 0;
        int32_t y = 0;
        getLampPosition(0, j, false, x, y);
        if (isZeroBase() && isScaleForward && isVertical)
            --y;
        if (lampColors[c] != nullptr && lampImages[index] != nullptr)
            bitmap.drawImageLayer(*lampImages[index], x, y, clip, *lampColors[c], 1.0, false);
    }
    for (int32_t i = 0; i < W * H; ++i) {
        // Alpha is rebuilt from the colour: a pixel with any colour becomes opaque and a black one
        // transparent.
        uint8_t* p = bitmap.pixels + static_cast<size_t>(i) * 4;
        p[3] = (p[0] | p[1] | p[2]) != 0 ? 255 : 0;
    }
    strip->encodePixels(1.0, 0, bitmap.pixels, W, H, 32, 0, 0, 0, 0, 0.0, 4, false);
    if (index != 0)
        return nullptr;
    if (CErrorChain* error = buildStripImages(1))
        return BRV_PASS(error, fullName);
    invalidate();
    return nullptr;
}

// Gives the top left pixel of a lamp, within the strip or, if absolute, in the coordinates of the
// area. Lamp numbers outside the row are allowed; with kOrigin the position along the lane stays
// at the strip's start.
void CLevelMeter::getLampPosition(int32_t lane, int32_t lamp, bool absolute, int32_t& x, int32_t& y)
{
    const int32_t th = isVertical ? lampImageWidth : lampImageHeight;
    const int32_t len = isVertical ? lampImageHeight : lampImageWidth;
    const CRealRect r = area != nullptr ? area->totalRect : CRealRect();
    const double length = isVertical ? r.height : r.width;
    int64_t across = int64_t{lane} * th;
    // Adds a pixel for each earlier lane with index 1. In the 33, 34, 33 example lane 2 starts at
    // 2 * 33 + 1 = 67.
    for (int32_t i = 0; i < lane && i < stripImageIndex.count(); ++i)
        across += stripImageIndex[i];
    double along = 0.0;
    if (lamp != kOrigin) {
        const double lr = roundNearest(length);
        // A scale that is not forward counts from the far end: for length 100 and 6-pixel lamps,
        // lamp 0 starts at 94.
        along = isScaleForward ? double(lamp) * len : lr - double(len) * (lamp + 1);
        if (isZeroBase() && hasRange) {
            double f = (0.0 - rangeMin) / rangeSpan;
            if (isInverted())
                f = 1.0 - f;
            // With zero strictly inside the range, the whole row is shifted so that the lamp
            // holding zero is centred on it. For 17 lamps of 6 pixels in 100 and zero in the
            // middle, lamp 8 moves from 48 to 47 on a forward scale and from 46 to 47 otherwise,
            // the same start updateLamps works with.
            if (f > kEpsilon && 1.0 - f > kEpsilon) {
                const double w = std::floor(lampCount * f);
                const double e = round10((1.0 - zeroPos) * length);
                along += e - (isScaleForward ? len * w : lr - len * (w + 1.0)) - len / 2;
            }
        }
    }
    if (absolute) {
        // The half-lamp margin moves the lanes back by half a thickness, matching the extra lane
        // of room granted in computeLaneThickness.
        along += roundNearest(isVertical ? r.y : r.x);
        across += toPixel(roundNearest(isVertical ? r.x : r.y)) - (isHalfLampMargin ? th / 2 : 0);
    }
    const int32_t alongPx = toPixel(along);
    const int32_t acrossPx = static_cast<int32_t>(std::clamp<int64_t>(across, -1000000000, 1000000000));
    x = isVertical ? acrossPx : alongPx;
    y = isVertical ? alongPx : acrossPx;
}

CErrorChain* CLevelMeter::updateChannelRulers()
{
    CRuler* channels = rulerChannels.find();
    CRuler* corrFreqs = rulerCorrFreqs.find();
    if (channels == nullptr && corrFreqs == nullptr)
        return nullptr;
    if (channels != nullptr)
        if (CErrorChain* error = channels->setAttrText(CString("is-hidden"), CString(isMinimal ? "true" : "false"), true))
            return BRV_PASS(error, fullName);
    const double across = area == nullptr ? 0.0 : (isVertical ? area->totalRect.width : area->totalRect.height);
    const int32_t n = isMinimal ? 1 : laneCount();
    const double pitch = n >= 1 ? across / n : 0.0;
    // The scale ends are the centres of the first and last lanes: four lanes in 100 pixels give
    // 12.5 and 87.5, so labels line up with their lanes.
    double start = 0.5 * pitch;
    double end = (n - 0.5) * pitch;
    if (isHalfLampMargin && corrFreqs != nullptr) {
        start = 1.0;
        end = across;
    }
    if (!isMinimal && channels != nullptr && listeners.count() > 0 && listeners[0]->channelList() != nullptr) {
        channels->scale.maxPos = start;
        channels->scale.minPos = end;
        channels->isRangeFixed = true;
        if (CErrorChain* error = channels->setAttrReal(CString("label-size"), pitch, true))
            return BRV_PASS(error, fullName);
        // The ruler is given the full name of the channel list, not the titles themselves.
        if (CErrorChain* error = channels->setAttrText(CString("titles"), listeners[0]->channelList()->fullName, true))
            return BRV_PASS(error, fullName);
        channels->queueLayout();
    }
    if (corrFreqs != nullptr) {
        corrFreqs->scale.maxPos = start;
        corrFreqs->scale.minPos = end;
        corrFreqs->isRangeFixed = true;
        if (CErrorChain* error = corrFreqs->setAttrReal(CString("label-size"), pitch, true))
            return BRV_PASS(error, fullName);
        corrFreqs->queueLayout();
    }
    return nullptr;
}

CErrorChain* CLevelMeter::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // The rebuild below already takes in the new counts, so clearing the flag spares prepareDraw a
    // second one.
    countsChanged = false;
    if (CErrorChain* error = rebuildLamps())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Drawing

bool CLevelMeter::checkDrawInFrame(uint32_t)
{
    return prepareDraw();
}

// Returns false when there is nothing to paint. Errors are logged instead of returned, because the
// bool result cannot carry them.
bool CLevelMeter::prepareDraw()
{
    CView* root = rootAsView();
    const double stamp = root->colorSlots != nullptr ? root->colorSlots->refreshTime : 0.0;
    const CColorSlotTable* own = colorSlots;
    const void* palette = own == nullptr || own->source == nullptr
                              ? nullptr
                              : (own->source->palette != nullptr ? static_cast<const void*>(own->source->palette)
                                                                 : static_cast<const void*>(own->source->rootColors));
    // Colours are stale after a newer refresh of the root's table or when the source now offers
    // another palette object. updateLampColors stores the new lastPalette.
    if (stamp > colorStamp || palette != lastPalette) {
        colorStamp = std::max(stamp, colorStamp);
        CErrorChain::logAndFree(updateLampColors());
    }
    // The flag is cleared before the rebuild, so a change of counts made during it leads to
    // another round instead of being lost.
    while (countsChanged) {
        countsChanged = false;
        CErrorChain::logAndFree(rebuildLamps());
    }
    // Reset before the checks, so that a refused frame leaves no old records for draw to paint.
    drawItemCount = 0;
    if (minMax.find() == nullptr || rulerScaleOf() == nullptr || !hasRange || stripImageIndex.count() == 0 ||
        lampImageWidth == 0 || lampImageHeight == 0)
        return false;
    buildDrawList();
    return true;
}

// A reused record still has its old contents, so callers must write every field. They also make
// their checks before calling, since a record counts as soon as it is handed out. Null means out
// of memory.
CLevelMeterDrawItem* CLevelMeter::nextItem()
{
    // The records stay from frame to frame: a frame only rewrites them.
    if (drawItemCount < drawItems.count())
        return drawItems[drawItemCount++];
    CLevelMeterDrawItem* item = new CLevelMeterDrawItem();
    if (drawItems.append(item) == nullptr) {
        delete item;
        return nullptr;
    }
    ++drawItemCount;
    return item;
}

// Maps a level to a fractional lamp number by the same rule as accumulateDensity. The result can
// lie outside the row or be non-finite, which callers handle.
double CLevelMeter::lampCoordinate(const CRulerScale& scale, double v)
{
    const int32_t len = isVertical ? lampImageHeight : lampImageWidth;
    if (!isZeroBase())
        return rulerValueToPosition(scale, v, !isScaleForward, false) / len - 0.4;
    const double z = rulerValueToPosition(scale, 0.0, false, false);
    const double k0 = std::floor(lampCount * zeroPos);
    const double s = isScaleForward ? -1.0 : 1.0;
    return k0 + s * (z - rulerValueToPosition(scale, v, false, false)) / len;
}

void CLevelMeter::addBar(int32_t lane, double v)
{
    const CRulerScale* scale = rulerScaleOf();
    if (scale == nullptr)
        return;
    double base = v;
    // The bar's other end is zero, or the end of the range where the bar starts. For -60 to 0 and
    // a level of -20 it is -60. A level at or before the start uses itself as base, so the bar has
    // no length.
    if (isZeroBase()) {
        base = 0.0;
    } else if (hasRange) {
        const double r = (v - rangeMin) / rangeSpan;
        if (!isInverted())
            base = r > 0.0 ? rangeMin : v;
        else
            base = 1.0 - r > 0.0 ? rangeMin + rangeSpan : v;
    }
    const double cv = lampCoordinate(*scale, v);
    const double cb = lampCoordinate(*scale, base);
    if (!std::isfinite(cv) || !std::isfinite(cb)) {
        // A level that cannot be mapped still shows the lane, with its lamps unlit.
        addLampRange(lane, -1, lampCount, 0.0);
        return;
    }
    double lo = cv;
    double hi = cb;
    if (std::fabs(cv - cb) > kEpsilon && cv > cb)
        std::swap(lo, hi);
    // Coordinates far past the lamps light the same lamps as the ends themselves.
    lo = std::clamp(lo, -2.0, lampCount + 2.0);
    hi = std::clamp(hi, -2.0, lampCount + 2.0);
    const int32_t t = static_cast<int32_t>(std::floor(lo));
    const int32_t u = static_cast<int32_t>(std::floor(hi));
    // Five ranges cover the lane: dark, partly lit start, full, partly lit end, dark. For lo =
    // -0.4 and hi = 5.3 with 10 lamps, lamp -1 gets 0.4, lamps 0 to 5 are full, lamp 6 gets 0.3
    // and lamps 7 to 9 are dark. Empty ranges are dropped by addLampRange.
    addLampRange(lane, 0, t - 1, 0.0);
    addLampRange(lane, t, t, 1.0 - (lo - t));
    addLampRange(lane, t + 1, u, 1.0);
    addLampRange(lane, u + 1, u + 1, hi - u);
    addLampRange(lane, u + 2, lampCount - 1, 0.0);
}

// Joins neighbouring lamps whose brightness differs from the run's first by no more than 0.001,
// which keeps the number of records low. The row 0, 0, 0.5, 0.5, 0 gives three runs: -1 to 1, 2 to
// 3 and 4 to 5.
void CLevelMeter::addDensityRuns(int32_t lane, const CDensityRow& row)
{
    int32_t first = -1;
    double level = 0.0;
    // Goes one past the last lamp, where the brightness reads as 0, as do lamps a shorter or still
    // empty row does not have.
    for (int32_t j = 0; j <= lampCount; ++j) {
        const double at = j < row.count() ? std::clamp(row[j], 0.0, 1.0) : 0.0;
        if (std::fabs(at - level) > 0.001) {
            addLampRange(lane, first, j - 1, level);
            first = j;
            level = at;
        }
    }
    addLampRange(lane, first, lampCount, level);
}

// Adds a record for lamps a to b, both included, at one brightness; b < a means an empty range.
void CLevelMeter::addLampRange(int32_t lane, int32_t a, int32_t b, double level)
{
    if (b < a || lane < 0 || lane >= stripImageIndex.count() || area == nullptr)
        return;
    const CRealRect& r = area->totalRect;
    int32_t px = 0;
    int32_t py = 0;
    // The rectangle needs its top left lamp, which is b when the lamps run against the pixels.
    getLampPosition(lane, isScaleForward ? a : b, true, px, py);
    double x = px - r.x;
    double y = py - r.y;
    double width = isVertical ? r.width : double(lampImageWidth) * (double(b) - a + 1.0);
    double height = isVertical ? double(lampImageHeight) * (double(b) - a + 1.0) : r.height;
    // In density mode the rectangle is cut to the whole lamps, leaving out the partial lamp found
    // by updateLamps. That one lies at the far end on a forward scale and at the near end
    // otherwise.
    if (isDensityMode && partialLampSize > 0 && r.width >= 1e-5 && r.height >= 1e-5) {
        const double o = isScaleForward ? 0.0 : partialLampSize;
        const double bx = isVertical ? 0.0 : o;
        const double by = isVertical ? o : 0.0;
        const double bw = isVertical ? r.width : r.width - partialLampSize;
        const double bh = isVertical ? r.height - partialLampSize : r.height;
        if (bw < 1e-5 || bh < 1e-5) {
            x = y = width = height = 0.0;
        } else {
            const double x0 = std::max(x, bx);
            const double y0 = std::max(y, by);
            const double x1 = std::min(x + width, bx + bw);
            const double y1 = std::min(y + height, by + bh);
            x = x0;
            y = y0;
            width = std::max(0.0, x1 - x0);
            height = std::max(0.0, y1 - y0);
        }
    }
    CLevelMeterDrawItem* item = nextItem();
    if (item == nullptr)
        return;
    // Unlit lamps stay faintly visible at 0.1, half lit ones get 0.55, and a disabled meter shows
    // a quarter of that.
    item->opacity = std::clamp(level * 0.9 + 0.1, 0.0, 1.0) * totalDrawOpacity * (isDisabled() ? 0.25 : 1.0);
    item->x = x;
    item->y = y;
    item->width = width;
    item->height = height;
    item->color = slotColor(kSlotPeak);
    item->image = stripImages[stripImageIndex[lane] != 0 ? 1 : 0];
    // The strip is placed at the lane's start whatever the range is; the slot rectangle alone
    // decides which of its lamps appear.
    getLampPosition(lane, kOrigin, true, item->imageX, item->imageY);
    item->isSlotClipped = true;
}

void CLevelMeter::addPeakIndicator(int32_t lane, double peak)
{
    const CRulerScale* scale = rulerScaleOf();
    if (scale == nullptr || lane < 0 || lane >= stripImageIndex.count() || area == nullptr)
        return;
    const double k = lampCoordinate(*scale, peak);
    if (!std::isfinite(k))
        return;
    const double kc = std::clamp(k, -2.0, lampCount + 2.0);
    const int32_t i = static_cast<int32_t>(std::floor(kc));
    const double phi = kc - i;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    getLampPosition(lane, i, true, x1, y1);
    getLampPosition(lane, i + 1, true, x2, y2);
    const int32_t len = isVertical ? lampImageHeight : lampImageWidth;
    const CRealRect& r = area->totalRect;
    // Slides the indicator between two lamp starts: at coordinate 4.2 with lamps at 20 and 25 it
    // lands on 20 * 0.8 + 25 * 0.2 = 21.
    double along = round10((isVertical ? y1 : x1) * (1.0 - phi) + (isVertical ? y2 : x2) * phi);
    const double origin = isVertical ? r.y : r.x;
    const double extent = isVertical ? r.height : r.width;
    // Holds the indicator inside the area at the loud or quiet end it could run past in this
    // direction of the lamps.
    if (isScaleForward)
        along = std::min(along, round10(origin + extent - len));
    else
        along = std::max(along, round10(origin));
    double c = hasRange ? (peak - rangeMin) / rangeSpan : -1e-4;
    if (hasRange && isInverted())
        c = 1.0 - c;
    // A peak exactly on the limit counts as red.
    const bool red = c > zoneRedPos || std::fabs(c - zoneRedPos) <= kEpsilon;
    CLevelMeterDrawItem* item = nextItem();
    if (item == nullptr)
        return;
    item->opacity = 1.0;
    // The empty rectangle is not used: with isSlotClipped false, draw takes the main slot.
    item->x = item->y = item->width = item->height = 0.0;
    item->color = slotColor(red ? kSlotPeakRed : kSlotPeak);
    item->image = lampImages[stripImageIndex[lane] != 0 ? 1 : 0];
    item->imageX = isVertical ? x1 : toPixel(along);
    item->imageY = isVertical ? toPixel(along) : y1;
    item->isSlotClipped = false;
}

void CLevelMeter::addThresholdLine(int32_t lane)
{
    auto found = thresholds.find(lane);
    const CRulerScale* scale = rulerScaleOf();
    if (found == thresholds.end() || scale == nullptr || lane < 0 || lane >= stripImageIndex.count() ||
        area == nullptr)
        return;
    const double p = rulerValueToPosition(*scale, found->value, false, true);
    if (!std::isfinite(p))
        return;
    int32_t qx = 0;
    int32_t qy = 0;
    getLampPosition(lane, 0, true, qx, qy);
    // Needed just for its size, which makes the line as thick across as the lane. The record has
    // no image, so draw fills the 2-pixel rectangle with the threshold colour.
    const CImageLayer* image = lampImages[stripImageIndex[lane] != 0 ? 1 : 0];
    const double iw = image != nullptr ? image->width : 0.0;
    const double ih = image != nullptr ? image->height : 0.0;
    CLevelMeterDrawItem* item = nextItem();
    if (item == nullptr)
        return;
    item->opacity = 1.0;
    if (isVertical) {
        item->x = qx - area->totalRect.x;
        item->y = p;
        item->width = iw;
        item->height = 2.0;
    } else {
        item->x = p;
        item->y = qy - area->totalRect.y;
        item->width = 2.0;
        item->height = ih;
    }
    item->color = slotColor(kSlotThreshold);
    item->image = nullptr;
    item->isSlotClipped = true;
}

void CLevelMeter::buildDrawList()
{
    drawItemCount = 0;
    const int32_t n = laneCount();
    if (n == 0)
        return;
    CLevelMeterListener& first = *listeners[0];
    if (isMinimal) {
        if (activeChannelCount <= 0) {
            addLampRange(0, -1, lampCount, 0.0);
        } else if (isDensityMode) {
            // Makes sure row 0 exists before the first value arrives. An empty row draws as unlit
            // lamps.
            if (densityRows.count() == 0) {
                CDensityRow* row = new CDensityRow();
                if (densityRows.append(row) == nullptr)
                    delete row;
            }
            if (densityRows.count() > 0)
                addDensityRuns(0, *densityRows[0]);
        } else {
            addBar(0, sumValue.level);
        }
        if (activeChannelCount > 0 && isPeakShown)
            addPeakIndicator(0, sumPeak.level);
        if (hasThresholdBridge)
            addThresholdLine(0);
        return;
    }
    const bool bands = isMultibandDisplay();
    // Channels without an entry count as group -1 and so match each other.
    auto groupOf = [&](int32_t k) { return k >= 0 && k < first.groupPerChannel.count() ? first.groupPerChannel[k] : -1; };
    for (int32_t i = 0; i < n; ++i) {
        // c is the lane whose data is shown in lane i: its own if complete, otherwise the lowest
        // earlier complete one, which for channels must also be in the same group. If channel 1
        // has no data but channel 0 of its group does, both lanes show channel 0.
        int32_t c = -1;
        if (!bands) {
            if (isKeyComplete(first.channelActivity, i, &first.bandActivity)) {
                c = i;
            } else {
                for (int32_t k = 0; k < i && c < 0; ++k)
                    if (isKeyComplete(first.channelActivity, k, &first.bandActivity) && groupOf(k) == groupOf(i))
                        c = k;
            }
        } else {
            if (isKeyComplete(first.bandActivity, i, &first.channelActivity)) {
                c = i;
            } else {
                for (int32_t k = 0; k < i && c < 0; ++k)
                    if (isKeyComplete(first.bandActivity, k, &first.channelActivity))
                        c = k;
            }
        }
        double v = -400.0;
        bool complete = false;
        if (c >= 0) {
            if (!bands) {
                const int32_t channels = first.channelSlotCount();
                // The levels are stored as equal blocks, one per channel, and the first entry of
                // the block is shown. With 2 channels and 6 levels, channel 1 reads entry 3.
                const int32_t per = channels > 0 ? first.channelValueLevels.count() / channels : 0;
                const int64_t at = int64_t{c} * per;
                if (at < first.channelValueLevels.count())
                    v = first.channelValueLevels[static_cast<int32_t>(at)].level;
                complete = isKeyComplete(first.channelActivity, c, &first.bandActivity);
            } else if (c < first.bandValues.count()) {
                v = isRawData() ? first.bandValues[c] : decibels(first.bandValues[c]);
                complete = isKeyComplete(first.bandActivity, c, &first.channelActivity);
            }
        }
        if (!complete || c == -1) {
            addLampRange(i, -1, lampCount, 0.0);
        } else if (isDensityMode) {
            // Fills the list up to c; after a failed append the test below skips the lane instead
            // of reading past the end.
            while (densityRows.count() <= c) {
                CDensityRow* row = new CDensityRow();
                if (densityRows.append(row) == nullptr) {
                    delete row;
                    break;
                }
            }
            if (c < densityRows.count())
                addDensityRuns(i, *densityRows[c]);
        } else {
            addBar(i, v);
        }
        // Peak and threshold are added after the lane's lamps, and draw works in list order, so
        // they end up on top.
        if (c != -1 && isPeakShown) {
            double peak = -400.0;
            if (!bands) {
                if (c < first.channelPeakLevels.count())
                    peak = first.channelPeakLevels[c].level;
            } else {
                peak = decibels(c < first.bandPeaks.count() ? first.bandPeaks[c] : 1.0);
            }
            addPeakIndicator(i, peak);
        }
        if (hasThresholdBridge)
            addThresholdLine(i);
    }
}

void CLevelMeter::draw()
{
    // The records carry the opacity the meter wants in the end; the blit applies the
    // view's draw opacity itself.
    const double viewOpacity = totalDrawOpacity > 1e-9 ? totalDrawOpacity : 1.0;
    for (int32_t i = 0; i < drawItemCount && i < drawItems.count(); ++i) {
        const CLevelMeterDrawItem& item = *drawItems[i];
        int32_t slot = mainDrawSlot;
        if (item.isSlotClipped) {
            // The one slot is reused, so its rectangle has to be set right before the blit or fill
            // that depends on it.
            setDrawSlotRect(drawSlot, item.x, item.y, item.width, item.height);
            slot = drawSlot;
        }
        if (item.image != nullptr)
            blitToDrawSlot(item.image, item.imageX, item.imageY, slot, item.color, item.opacity / viewOpacity, false,
                           false);
        else
            fillDrawSlot(slot, item.color, 255);
    }
}

// ---------------------------------------------------------------------------------------
// Knob link

CKnob* CLevelMeter::findLinkedKnob()
{
    if (thresholds.isEmpty())
        return nullptr;
    const CString& target = getAttrString(CString("target-knob"));
    if (target.isEmpty())
        return nullptr;
    CString path(target);
    path.append(".knob-base");
    return dynamic_cast<CKnob*>(findObject(path));
}

// Puts the pointer on the current threshold's line. Only the coordinate along the meter changes;
// the other keeps its present value.
void CLevelMeter::snapPointerToThreshold()
{
    auto found = thresholds.find(currentThresholdIndex);
    const CRulerScale* scale = rulerScaleOf();
    if (found == thresholds.end() || scale == nullptr || area == nullptr)
        return;
    const double d = rulerValueToPosition(*scale, found->value, false, false);
    CObject* window = getWindowRenderer();
    if (window == nullptr || getWindow() == 0 || !std::isfinite(d))
        return;
    // Refreshes the window's origin before actual-x or actual-y is read below; a failure is logged
    // and the move goes on.
    if (CErrorChain* error = window->runEvent(CString("update-window-origin")))
        CErrorChain::logAndFree(error);
    CInputState* input = getMousePosition();
    if (input == nullptr)
        return;
    double x = input->x;
    double y = input->y;
    if (isVertical)
        y = area->totalRect.y + d + window->getAttrReal(CString("actual-y"));
    else
        x = area->totalRect.x + d + window->getAttrReal(CString("actual-x"));
    setScreenCursorPos(x, y, true);
}

// attributes may be null for enter and exit only, the two kinds that do not touch it.
CErrorChain* CLevelMeter::forwardMouse(int32_t kind, CAttrMap* attributes)
{
    CKnob* knob = findLinkedKnob();
    if (knob == nullptr)
        return nullptr;
    // These marks tell the knob that the event came from a meter, and for moves whether the
    // threshold runs in the inverse direction. They are written into the caller's map.
    if (kind == kMove)
        attributes->findOrInsertValue("is-from-level-meter-and-inverse").setText(CString(thresholdInverse ? "true" : "false"));
    if (kind == kPress || kind == kPressR)
        attributes->findOrInsertValue("is-from-level-meter").setText(CString("true"));
    CErrorChain* error = nullptr;
    switch (kind) {
    case kEnter: error = knob->onMouseEnter(); break;
    case kExit: error = knob->onMouseExit(); break;
    case kMove: error = knob->onMouseMove(*attributes); break;
    case kPress: error = knob->onMousePress(*attributes); break;
    case kPressR: error = knob->onMousePressR(*attributes); break;
    case kRelease: error = knob->onMouseRelease(*attributes); break;
    case kReleaseR: error = knob->onMouseReleaseR(*attributes); break;
    case kWheel: error = knob->onMouseWheel(*attributes); break;
    default: error = knob->onMouseXButtonRelease(*attributes); break;
    }
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    // Done after the knob has handled the release without error, so the pointer goes to the
    // threshold as it stands by then.
    if (kind == kRelease || kind == kReleaseR)
        snapPointerToThreshold();
    return nullptr;
}

CErrorChain* CLevelMeter::onMouseEnter()
{
    return forwardMouse(kEnter, nullptr);
}

CErrorChain* CLevelMeter::onMouseExit()
{
    return forwardMouse(kExit, nullptr);
}

CErrorChain* CLevelMeter::onMouseMove(CAttrMap& attributes)
{
    return forwardMouse(kMove, &attributes);
}

CErrorChain* CLevelMeter::onMousePress(CAttrMap& attributes)
{
    return forwardMouse(kPress, &attributes);
}

CErrorChain* CLevelMeter::onMousePressR(CAttrMap& attributes)
{
    return forwardMouse(kPressR, &attributes);
}

CErrorChain* CLevelMeter::onMouseRelease(CAttrMap& attributes)
{
    return forwardMouse(kRelease, &attributes);
}

CErrorChain* CLevelMeter::onMouseReleaseR(CAttrMap& attributes)
{
    return forwardMouse(kReleaseR, &attributes);
}

CErrorChain* CLevelMeter::onMouseWheel(CAttrMap& attributes)
{
    return forwardMouse(kWheel, &attributes);
}

CErrorChain* CLevelMeter::onMouseXButtonRelease(CAttrMap& attributes)
{
    return forwardMouse(kXButtonRelease, &attributes);
}

} // namespace brv
