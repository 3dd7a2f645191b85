/*
 * Turns a view's layout attributes into calls on its CViewArea, and keeps the view's multiplied
 * opacities, its stacking number and its redraw requests. An attribute travels from the handler
 * map through placementThunk to a virtual attr method, which parses the value and calls an area
 * setter. init links the view to its parent and root and creates the area; the parent must be
 * initialised first, and the attribute handlers rely on the area being there. Opacity changes run
 * down the tree, while redraw requests are queued in the area's value table.
 */
#include "UI/Views/CViewBasePlacement.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Core/Base/CDebugLog.h"
#include "Other/Graphics/CSectorMap.h"

namespace brv {
namespace {

// Opacities, rectangles and borders equal within this are unchanged.
constexpr double kSame = 2.220446049250313e-16;
// The fallback of "min-ratio-x" / "min-ratio-y".
constexpr double kMinRatioFallback = 0.0001;
// Added to a child's stacking number per sibling, per band, and per child of the root.
constexpr int32_t kStaticBand = 1000;
// With equal bases a dynamic child starts 500 above a static one, so it stays on top unless the
// static one counted 500 or more additional siblings.
constexpr int32_t kDynamicBand = 1500;
// Far larger than both bands, so each further child of the root starts well above the one before
// it.
constexpr int32_t kRootChildStep = 100000;

/// The handler entry of one placement attribute: calls the virtual operation and adds this
/// file's location to a failure.
template <CErrorChain* (CViewBasePlacement::*Op)(CAttrValue&)>
CErrorChain* placementThunk(CObject* object, CAttrValue& value)
{
    // The call goes through the virtual table, so a derived view can override one attribute's
    // handling without a new map entry. The method has already put the view's name on its error,
    // hence the empty text here.
    if (CErrorChain* error = (static_cast<CViewBasePlacement*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// flag starts as false, which is the result when the conversion does not write it.
bool readBool(CAttrValue& value)
{
    bool flag = false;
    value.getBool(flag);
    return flag;
}

/// A number as the attribute holds it: a stored number as it is, a text by the number rule.
double readNumber(CAttrValue& value, double fallback)
{
    // The type is asked first so that getText is not called for a stored number. The fallback is
    // returned for a number that cannot be read as well as for a text that breaks the rule.
    if (value.type() == CAttrValue::kTypeReal || value.type() == CAttrValue::kTypeInt) {
        double number = fallback;
        return value.getReal(number) ? number : fallback;
    }
    double number = 0.0;
    return CViewBasePlacement::parseNumber(value.getText(), &number) ? number : fallback;
}

// Unlike readNumber, this leaves the conversion of a text to getReal and does not apply the
// parseNumber rule.
double readReal(CAttrValue& value, double fallback)
{
    double number = 0.0;
    return value.getReal(number) ? number : fallback;
}

// Looks at the closing "%" only, so "abc%" counts as a percentage too; percentageOf then takes its
// number as 0.
bool isPercentage(const CString& text)
{
    return text.matchWildcard(CString("*%"), 0, 0);
}

/// The fraction a percentage text gives: its number (0 when it breaks the rule) / 100.
double percentageOf(const CString& text)
{
    // Drops the last character unseen, so callers test isPercentage first. "37.5%" gives 37.5 /
    // 100 = 0.375.
    double number = 0.0;
    if (!CViewBasePlacement::parseNumber(text.mid(0, text.length() - 1), &number))
        number = 0.0;
    return number / 100.0;
}

/// Whether value is the text "auto"; a number never is, and is not written out as text to
/// find out (a read-out gives its compact size as a number after each layout).
bool isAuto(CAttrValue& value)
{
    return value.type() == CAttrValue::kTypeText && value.getText() == CString("auto");
}

// Converts document units to window pixels: 40 at a g_uiScale of 1.5 is 60. A value that is no
// number gives 0.
double pixelsOf(CAttrValue& value)
{
    return readNumber(value, 0.0) * g_uiScale;
}

} // namespace

// The view owns both objects. init creates a sectorMap for a root view only, and deleting a null
// pointer does nothing.
CViewBasePlacement::~CViewBasePlacement()
{
    delete area;
    delete sectorMap;
}

void CViewBasePlacement::buildHandlerMap(CTypeHandlers* handlers)
{
    // The inherited entries go in first, then the placement ones.
    CObject::buildHandlerMap(handlers);
    struct Entry
    {
        const char* name;
        CAttrHandlerFn handler;
    };
    using P = CViewBasePlacement;
    // Attributes such as "z-index", "unclip-level", "is-dynamic" and "is-scrollable" have no entry
    // in this table: init reads them once. A new entry needs a method with the CAttrValue&
    // signature that placementThunk expects.
    static const Entry kEntries[] = {
        {"alignment-h", &placementThunk<&P::attrAlignmentH>},
        {"alignment-v", &placementThunk<&P::attrAlignmentV>},
        {"compact-width", &placementThunk<&P::attrCompactWidth>},
        {"compact-height", &placementThunk<&P::attrCompactHeight>},
        {"draw-opacity", &placementThunk<&P::attrDrawOpacity>},
        {"hint", &placementThunk<&P::attrHint>},
        {"inline-alignment-h", &placementThunk<&P::attrInlineAlignmentH>},
        {"inline-alignment-v", &placementThunk<&P::attrInlineAlignmentV>},
        {"inner-border", &placementThunk<&P::attrInnerBorder>},
        {"is-disabled", &placementThunk<&P::attrIsDisabled>},
        {"is-hidden", &placementThunk<&P::attrIsHidden>},
        {"is-inline-vertical", &placementThunk<&P::attrIsInlineVertical>},
        {"is-new-inline-row", &placementThunk<&P::attrIsNewInlineRow>},
        {"is-visible", &placementThunk<&P::attrIsVisible>},
        {"max-width", &placementThunk<&P::attrMaxWidth>},
        {"max-height", &placementThunk<&P::attrMaxHeight>},
        {"min-ratio-x", &placementThunk<&P::attrMinRatioX>},
        {"min-ratio-y", &placementThunk<&P::attrMinRatioY>},
        {"min-width", &placementThunk<&P::attrMinWidth>},
        {"min-height", &placementThunk<&P::attrMinHeight>},
        {"offset-x", &placementThunk<&P::attrOffsetX>},
        {"offset-y", &placementThunk<&P::attrOffsetY>},
        {"opacity", &placementThunk<&P::attrOpacity>},
        {"outer-border", &placementThunk<&P::attrOuterBorder>},
        {"placement", &placementThunk<&P::attrPlacement>},
        {"ratio-x", &placementThunk<&P::attrRatioX>},
        {"ratio-y", &placementThunk<&P::attrRatioY>},
        {"scroller-width", &placementThunk<&P::attrScrollerWidth>},
        {"scroller-height", &placementThunk<&P::attrScrollerHeight>},
        {"spread", &placementThunk<&P::attrSpread>},
        {"width", &placementThunk<&P::attrWidth>},
        {"height", &placementThunk<&P::attrHeight>},
    };
    for (const Entry& entry : kEntries)
        handlers->attrHandlers.setAttrHandler(CString(entry.name), entry.handler);
}

// ---------------------------------------------------------------------------------------
// Initialisation

CErrorChain* CViewBasePlacement::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    // All four factors start at 1, so the two updates at the end of init find a change only where
    // an ancestor is already faded.
    drawOpacity = 1.0;
    totalDrawOpacity = 1.0;
    opacity = 1.0;
    totalOpacity = 1.0;
    isDebug = getAttrBool(CString("debug"));
    layoutName = fullName;
    if (getAttrBool(CString("is-root-view"))) {
        auto* created = new CViewArea(this, nullptr, false);
        // The new area is tested while the old one still exists; a failure deletes only the new
        // one and leaves the view's earlier area as it was.
        if (created == nullptr || !created->isComplete()) {
            delete created;
            return BRV_ERROR(fullName, "@brvstr_CViewBasePlacement_init_NoLayoutValues Unable to create the view's "
                                       "layout values: its window has no room for more.");
        }
        delete area;
        area = created;
        // The root is its own root. Each child copies this pointer from its parent, so no view has
        // to walk up the tree to find it.
        rootPlacement = this;
        parentPlacement = nullptr;
        isDecorative = getAttrBool(CString("is-decorative"));
        isDynamic = false;
        zIndex = 0;
        delete sectorMap;
        // One map per root: views below reach it through rootPlacement, as attrIsHidden does.
        sectorMap = new CSectorMap();
    } else {
        // The cast gives null both for a missing parent and for a parent that is no view, and
        // either one ends init with an error.
        parentPlacement = dynamic_cast<CViewBasePlacement*>(parent);
        if (parentPlacement == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
        rootPlacement = parentPlacement->rootPlacement;
        // A parent whose own initialisation failed has no area to hang under.
        if (rootPlacement == nullptr || parentPlacement->area == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
        isScrollable = getAttrBool(CString("is-scrollable"));
        auto* created = new CViewArea(this, parentPlacement->area, isScrollable);
        if (created == nullptr || !created->isComplete()) {
            delete created;
            return BRV_ERROR(fullName, "@brvstr_CViewBasePlacement_init_NoLayoutValues Unable to create the view's "
                                       "layout values: its window has no room for more.");
        }
        delete area;
        area = created;
        // The view's own non-zero level wins. Otherwise a positive level grows by one per
        // generation, so a parent at 2 gives 3, while a negative level is passed on unchanged, so
        // -1 stays -1. With both at zero nothing is set.
        const int32_t unclip = getAttrInt(CString("unclip-level"));
        const int32_t inherited = parentPlacement->area->unclipLevel;
        if (unclip != 0)
            area->setUnclipLevel(unclip);
        else if (inherited > 0)
            area->setUnclipLevel(inherited + 1);
        else if (inherited < 0)
            area->setUnclipLevel(inherited);
        isDecorative = getAttrBool(CString("is-decorative"));
        // A dynamic parent makes its children dynamic, whatever their own "is-dynamic" says.
        isDynamic = parentPlacement->isDynamic;
        if (!isDynamic)
            isDynamic = getAttrBool(CString("is-dynamic"));
        // Tested last so that it overrides both the inherited and the own flag. The children of
        // this view then inherit the cleared value.
        if (getAttrBool(CString("is-force-non-dynamic")))
            isDynamic = false;
        // Has to follow the lines above, because computeZIndex picks its band and its parent
        // attribute by isDynamic.
        zIndex = computeZIndex();
    }
    // These come last: they multiply up the parentPlacement chain, and on a change they read the
    // area's unclip level.
    updateTotalOpacity();
    updateTotalDrawOpacity();
    return nullptr;
}

// Finds the stacking number in one of two ways. A "z-index" with a blank, "offset path", places
// the view relative to another one: "5 panel" with panel at 2000 gives 2005. Any other text, or a
// path that finds no view, leads to the sibling rule, where a plain integer is added to the
// computed base. The target's number is read as it stands now, so it should already be
// initialised.
int32_t CViewBasePlacement::computeZIndex()
{
    const CString text = getAttrString(CString("z-index"));
    // Marks that no target has given a number yet.
    int32_t result = -1;
    const int32_t blank = text.find(' ', 0);
    if (blank >= 0) {
        const CString path = text.mid(blank + 1, -1);
        auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (target != nullptr) {
            bool ok = false;
            const int32_t offset = text.mid(0, blank).toInt(&ok);
            // An offset that is no integer counts as 0, which puts the view level with its target.
            result = target->zIndex + (ok ? offset : 0);
        } else {
            CString line("Z-index target not found: ");
            line.append(path);
            logNamed(line.narrowed().text8());
        }
    }
    if (result != -1)
        return result;
    const CString key(isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
    // The parent may set a base for its static and its dynamic children separately; 0 or no value
    // means that its own stacking number is the base.
    int32_t base = parent->getAttrInt(key);
    if (base == 0)
        base = parentPlacement->zIndex;
    // The count is taken at this moment, so views created later under the same parent get higher
    // numbers. A static child of a parent at 2000 that holds 3 children gets 2000 + 3 + 1000 =
    // 3003.
    const int32_t siblings = parent->children.count();
    base += siblings + (isDynamic ? kDynamicBand : kStaticBand);
    // True when the parent is the root view. With a root at 0, a count of 3 and the static band
    // this gives 1003 + 300000 = 301003.
    if (parentPlacement->parentPlacement == nullptr)
        base += siblings * kRootChildStep;
    bool ok = false;
    // The view's own number shifts the computed base and does not replace it: "5" turns 3003 into
    // 3008.
    const int32_t own = text.toInt(&ok);
    return ok ? base + own : base;
}

void CViewBasePlacement::logNamed(const char* line) const
{
    // The line is passed as an argument, not as the format, so a percent sign in a logged
    // attribute text is printed as it is.
    if (fullName.isEmpty())
        debugLogFormat("%s", line);
    else
        debugLogFormat("%s // %s", line, fullName.narrowed().text8());
}

// ---------------------------------------------------------------------------------------
// Numbers and borders

bool CViewBasePlacement::parseNumber(const CString& text, double* value)
{
    // Borders, sizes, ratios and opacities given as text come through here, so they share one
    // number rule.
    return parseUiScaleText(text, value);
}

// Reads blank-separated items of side letters, an optional "*" and a number into sides, ordered
// left, top, right, bottom. Items apply from left to right, so a later one replaces or, with "*",
// adds to what is there. At scale 1 "4 LR8 *T2" first sets all four to 4, then left and right to
// 8, then top to 4 + 2, giving 8, 6, 8, 4.
void CViewBasePlacement::parseBorder(const CString& text, bool round, bool scale, double sides[4])
{
    // An empty text therefore yields four zeros, and "*" has a defined value to add to.
    for (int i = 0; i < 4; ++i)
        sides[i] = 0.0;
    const int32_t length = text.length();
    int32_t start = 0;
    while (start < length) {
        int32_t end = text.find(' ', start);
        if (end < 0)
            end = length;
        const int32_t itemEnd = end;
        int32_t i = start;
        // The next start is set before the item is looked at, so the continue statements below
        // still move the loop forward.
        start = end + 1;
        // Two blanks in a row make an empty item.
        if (i == itemEnd)
            continue;
        uint32_t selected = 0;
        bool adding = false;
        // Letters and "*" may come in any order and either case; the first other character ends
        // the prefix and starts the number.
        for (; i < itemEnd; ++i) {
            const uint32_t c = text.unitAt(i);
            if (c == 'L' || c == 'l')
                selected |= 1;
            else if (c == 'T' || c == 't')
                selected |= 2;
            else if (c == 'R' || c == 'r')
                selected |= 4;
            else if (c == 'B' || c == 'b')
                selected |= 8;
            else if (c == '*')
                adding = true;
            else
                break;
        }
        // An item without a number, such as "LR", changes nothing.
        if (i == itemEnd)
            continue;
        // The character test below does not accept a plus sign, so one leading "+" is stepped over
        // here.
        if (text.unitAt(i) == '+')
            ++i;
        // Only the characters are tested, not their order: a text like "1-2" gets past this loop
        // and is left to parseNumber. On a wrong character the method stops, and the sides set by
        // earlier items keep their values.
        for (int32_t k = i; k < itemEnd; ++k) {
            const uint32_t c = text.unitAt(k);
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) {
                CString line("Invalid border syntax: '");
                line.append(text);
                line.append("' (2)");
                logNamed(line.narrowed().text8());
                return;
            }
        }
        double number = 0.0;
        if (!parseNumber(text.mid(i, itemEnd - i), &number))
            number = 0.0;
        // Scaling comes before rounding so that the result is a whole number of pixels: 3 at a
        // scale of 1.25 is 3.75 and becomes 4. Rounding first would leave 3.75.
        if (scale)
            number *= g_uiScale;
        if (round)
            number = roundNearest(number);
        // No letter means all four sides: 15 has the bits 1, 2, 4 and 8 set.
        if (selected == 0)
            selected = 15;
        for (int side = 0; side < 4; ++side)
            if ((selected & (1u << side)) != 0)
                sides[side] = adding ? sides[side] + number : number;
    }
}

// ---------------------------------------------------------------------------------------
// Opacity, disabled state and redraw requests

void CViewBasePlacement::updateTotalOpacity()
{
    // Multiplies the opacity of this view and of each ancestor: 0.5 under a parent of 0.8 gives
    // 0.4. The product is built anew each time, so repeated changes add no rounding drift. Callers
    // store the new opacity first.
    const double old = totalOpacity;
    double total = 1.0;
    for (CViewBasePlacement* view = this; view != nullptr; view = view->parentPlacement)
        total *= view->opacity;
    totalOpacity = total;
    // An unchanged product ends the walk here, because the totals below depend on this view only
    // through the same factors.
    if (std::fabs(total - old) <= kSame)
        return;
    redrawWhereUnclipped();
    // Children that are not views are skipped together with whatever lies beneath them.
    for (CObject* child : children)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child))
            view->updateTotalOpacity();
}

// The same walk as updateTotalOpacity over the separate drawOpacity factors; neither total enters
// the other.
void CViewBasePlacement::updateTotalDrawOpacity()
{
    const double old = totalDrawOpacity;
    double total = 1.0;
    for (CViewBasePlacement* view = this; view != nullptr; view = view->parentPlacement)
        total *= view->drawOpacity;
    totalDrawOpacity = total;
    if (std::fabs(total - old) <= kSame)
        return;
    redrawWhereUnclipped();
    for (CObject* child : children)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child))
            view->updateTotalDrawOpacity();
}

// Runs for each view whose total has changed. The view where the change began is invalidated by
// its caller in any case.
void CViewBasePlacement::redrawWhereUnclipped()
{
    // A fading view asks for its own rectangle only; a descendant that draws outside its
    // ancestors (the scale labels around a knob, an overlay above it) asks for its own, or
    // the fade would reach it only inside the faded view and leave the rest as it was.
    if (area != nullptr && area->unclipLevel != 0)
        invalidate();
}

// Takes the value as given, whereas attrOpacity limits it to 0 to 1 first. The member is stored
// before updateTotalOpacity, which multiplies it in.
void CViewBasePlacement::setOpacity(double value)
{
    if (std::fabs(value - opacity) <= kSame)
        return;
    opacity = value;
    updateTotalOpacity();
    invalidate();
}

CErrorChain* CViewBasePlacement::setDisabled(bool disabled)
{
    if (isDisabled == disabled)
        return nullptr;
    // Stored before the event runs, so the handlers of "mouse-exit" already see the new state.
    isDisabled = disabled;
    // Runs on enabling as well as on disabling. If it fails, the method returns with the new state
    // stored but without the redraws below.
    if (CErrorChain* error = runEvent(CString("mouse-exit")))
        return BRV_PASS(error, fullName);
    invalidate();
    // The flag itself stays on this view; the descendants are only asked to redraw.
    invalidateDescendants();
    return nullptr;
}

// Covers the views below this one but not the view itself, which setDisabled invalidates
// separately.
void CViewBasePlacement::invalidateDescendants()
{
    for (CObject* child : children)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child)) {
            view->invalidate();
            view->invalidateDescendants();
        }
}

// Marks the whole view for redraw and queues its area. Before init has made an area only the marks
// are set.
void CViewBasePlacement::invalidate()
{
    lastDrawTestFrame = 0;
    isWholeDirty = true;
    if (area != nullptr)
        area->valueTable->queue(CLayoutValueTable::kUpdated, area);
}

void CViewBasePlacement::invalidateRect(const CRealRect& rect)
{
    if (rect.isEmpty() || area == nullptr)
        return;
    if (isWholeDirty && !dirtyRects.isEmpty())
        return;
    // rect is relative to the view, while the dirty list holds window positions: 5, 5 in a view at
    // 100, 40 is stored as 105, 45. The size is unchanged.
    CRealRect moved = rect;
    moved.x += area->totalRect.x;
    moved.y += area->totalRect.y;
    // Without room for the rectangle the whole view is redrawn instead.
    if (dirtyRects.append(moved) == nullptr)
        isWholeDirty = true;
    lastDrawTestFrame = 0;
    area->valueTable->queue(CLayoutValueTable::kUpdated, area);
}

// ---------------------------------------------------------------------------------------
// Attribute handlers

CErrorChain* CViewBasePlacement::applyAlignment(CAttrValue& value, bool inlineContent, bool horizontal)
{
    // Serves four attributes with one mapping: -1 for left or top, 0 for center, 1 for right or
    // bottom. The words depend on the axis, so "left" is an error for a vertical attribute. An
    // invalid text returns before any setter is called, and the area keeps its alignment.
    const CString& text = value.getText();
    int32_t alignment = 0;
    if (text == CString(horizontal ? "left" : "top")) {
        alignment = -1;
    } else if (text == CString("center")) {
        alignment = 0;
    } else if (text == CString(horizontal ? "right" : "bottom")) {
        alignment = 1;
    } else if (inlineContent) {
        return horizontal ? BRV_ERROR(fullName,
                                      "@brvstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid "
                                      "inline-alignment-h '%1'.",
                                      text)
                          : BRV_ERROR(fullName,
                                      "@brvstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid "
                                      "inline-alignment-v '%1'.",
                                      text);
    } else {
        return horizontal
                   ? BRV_ERROR(fullName,
                               "@brvstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.",
                               text)
                   : BRV_ERROR(fullName,
                               "@brvstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.",
                               text);
    }
    // The inline setters and the plain ones write separate values of the area, so the two kinds of
    // alignment do not overwrite each other.
    if (inlineContent) {
        if (horizontal)
            area->setInlineAlignmentH(alignment);
        else
            area->setInlineAlignmentV(alignment);
    } else if (horizontal) {
        area->setAlignmentH(alignment);
    } else {
        area->setAlignmentV(alignment);
    }
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrAlignmentH(CAttrValue& value)
{
    return applyAlignment(value, false, true);
}

CErrorChain* CViewBasePlacement::attrAlignmentV(CAttrValue& value)
{
    return applyAlignment(value, false, false);
}

CErrorChain* CViewBasePlacement::attrInlineAlignmentH(CAttrValue& value)
{
    return applyAlignment(value, true, true);
}

CErrorChain* CViewBasePlacement::attrInlineAlignmentV(CAttrValue& value)
{
    return applyAlignment(value, true, false);
}

CErrorChain* CViewBasePlacement::attrCompactWidth(CAttrValue& value)
{
    // "auto" leaves the area's compact width as it is, so a measured size is not overwritten.
    if (!isAuto(value))
        area->setCompactWidth(pixelsOf(value));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrCompactHeight(CAttrValue& value)
{
    if (!isAuto(value))
        area->setCompactHeight(pixelsOf(value));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrDrawOpacity(CAttrValue& value)
{
    // An unreadable value means fully opaque here, but fully transparent in attrOpacity.
    // Percentage texts get no special treatment in this handler.
    const double wanted = std::clamp(readNumber(value, 1.0), 0.0, 1.0);
    if (std::fabs(wanted - drawOpacity) <= kSame)
        return nullptr;
    drawOpacity = wanted;
    updateTotalDrawOpacity();
    invalidate();
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrOpacity(CAttrValue& value)
{
    // A fade writes a real every frame: its text form is never made, which would allocate.
    const bool percentage = value.type() == CAttrValue::kTypeText && isPercentage(value.getText());
    // "40%" gives 0.4 and a plain 0.4 gives the same.
    const double read = percentage ? percentageOf(value.getText()) : readNumber(value, 0.0);
    const double wanted = std::clamp(read, 0.0, 1.0);
    // Repeating the current value costs neither a tree walk nor a redraw.
    if (std::fabs(wanted - opacity) <= kSame)
        return nullptr;
    opacity = wanted;
    updateTotalOpacity();
    invalidate();
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrHint(CAttrValue& value)
{
    hint = value.getText();
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrInnerBorder(CAttrValue& value)
{
    double sides[4];
    parseBorder(value.getText(), true, true, sides);
    // The present right and bottom values decide the order of the calls below, so they are read
    // before any setter runs.
    const double right = area->value(CViewArea::kInnerBorderRight);
    const double bottom = area->value(CViewArea::kInnerBorderBottom);
    // When the right side grows or stays, left is set first; when it shrinks, right is set first.
    // With a current right of 10, a new 12 sets left then right, and a new 4 sets right then left.
    // Between the two calls only one side is new, so keep the order.
    if (sides[2] >= right || std::fabs(sides[2] - right) <= kSame) {
        area->setInnerBorderLeft(sides[0]);
        area->setInnerBorderRight(sides[2]);
    } else {
        area->setInnerBorderRight(sides[2]);
        area->setInnerBorderLeft(sides[0]);
    }
    // Top and bottom follow the same scheme, decided on their own: one axis can grow while the
    // other shrinks.
    if (sides[3] >= bottom || std::fabs(sides[3] - bottom) <= kSame) {
        area->setInnerBorderTop(sides[1]);
        area->setInnerBorderBottom(sides[3]);
    } else {
        area->setInnerBorderBottom(sides[3]);
        area->setInnerBorderTop(sides[1]);
    }
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrOuterBorder(CAttrValue& value)
{
    double sides[4];
    // Borders are scaled and then rounded, so the four sides reach the area as whole pixels.
    parseBorder(value.getText(), true, true, sides);
    area->setOuterBorderRight(sides[2]);
    area->setOuterBorderBottom(sides[3]);
    area->setOuterBorderLeft(sides[0]);
    area->setOuterBorderTop(sides[1]);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrSpread(CAttrValue& value)
{
    double sides[4];
    // The first flag is false: a spread keeps its fraction, so 3 at a scale of 1.25 stays 3.75
    // where a border would become 4.
    parseBorder(value.getText(), false, true, sides);
    area->setSpreadLeft(sides[0]);
    area->setSpreadRight(sides[2]);
    area->setSpreadTop(sides[1]);
    area->setSpreadBottom(sides[3]);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrIsDisabled(CAttrValue& value)
{
    if (CErrorChain* error = setDisabled(readBool(value)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrIsHidden(CAttrValue& value)
{
    const bool hidden = readBool(value);
    // isOwnVisible holds the opposite of this attribute, hence the negation; an unchanged state
    // asks for no layout.
    if (hidden == !area->isOwnVisible)
        return nullptr;
    // A static view is part of its tiles' background: hiding it redraws where it was.
    if (hidden && !isDynamic && rootPlacement != nullptr && rootPlacement->sectorMap != nullptr)
        rootPlacement->sectorMap->invalidateRect(area->totalRect);
    // Must come after the background redraw, which needs totalRect as it was while the view was
    // shown; a hidden view's rectangles become zero.
    area->setVisible(!hidden);
    if (CErrorChain* error = updateLayout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrIsVisible(CAttrValue& value)
{
    if (readOnly)
        return nullptr;
    // Stores the opposite value under "is-hidden" and changes nothing in the area itself: true
    // writes 0, false writes 1.
    if (CErrorChain* error = setAttrInt(CString("is-hidden"), readBool(value) ? 0 : 1, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrIsInlineVertical(CAttrValue& value)
{
    area->setInlineVertical(readBool(value));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrIsNewInlineRow(CAttrValue& value)
{
    area->setNewInlineRow(readBool(value));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrMaxWidth(CAttrValue& value)
{
    // A null entry switches a keyword off in applySize. The maximum takes a percentage or a number
    // of pixels, and it applies to views placed by "match" too.
    static constexpr CSizeSetters kSetters{nullptr, nullptr, nullptr, nullptr, &CViewArea::setMaxWidthRatio,
                                           &CViewArea::setMaxWidth, nullptr, false};
    return applySize(value, kSetters);
}

CErrorChain* CViewBasePlacement::attrMaxHeight(CAttrValue& value)
{
    static constexpr CSizeSetters kSetters{nullptr, nullptr, nullptr, nullptr, &CViewArea::setMaxHeightRatio,
                                           &CViewArea::setMaxHeight, nullptr, false};
    return applySize(value, kSetters);
}

CErrorChain* CViewBasePlacement::attrMinWidth(CAttrValue& value)
{
    // Unlike the maximum, the minimum also knows "balanced" and "compact". "full" and
    // "full-compact" have no setter here, so no docked placement is needed either.
    static constexpr CSizeSetters kSetters{nullptr,
                                           &CViewArea::setMinWidthBalanced,
                                           &CViewArea::setMinWidthCompact,
                                           nullptr,
                                           &CViewArea::setMinWidthRatio,
                                           &CViewArea::setMinWidth,
                                           nullptr,
                                           false};
    return applySize(value, kSetters);
}

CErrorChain* CViewBasePlacement::attrMinHeight(CAttrValue& value)
{
    static constexpr CSizeSetters kSetters{nullptr,
                                           &CViewArea::setMinHeightBalanced,
                                           &CViewArea::setMinHeightCompact,
                                           nullptr,
                                           &CViewArea::setMinHeightRatio,
                                           &CViewArea::setMinHeight,
                                           nullptr,
                                           false};
    return applySize(value, kSetters);
}

CErrorChain* CViewBasePlacement::attrMinRatioX(CAttrValue& value)
{
    // An unreadable ratio becomes a tiny positive number instead of zero.
    area->setMinRatioX(readReal(value, kMinRatioFallback));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrMinRatioY(CAttrValue& value)
{
    area->setMinRatioY(readReal(value, kMinRatioFallback));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrOffsetX(CAttrValue& value)
{
    // No g_uiScale factor is applied: the area gets the offset as it was given, unlike the
    // scroller sizes.
    area->setOffsetX(readReal(value, 0.0));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrOffsetY(CAttrValue& value)
{
    area->setOffsetY(readReal(value, 0.0));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrRatioX(CAttrValue& value)
{
    // A text goes through parseNumber, and 1 stands in for one that breaks the rule.
    area->setRatioX(readNumber(value, 1.0));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrRatioY(CAttrValue& value)
{
    area->setRatioY(readNumber(value, 1.0));
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrScrollerWidth(CAttrValue& value)
{
    // Given in document units and scaled like the other sizes: 12 at a scale of 1.5 is 18.
    area->setScrollerWidth(readReal(value, 0.0) * g_uiScale);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrScrollerHeight(CAttrValue& value)
{
    area->setScrollerHeight(readReal(value, 0.0) * g_uiScale);
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrPlacement(CAttrValue& value)
{
    // A root view has no parent to be placed in, so the attribute is ignored there without an
    // error.
    if (parentPlacement == nullptr)
        return nullptr;
    // The position in this list plus one is the number given to the area, so "match", the ninth,
    // is 9. The order has to agree with the placement constants of CViewArea, and the loop bound
    // below with the length of the list.
    static const char* const kModes[] = {"inline", "full", "top", "bottom", "left", "right", "overlay",
                                         "window-overlay", "match", "scroller-h", "scroller-v", "scroller-p"};
    const CString& text = value.getText();
    int32_t mode = 0;
    for (int32_t i = 0; i < 12; ++i)
        if (text == CString(kModes[i]))
            mode = i + 1;
    if (mode == 0)
        return BRV_ERROR(fullName,
                         "@brvstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", text);
    // "placement-match" is read at this moment, so it has to be set before "placement" becomes
    // "match". Without a target view that has an area, neither the target nor the placement
    // changes.
    if (mode == CViewArea::kPlaceMatch) {
        const CString path = getAttrString(CString("placement-match"));
        auto* target = path.isEmpty() ? nullptr : dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (target == nullptr || target->area == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.",
                             path);
        area->setMatchTarget(target->area);
    }
    // Comes after the match target, so the area already knows its target when it switches to that
    // mode.
    area->setPlacement(mode);
    return nullptr;
}

CErrorChain* CViewBasePlacement::applySize(CAttrValue& value, const CSizeSetters& setters)
{
    // A view placed by "match" ignores its own "width" and "height"; minimum and maximum tables
    // leave this flag false and still apply.
    if (setters.isIgnoredByMatch && area->placement == CViewArea::kPlaceMatch)
        return nullptr;
    // A number is no keyword and no percentage; reading it as a text would cache one.
    if (value.type() == CAttrValue::kTypeReal || value.type() == CAttrValue::kTypeInt) {
        (area->*setters.pixels)(pixelsOf(value));
        return nullptr;
    }
    // A keyword counts only if the table has a setter for it; otherwise the text falls through to
    // the percentage and pixel branches. For "width", "full" sets the ratio 1.0, "50%" the ratio
    // 0.5, and "40" at a scale of 1.5 a fixed 60 pixels. "full-compact" on an inline view changes
    // "placement" first, and if that fails the size is left alone.
    const CString& text = value.getText();
    if (setters.full != nullptr && text == CString("full")) {
        (area->*setters.full)(1.0);
    } else if (setters.balanced != nullptr && text == CString("balanced")) {
        (area->*setters.balanced)();
    } else if (setters.compact != nullptr && text == CString("compact")) {
        (area->*setters.compact)();
    } else if (setters.fullCompact != nullptr && text == CString("full-compact")) {
        // An inline child cannot fill its parent's width: it docks instead.
        if (getAttrString(CString("placement")) == CString("inline"))
            if (CErrorChain* error = setAttrText(CString("placement"), CString(setters.dockedPlacement), true))
                return BRV_PASS(error, fullName);
        (area->*setters.fullCompact)();
    } else if (value.type() == CAttrValue::kTypeText && isPercentage(text)) {
        (area->*setters.fraction)(percentageOf(text));
    } else {
        (area->*setters.pixels)(pixelsOf(value));
    }
    return nullptr;
}

CErrorChain* CViewBasePlacement::attrWidth(CAttrValue& value)
{
    // "full" and percentages share setWidthRatio, since "full" is just the ratio 1.0. Any table
    // with a "full-compact" setter must also name a docked placement, because applySize makes a
    // text of it; for a width that is "top".
    static constexpr CSizeSetters kSetters{&CViewArea::setWidthRatio,       &CViewArea::setWidthBalanced,
                                           &CViewArea::setWidthCompact,     &CViewArea::setWidthFullCompact,
                                           &CViewArea::setWidthRatio,       &CViewArea::setFixedWidth,
                                           "top",                           true};
    return applySize(value, kSetters);
}

CErrorChain* CViewBasePlacement::attrHeight(CAttrValue& value)
{
    // Mirrors the width table, except that an inline view with a "full-compact" height docks to
    // the left.
    static constexpr CSizeSetters kSetters{&CViewArea::setHeightRatio,      &CViewArea::setHeightBalanced,
                                           &CViewArea::setHeightCompact,    &CViewArea::setHeightFullCompact,
                                           &CViewArea::setHeightRatio,      &CViewArea::setFixedHeight,
                                           "left",                          true};
    return applySize(value, kSetters);
}

} // namespace brv
