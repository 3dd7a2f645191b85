/*
 * Lays out a ruler along another view, with ticks drawn as images and texts shown by child label
 * views. Handlers for the scale's settings store a value and queue a layout; update then does the
 * work. It reads the range and the ruled view's rectangles, lets the scale compute positions,
 * turns ticks into pixel points and finally places the labels. draw only paints the points left by
 * the last update. Label views are kept and hidden rather than removed, and labels and labelTexts
 * must stay parallel because both are read by the same index.
 */
#include "UI/Meters/CRuler.h"

#include <cmath>

#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;   // 2^-52

double realOf(CAttrValue& value)
{
    // A value that cannot be read as a number counts as 0.0, so the attribute handlers using this
    // never fail on it.
    double out = 0.0;
    return value.getReal(out) ? out : 0.0;
}

// Stores value in field and queues the layout, unless it lies within 2^-52 of the old one.
void setRealField(CRuler& ruler, double& field, double value)
{
    if (std::fabs(value - field) <= kEpsilon)
        return;
    field = value;
    ruler.queueLayout();
}

// Turns a member function into the plain function a handler map stores, with one instance per
// member. The cast is unchecked, so these thunks may be registered only for CRuler or types
// derived from it.
template <CErrorChain* (CRuler::*Op)(CAttrValue&)>
CErrorChain* rulerAttrThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = (static_cast<CRuler*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CRuler::*Op)()>
CErrorChain* rulerEventThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CRuler*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CRuler::CRuler() = default;

CRuler::~CRuler()
{
    // The texts are owned here and freed one by one. The label views were made by createChild as
    // children of the ruler, so they are not deleted here.
    for (CString* text : labelTexts)
        delete text;
    for (auto* kind : hairlines)
        kind->value.destroy();
}

CObject* CRuler::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CRuler(), handlers);
}

void CRuler::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    CHandlerMap& attrs = handlers->attrHandlers;
    CHandlerMap& events = handlers->eventHandlers;
    attrs.setAttrHandler(CString("label-format"), &rulerAttrThunk<&CRuler::attrLabelFormat>);
    attrs.setAttrHandler(CString("label-shift"), &rulerAttrThunk<&CRuler::attrLabelShift>);
    attrs.setAttrHandler(CString("label-size"), &rulerAttrThunk<&CRuler::attrLabelSize>);
    attrs.setAttrHandler(CString("min-max"), &rulerAttrThunk<&CRuler::attrMinMax>);
    attrs.setAttrHandler(CString("ruler-stepping"), &rulerAttrThunk<&CRuler::attrRulerStepping>);
    attrs.setAttrHandler(CString("step-major"), &rulerAttrThunk<&CRuler::attrStepMajor>);
    attrs.setAttrHandler(CString("step-minor"), &rulerAttrThunk<&CRuler::attrStepMinor>);
    // Changed titles and changed geometry need the same reaction, a queued layout, so both events
    // lead to one handler. init and initChilds forward the events of the range, the ruled view and
    // the titles under these names.
    events.setEventHandler(CString("titles-update"), &rulerEventThunk<&CRuler::onUpdateRuler>);
    events.setEventHandler(CString("update-hint"), &rulerEventThunk<&CRuler::onUpdateHint>);
    events.setEventHandler(CString("update-ruler"), &rulerEventThunk<&CRuler::onUpdateRuler>);
}

int32_t CRuler::roundPixel(double v, bool* ok)
{
    // Rounding to tenths first removes floating-point noise: 3.4999999 and 3.5 both become 3.5
    // before the final rounding, so they land on the same pixel.
    const double r = roundNearest(roundNearest(10.0 * v) * 0.1);
    // A coordinate from an empty or degenerate range is not a number; it must not reach an
    // integer conversion, whose result would be undefined.
    const bool finite = std::isfinite(r) && std::fabs(r) < 1e9;
    // Without ok, a rejected coordinate looks just like pixel 0. The tick and label loops
    // therefore pass it for positions computed by the scale and drop or hide what fails.
    if (ok != nullptr)
        *ok = finite;
    return finite ? static_cast<int32_t>(r) : 0;
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CRuler::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    minMax.init(this, CString::emptyString, CString("update-ruler"), nullptr, CString("min-max"));
    minMax.forwardEvent(CString("min-max-update"), CString("update-ruler"));
    ruledView.init(this, CString::emptyString, CString("update-ruler"), nullptr, CString("ruled-view"));
    ruledView.forwardEvent(CString("view-area-update"), CString("update-ruler"));
    const CString& ruledPath = getAttrString(CString("ruled-view"));
    // The ruled view may come into being after this ruler. If its path finds nothing yet, its
    // "view-ready" event is awaited under the full name, and until then update returns early.
    if (!ruledPath.isEmpty() && findObject(ruledPath) == nullptr)
        listenObject(resolveFullName(ruledPath), CString("view-ready"), CString("update-ruler"));

    isRangeFixed = false;
    isExportChannelsToHint = getAttrBool(CString("is-export-channels-to-hint"));
    isHairlineInward = getAttrBool(CString("is-hairline-inward"));
    isShowHairlines = getAttrBool(CString("is-show-hairlines"));
    isShowLabels = getAttrBool(CString("is-show-labels"));
    // Only a starting value: update derives the orientation from the area's placement each time.
    isVertical = true;
    labelFontHeight = getAttrReal(CString("label-font-height"));
    labelShift = getAttrReal(CString("label-shift"));
    labelTag = getAttrString(CString("label-tag"));
    scale.rulerSize = getAttrReal(CString("ruler-size"));
    scale.isLabelsLinear = getAttrBool(CString("is-labels-linear"));
    scale.isWaveform = getAttrBool(CString("is-waveform"));
    // The label size is stored already scaled and rounded, whereas rulerSize stays unscaled and is
    // multiplied by g_uiScale where it is used. With a scale of 1.5, a "label-size" of 30 is
    // stored as 45, and the spacing below becomes 54.
    scale.labelSize = roundNearest(getAttrReal(CString("label-size")) * g_uiScale);
    scale.lineCount = getAttrInt(CString("line-count"));
    scale.labelSpacing = 1.2 * scale.labelSize;
    return nullptr;
}

CErrorChain* CRuler::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    scale.titles.init(this, CString::emptyString, CString::emptyString, nullptr, CString("titles"));
    if (!getAttrBool(CString("is-ignore-titles-update")))
        scale.titles.forwardEvent(CString("values-changed"), CString("titles-update"));
    if (isExportChannelsToHint) {
        // The template must be saved before onUpdateHint runs, because that call overwrites the
        // "hint" attribute with the finished text and the "%s" would be lost for later updates.
        hintFormat = getAttrString(CString("hint"));
        audioRoutingLabels.init(this, CString::emptyString, CString::emptyString, nullptr,
                                CString("audio-routing-labels"));
        audioRoutingLabels.logIfMissing = true;
        audioRoutingLabels.forwardEvent(CString("values-changed"), CString("update-hint"));
        // Builds the hint from whatever the list holds now; later changes arrive through
        // "update-hint". It precedes "ruler-ready", so receivers of that event find the hint
        // already set.
        if (CErrorChain* error = onUpdateHint())
            return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = sendEvent(CString("ruler-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CRuler::queueLayout()
{
    // Without an area or its value table nothing is queued; the stored settings are then picked up
    // by the next update.
    if (area != nullptr && area->valueTable != nullptr) {
        // Steps, sizes or the range changed, not necessarily the rectangles: the update must
        // run all the same.
        area->isForcedNotice = true;
        area->valueTable->queueChangedLayout(area);
    }
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CRuler::attrLabelFormat(CAttrValue& value)
{
    const CString& text = value.getText();
    if (text == scale.labelFormat)
        return nullptr;
    // Labels are written by a bounded formatter: anything but one floating conversion
    // would have the C library read an argument that is not there.
    CLevelFormat parsed;
    if (!parsed.parse(text))
        return BRV_ERROR(fullName,
                         "@brvstr_CRuler_init_BadLabelFormat Invalid label-format '%1': it must hold one "
                         "floating-point conversion.",
                         text);
    // Text and parsed formatter are replaced together, and only after a successful parse, so a
    // rejected format leaves the previous pair working.
    scale.labelFormat = text;
    scale.labelFormatter = parsed;
    queueLayout();
    return nullptr;
}

CErrorChain* CRuler::attrLabelShift(CAttrValue& value)
{
    setRealField(*this, labelShift, realOf(value));
    return nullptr;
}

CErrorChain* CRuler::attrLabelSize(CAttrValue& value)
{
    setRealField(*this, scale.labelSize, roundNearest(realOf(value) * g_uiScale));
    return nullptr;
}

CErrorChain* CRuler::attrMinMax(CAttrValue&)
{
    // The value is not needed here, since update reads the range through minMax.
    queueLayout();
    return nullptr;
}

CErrorChain* CRuler::attrRulerStepping(CAttrValue& value)
{
    // "1/5 10/50" yields two steppings, with minor 1 and major 5, then minor 10 and major 50. The
    // old list goes first, so a malformed piece fails with only the pieces before it stored and no
    // layout queued.
    scale.clearSteppings();
    CStringList pieces;
    value.getText().split(pieces, ' ', true);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        CStringList parts;
        pieces[i].split(parts, '/', true);
        if (parts.count() != 2)
            return BRV_ERROR(fullName, "@brvstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format.");
        CRulerStepping* stepping = new CRulerStepping();
        if (stepping == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CRuler_init_NoMemory Out of memory.");
        double minor = 0.0;
        double major = 0.0;
        parsePlainDecimal(parts[0], &minor);
        parsePlainDecimal(parts[1], &major);
        stepping->minor = minor;
        stepping->major = major;
        // A successful append hands the stepping to the list; on failure it still belongs to this
        // function and must be freed here.
        if (scale.steppings.append(stepping) == nullptr) {
            delete stepping;
            return BRV_ERROR(fullName, "@brvstr_CRuler_init_NoMemory Out of memory.");
        }
    }
    queueLayout();
    return nullptr;
}

CErrorChain* CRuler::attrStepMajor(CAttrValue& value)
{
    setRealField(*this, scale.stepMajor, realOf(value));
    return nullptr;
}

CErrorChain* CRuler::attrStepMinor(CAttrValue& value)
{
    setRealField(*this, scale.stepMinor, realOf(value));
    return nullptr;
}

CErrorChain* CRuler::onUpdateRuler()
{
    queueLayout();
    return nullptr;
}

CErrorChain* CRuler::onUpdateHint()
{
    // While the list is absent the hint keeps its present text.
    CValueList* list = audioRoutingLabels.find();
    if (list == nullptr)
        return nullptr;
    CString joined;
    for (int32_t i = 0; i < list->texts.count(); ++i) {
        if (i > 0)
            joined.append(", ");
        joined.append(list->texts[i]);
    }
    if (joined.isEmpty())
        joined = CString("N/A");
    CString hintText;
    const int32_t length = hintFormat.length();
    for (int32_t i = 0; i < length; ++i) {
        // Every "%s" is replaced, and any other "%" is copied as it stands. With the texts "L" and
        // "R", "Out: %s" becomes "Out: L, R". The inserted text is not scanned again, so a "%s"
        // inside a label stays literal.
        if (hintFormat.unitAt(i) == '%' && i + 1 < length && hintFormat.unitAt(i + 1) == 's') {
            hintText.append(joined);
            ++i;
        } else {
            hintText.appendUnit(hintFormat.unitAt(i));
        }
    }
    if (CErrorChain* error = setAttrText(CString("hint"), hintText, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Update

int32_t CRuler::placementKind() const
{
    return area != nullptr ? area->placement : CViewArea::kPlaceNone;
}

// draw uses this number to choose an image, so the values must stay within 0 to 3. Top and no
// placement share 0.
int32_t CRuler::side() const
{
    switch (placementKind()) {
    case CViewArea::kPlaceBottom:
        return 1;
    case CViewArea::kPlaceLeft:
        return 2;
    case CViewArea::kPlaceRight:
        return 3;
    default:
        return 0;
    }
}

CErrorChain* CRuler::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    return update(total, clip);
}

// The ruler's own rectangles are ignored, because ticks must line up with the ruled view. If that
// view or its area is missing, the call succeeds and leaves the former ticks and labels in place.
CErrorChain* CRuler::update(const CRealRect&, const CRealRect&)
{
    CView* ruled = ruledView.find();
    if (ruled == nullptr || ruled->area == nullptr)
        return nullptr;
    if (CMinMax* range = minMax.find()) {
        scale.isLog = range->isLog;
        scale.min = range->minValue;
        scale.max = range->maxValue;
        // A range object without "scale-power" holds 0, which would put every value at
        // the maximum; it stands for no power.
        scale.scalePower = std::isfinite(range->scalePower) && range->scalePower > 0.0 ? range->scalePower : 1.0;
    }
    const int32_t placement = placementKind();
    isVertical = placement == CViewArea::kPlaceLeft || placement == CViewArea::kPlaceRight;
    if (area != nullptr) {
        if (isVertical)
            area->setFixedWidth(g_uiScale * scale.rulerSize);
        else
            area->setFixedHeight(g_uiScale * scale.rulerSize);
    }
    const CRealRect t = ruled->area->totalRect;
    const CRealRect c = ruled->area->clipRect;
    if (!isRangeFixed) {
        // Vertical rulers run upwards, so the minimum lies at the bottom: a height of 200 gives
        // minPos 199 and maxPos 0. A width of 300 gives 0 and 299. With isRangeFixed set, the
        // positions already in the scale are kept.
        if (isVertical) {
            scale.maxPos = 0.0;
            scale.minPos = t.height - 1.0;
        } else {
            scale.minPos = 0.0;
            scale.maxPos = t.width - 1.0;
        }
    }
    double ox, ex, oy, ey;
    // Along the ruler the origin is the full rectangle, so ticks move with scrolled content;
    // across it the clip rectangle keeps the ruler at the visible edge. The visible span is
    // relative to the full origin: total x 100 with clip x 150 and width 80 gives 50 to 130.
    if (!isVertical) {
        ox = t.x;
        ex = t.width;
        oy = c.y;
        ey = c.height;
        scale.visibleStart = c.x - t.x;
        scale.visibleEnd = scale.visibleStart + c.width;
    } else {
        ox = c.x;
        ex = c.width;
        oy = t.y;
        ey = t.height;
        scale.visibleStart = c.y - t.y;
        scale.visibleEnd = scale.visibleStart + c.height;
    }
    // Looked up again on each update until it is found, since the parameter may appear later than
    // the ruler. An object of another class leaves the pointer null.
    if (scale.lineCountParam == nullptr) {
        const CString& path = getAttrString(CString("line-count-ui-param"));
        if (!path.isEmpty())
            scale.lineCountParam = dynamic_cast<CUIParam*>(findObject(path));
    }
    scale.computeLabels(isVertical);

    // The point arrays are destroyed before the map is cleared, as they could not be reached
    // afterwards.
    for (auto* kind : hairlines)
        kind->value.destroy();
    hairlines.clear();
    double ax = ox;
    double ay = oy;
    // Ticks touch the edge of the ruled view that faces the ruler: the far edge for right and
    // bottom, the near edge otherwise.
    if (placement == CViewArea::kPlaceRight)
        ax = ox + ex;
    else if (placement == CViewArea::kPlaceBottom)
        ay = oy + ey;
    for (auto* kind : scale.ticks) {
        for (double p : kind->value) {
            CPoint point;
            bool okX = true;
            bool okY = true;
            bool kept = true;
            if (placement == CViewArea::kPlaceTop || placement == CViewArea::kPlaceBottom) {
                point.x = roundPixel(p + ax, &okX);
                point.y = roundPixel(ay, &okY);
                // Both bounds are inclusive pixels, hence the -1: a clip from 150 with width 80
                // keeps 150 to 229.
                kept = point.x >= roundPixel(c.x) && point.x <= roundPixel(c.x + c.width) - 1;
            } else if (isVertical) {
                point.x = roundPixel(ax, &okX);
                point.y = roundPixel(p + ay, &okY);
                kept = point.y >= roundPixel(c.y) && point.y <= roundPixel(c.y + c.height) - 1;
            }
            if (kept && okX && okY)
                hairlines.findOrInsert(kind->key)->value.append(point);
        }
    }

    if (CErrorChain* error = updateLabels(c, ox, oy, ex, ey))
        return error;
    // Sent last, so receivers see the new ticks and the placed labels together.
    if (CErrorChain* error = sendEvent(CString("hairlines-update")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CRuler::updateLabels(const CRealRect& c, double ox, double oy, double ex, double ey)
{
    // Clearing the records makes n zero, so the loop below hides every existing label view.
    if (!isShowLabels)
        scale.clearLabels();
    const int32_t n = scale.labelRecords.count();
    const int32_t m = labels.count();
    // Surplus views are made transparent and kept for reuse. If eight labels shrink to five, views
    // 5 to 7 are hidden, and a later growth back to eight creates nothing.
    for (int32_t i = n; i < m; ++i)
        if (labels[i] != nullptr)
            labels[i]->setOpacity(0.0);

    if (n > m) {
        const CString tabGroup = getAttrString(CString("tab-group"));
        for (int32_t i = m; i < n; ++i) {
            CAttrMap overrides;
            // New views continue the numbering of the existing ones, and they start transparent so
            // that none shows before it has been placed.
            overrides.findOrInsertValue("element").setInt(i);
            overrides.findOrInsertValue("opacity").setInt(0);
            overrides.findOrInsertValue("title").setText(CString("?"));
            overrides.findOrInsertValue("tab-group").setText(tabGroup);
            if (isVertical)
                overrides.findOrInsertValue("text-alignment-v").setText(CString("center"));
            CObject* child = nullptr;
            CErrorChain* error = createChild(&child, labelTag, CString("label"), true, &overrides, nullptr);
            CView* view = error == nullptr ? dynamic_cast<CView*>(child) : nullptr;
            if (error == nullptr && view == nullptr)
                error = BRV_ERROR(fullName, "@brvstr_CRuler_update_FailLabel Unable to create a label.");
            if (error != nullptr)
                return BRV_PASS(error, fullName);   // labels holds only the views made so far
            CString* text = new CString();
            if (labels.append(view) == nullptr || text == nullptr || labelTexts.append(text) == nullptr) {
                delete text;
                // If the view was added but its text was not, the view entry is taken back so that
                // both lists keep equal length.
                if (labels.count() > labelTexts.count())
                    labels.resize(labelTexts.count());
                return BRV_ERROR(fullName, "@brvstr_CRuler_init_NoMemory Out of memory.");
            }
        }
    }

    const double s = g_uiScale;
    const int32_t placement = placementKind();
    const int32_t bx = roundPixel(ox);
    const int32_t by = roundPixel(oy);
    const double h = roundNearest(scale.labelSize * 0.5);
    // With hairlines shown, a label obeys the same last pixel as its tick; without them it may
    // also sit on the end edge itself. For a clip from 150 with width 80 the limit is 229 or 230.
    const int32_t e = isShowHairlines ? 1 : 0;
    const CRealRect own = area != nullptr ? area->totalRect : CRealRect();
    for (int32_t i = 0; i < n && i < labels.count(); ++i) {
        CView* label = labels[i];
        const CRulerLabel* record = scale.labelRecords[i];
        double snapped = record->position;
        double best = 999999.0;
        // Moves the label onto the nearest tick so that text and line agree: a label at 50.4 with
        // ticks at 40 and 50 goes to 50. On a tie the first tick found wins, and with no ticks the
        // label keeps its own position.
        for (auto* kind : scale.ticks)
            for (double p : kind->value)
                if (std::fabs(p - record->position) < best) {
                    best = std::fabs(p - record->position);
                    snapped = p;
                }
        double x = bx;
        double y = by;
        bool visible = true;
        bool ok = true;
        if (placement == CViewArea::kPlaceTop || placement == CViewArea::kPlaceBottom) {
            const int32_t cc = roundPixel(snapped + ox, &ok);
            visible = ok && cc >= roundPixel(c.x) && cc <= roundPixel(c.x + c.width) - e;
            x = cc - h;
            // A positive labelShift moves labels away from the ruled view on all four sides, so it
            // is subtracted for top and left and added for bottom and right. At scale 1, a top
            // ruler with by 100, font height 12 and shift 3 puts y at 85.
            y = placement == CViewArea::kPlaceTop ? by - roundNearest((labelFontHeight + labelShift) * s)
                                                  : by + roundNearest(s * labelShift + ey);
        } else if (isVertical) {
            const int32_t cc = roundPixel(snapped + oy, &ok);
            visible = ok && cc >= roundPixel(c.y) && cc <= roundPixel(c.y + c.height) - e;
            y = cc - h + 1;
            x = placement == CViewArea::kPlaceLeft ? bx - roundNearest((scale.rulerSize + labelShift) * s)
                                                   : bx + roundNearest(s * labelShift + ex);
        }
        // A hidden label keeps its old title and place; both are brought up to date when it
        // becomes visible again.
        if (!visible) {
            label->setOpacity(0.0);
            continue;
        }
        // The cached text spares setting the title on layouts that only move the label, such as
        // scrolling.
        if (*labelTexts[i] != record->text) {
            *labelTexts[i] = record->text;
            if (CErrorChain* error = label->setAttrText(CString("title"), record->text, true))
                return BRV_PASS(error, fullName);
        }
        if (label->area != nullptr) {
            if (isVertical) {
                label->area->setFixedWidth(s * scale.rulerSize);
                label->area->setFixedHeight(scale.labelSize);
            } else {
                label->area->setFixedWidth(scale.labelSize);
                label->area->setFixedHeight(s * scale.rulerSize);
            }
            // x and y share the coordinates of the area rectangles, while the borders count from
            // the ruler's own corner: x 120 in a ruler starting at 100 becomes 20.
            label->area->setOuterBorderLeft(x - own.x);
            label->area->setOuterBorderTop(y - own.y);
        }
        label->setOpacity(1.0);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Drawing

bool CRuler::prepareDraw()
{
    if (!isShowHairlines)
        return false;
    // One point of any kind is enough. checkDrawInFrame relies on this too, so a ruler without
    // visible ticks asks for no drawing.
    for (auto* kind : hairlines)
        if (!kind->value.isEmpty())
            return true;
    return false;
}

bool CRuler::checkDrawInFrame(uint32_t)
{
    return prepareDraw();
}

void CRuler::draw()
{
    // Each tick kind has eight images, two variants for each of four sides. Kind 1 on a left ruler
    // with outward hairlines picks 8 + 2 * 2 + 1 = 13.
    const int32_t variant = isHairlineInward ? 0 : 1;
    for (auto* kind : hairlines)
        for (const CPoint& point : kind->value)
            drawImage(kind->key * 8 + side() * 2 + variant, true, point.x, point.y, 1, 1.0, false, false, false);
}

} // namespace brv
