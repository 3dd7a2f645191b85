/*
 * Ties a layer object in the UI tree to a record that its control surface keeps for it, addressed
 * by the index handed out in init. Attribute handlers either pass a value straight to that record
 * through the surface, or change a point default held here and rebuild the layer's points. Points
 * come from a count or from child objects, and are handed to the surface as a whole list.
 * Ui-params are filed in the record by name and their changes forwarded, except the count param,
 * which triggers a rebuild here. Many attribute handlers use the surface unchecked, so init has to
 * succeed before they run.
 */
#include "UI/Surface/CControlSurfaceLayer.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Surface/CControlSurface.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Turns a member handler into a plain function that the handler map can store, one instantiation
// per handler. The downcast is unchecked, so these may only be registered for objects that really
// are CControlSurfaceLayer. A null result means success.
template <CErrorChain* (CControlSurfaceLayer::*Op)(CAttrValue&)>
CErrorChain* layerAttrThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = (static_cast<CControlSurfaceLayer*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// An unreadable value counts as false. The && order matters: getBool has to fill out before out is
// read.
bool readBool(CAttrValue& value)
{
    bool out = false;
    return value.getBool(out) && out;
}

// An unreadable value becomes 0.0, so callers cannot tell it from an explicit zero.
double readReal(CAttrValue& value)
{
    double out = 0.0;
    return value.getReal(out) ? out : 0.0;
}

int32_t readInt(CAttrValue& value)
{
    int32_t out = 0;
    return value.getInt(out) ? out : 0;
}

/// "anchor" 3, "point" 0 (exact), anything else: fallback.
int32_t kindOf(const CString& text, int32_t fallback)
{
    if (text == CString("anchor"))
        return CControlSurfacePoint::kKindAnchor;
    if (text == CString("point"))
        return CControlSurfacePoint::kKindPoint;
    return fallback;
}

// Reads the tag without a null check, so entries of the child list must not be null.
bool isPointChild(const CObject* child)
{
    return child->typeTag == CString("ui:cs-point");
}

struct SlotName
{
    const char* name;
    Slot slot;
};

// Links ui-param names to record slots. A name that is not listed here is ignored on registration,
// so a new param needs an entry as well as a slot.
constexpr SlotName kSlotNames[] = {
    {"ui-param-xy", Slot::kXY},
    {"ui-param-x", Slot::kX},
    {"ui-param-y", Slot::kY},
    {"ui-param-bw", Slot::kBW},
    {"ui-param-dyn", Slot::kDyn},
    {"ui-param-filter-mode", Slot::kFilterMode},
    {"ui-param-prev-filter-mode", Slot::kPrevFilterMode},
    {"ui-param-count", Slot::kCount},
    {"ui-param-sel", Slot::kSel},
    {"ui-param-reset", Slot::kReset},
    {"ui-param-freeform-drawing", Slot::kFreeformDrawing},
    {"ui-param-hide-points", Slot::kHidePoints},
};

} // namespace

CObject* CControlSurfaceLayer::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CControlSurfaceLayer(), handlers);
}

void CControlSurfaceLayer::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    CHandlerMap& map = handlers->attrHandlers;
    map.setAttrHandler(CString("base-point-num"), &layerAttrThunk<&CControlSurfaceLayer::attrBasePointNum>);
    map.setAttrHandler(CString("color"), &layerAttrThunk<&CControlSurfaceLayer::attrColor>);
    map.setAttrHandler(CString("color-swatch"), &layerAttrThunk<&CControlSurfaceLayer::attrColorSwatch>);
    map.setAttrHandler(CString("freeform-drawing-distance-threshold"),
                       &layerAttrThunk<&CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold>);
    map.setAttrHandler(CString("freeform-drawing-point-count"),
                       &layerAttrThunk<&CControlSurfaceLayer::attrFreeformDrawingPointCount>);
    map.setAttrHandler(CString("is-balanced"), &layerAttrThunk<&CControlSurfaceLayer::attrIsBalanced>);
    map.setAttrHandler(CString("is-drag-segments"), &layerAttrThunk<&CControlSurfaceLayer::attrIsDragSegments>);
    map.setAttrHandler(CString("is-editable"), &layerAttrThunk<&CControlSurfaceLayer::attrIsEditable>);
    map.setAttrHandler(CString("is-fixed-x"), &layerAttrThunk<&CControlSurfaceLayer::attrIsFixedX>);
    map.setAttrHandler(CString("is-fixed-y"), &layerAttrThunk<&CControlSurfaceLayer::attrIsFixedY>);
    map.setAttrHandler(CString("is-sorted"), &layerAttrThunk<&CControlSurfaceLayer::attrIsSorted>);
    map.setAttrHandler(CString("is-vertical"), &layerAttrThunk<&CControlSurfaceLayer::attrIsVertical>);
    map.setAttrHandler(CString("is-hidden"), &layerAttrThunk<&CControlSurfaceLayer::attrIsHidden>);
    map.setAttrHandler(CString("linked-layer"), &layerAttrThunk<&CControlSurfaceLayer::attrLinkedLayer>);
    map.setAttrHandler(CString("kind"), &layerAttrThunk<&CControlSurfaceLayer::attrKind>);
    map.setAttrHandler(CString("min-distance"), &layerAttrThunk<&CControlSurfaceLayer::attrMinDistance>);
    map.setAttrHandler(CString("min-max-x"), &layerAttrThunk<&CControlSurfaceLayer::attrMinMaxX>);
    map.setAttrHandler(CString("min-max-y"), &layerAttrThunk<&CControlSurfaceLayer::attrMinMaxY>);
    map.setAttrHandler(CString("min-max-y-alt"), &layerAttrThunk<&CControlSurfaceLayer::attrMinMaxYAlt>);
}

CControlSurfaceLayer::~CControlSurfaceLayer() = default;

// The surface has to be found first, because it creates the layer record. The index returned by
// addLayer is what later calls use to reach that record.
CErrorChain* CControlSurfaceLayer::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&surface, CString("^")))
        return BRV_PASS(error, fullName);
    layerIndex = surface->addLayer(getAttrString(CString("name")));
    surface->layerAt(layerIndex)->filterModeValueList =
        resolveFullName(getAttrString(CString("filter-mode-value-list")));
    return nullptr;
}

// The base step runs first, so the first build of the points reads the children only after it has
// succeeded.
CErrorChain* CControlSurfaceLayer::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = rebuildPoints())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Attributes

template <class T>
CErrorChain* CControlSurfaceLayer::storeAndRebuild(T& member, T value)
{
    // Setting the same value again ends here, so the surface is not handed a freshly built point
    // list for nothing.
    if (member == value)
        return nullptr;
    // Stored before the rebuild, because rebuildPoints takes no arguments and reads the defaults
    // from the members.
    member = value;
    if (CErrorChain* error = rebuildPoints())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// The first code unit of the text becomes the label base: "A" gives 65 and "1" gives 49. Further
// characters are ignored, and empty text keeps the current base.
CErrorChain* CControlSurfaceLayer::attrBasePointNum(CAttrValue& value)
{
    const CString& text = value.getText();
    if (text.isEmpty())
        return nullptr;
    return storeAndRebuild(defaultPoint.labelBase, static_cast<int32_t>(text.unitAt(0)));
}

CErrorChain* CControlSurfaceLayer::attrColor(CAttrValue& value)
{
    return storeAndRebuild(defaultPoint.color, readInt(value));
}

CErrorChain* CControlSurfaceLayer::attrColorSwatch(CAttrValue& /*value*/)
{
    // Starts as null and is passed on that way if the lookup succeeds without setting it.
    CColorSwatch* swatch = nullptr;
    if (CErrorChain* error = findObjectByAttr(&swatch, CString("color-swatch"), false))
        return BRV_PASS(error, fullName);
    surface->setLayerColorSwatch(layerIndex, swatch);
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold(CAttrValue& value)
{
    surface->setLayerFreeformThreshold(layerIndex, readReal(value));
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrFreeformDrawingPointCount(CAttrValue& value)
{
    surface->setLayerFreeformPointCount(layerIndex, readInt(value));
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrIsBalanced(CAttrValue& value)
{
    return storeAndRebuild(isBalanced, readBool(value));
}

CErrorChain* CControlSurfaceLayer::attrIsDragSegments(CAttrValue& value)
{
    surface->setLayerDragSegments(layerIndex, readBool(value));
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrIsEditable(CAttrValue& value)
{
    surface->setLayerEditable(layerIndex, readBool(value));
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrIsFixedX(CAttrValue& value)
{
    // The cast to uint8_t lets the template deduce one type for both the member and the value; a
    // plain bool or int would not match.
    return storeAndRebuild(defaultPoint.isFixedX, static_cast<uint8_t>(readBool(value) ? 1 : 0));
}

CErrorChain* CControlSurfaceLayer::attrIsFixedY(CAttrValue& value)
{
    return storeAndRebuild(defaultPoint.isFixedY, static_cast<uint8_t>(readBool(value) ? 1 : 0));
}

CErrorChain* CControlSurfaceLayer::attrIsSorted(CAttrValue& value)
{
    surface->setLayerSorted(layerIndex, readBool(value));
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrIsVertical(CAttrValue& value)
{
    // Kept here as well as in the surface, because rebuildPoints uses it to pick the axis along
    // which balanced points are spread.
    isVertical = readBool(value);
    surface->setLayerVertical(layerIndex, isVertical);
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrIsHidden(CAttrValue& value)
{
    // The surface stores visibility, so the flag is inverted. An unreadable value reads as not
    // hidden and leaves the layer visible.
    surface->setLayerVisible(layerIndex, !readBool(value));
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrLinkedLayer(CAttrValue& value)
{
    surface->layerAt(layerIndex)->linkedLayerName = value.getText();
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrKind(CAttrValue& value)
{
    // Unknown text falls back to the current kind, which storeAndRebuild then sees as unchanged,
    // so nothing is rebuilt.
    return storeAndRebuild(defaultPoint.kind, kindOf(value.getText(), defaultPoint.kind));
}

CErrorChain* CControlSurfaceLayer::attrMinDistance(CAttrValue& value)
{
    surface->layerAt(layerIndex)->minDistance = readReal(value);
    return nullptr;
}

CErrorChain* CControlSurfaceLayer::attrMinMaxX(CAttrValue& /*value*/)
{
    return bindRange(0, "min-max-x");
}

CErrorChain* CControlSurfaceLayer::attrMinMaxY(CAttrValue& /*value*/)
{
    return bindRange(1, "min-max-y");
}

CErrorChain* CControlSurfaceLayer::attrMinMaxYAlt(CAttrValue& /*value*/)
{
    return bindRange(2, "min-max-y-alt");
}

// Shared by the three range attributes: 0 selects the x range, 1 the y range, and any other number
// the alternative y range.
CErrorChain* CControlSurfaceLayer::bindRange(int32_t which, const char* attribute)
{
    CMinMax* range = nullptr;
    if (CErrorChain* error = findObjectByAttr(&range, CString(attribute), false))
        return BRV_PASS(error, fullName);
    CControlSurfaceLayerRecord* record = surface->layerAt(layerIndex);
    CTarget<CMinMax*>& reference = which == 0 ? record->minMaxX : which == 1 ? record->minMaxY : record->minMaxYAlt;
    // The range is bound by its full name, not by pointer. If the lookup found none, the reference
    // is still initialised, with an empty name.
    reference.init(surface, range != nullptr ? range->fullName : CString(), CString::emptyString, surface,
                   CString::emptyString);
    // Only the x and y ranges forward their update event; the alternative range gets logIfMissing
    // instead.
    if (which == 2)
        reference.logIfMissing = true;
    else
        reference.forwardEvent(CString("min-max-update"), CString("min-max-update"));
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Ui-params

void CControlSurfaceLayer::onUIParamRegistered(CUIParam* uiParam)
{
    const CString& name = uiParam->getAttrString(CString("name"));
    for (const SlotName& entry : kSlotNames) {
        if (name == CString(entry.name)) {
            // Before the surface is set there is no record to fill, but the count param below is
            // remembered all the same.
            if (CControlSurfaceLayerRecord* record = surface != nullptr ? surface->layerAt(layerIndex) : nullptr)
                record->params[entry.slot] = uiParam;
            if (entry.slot == Slot::kCount)
                countParam = uiParam;
            return;
        }
    }
}

void CControlSurfaceLayer::onUIParamActivated(CUIParam* uiParam)
{
    if (surface != nullptr)
        surface->onLayerParamActivated(layerIndex, uiParam);
}

void CControlSurfaceLayer::onUIParamDeactivated(CUIParam* uiParam)
{
    if (surface != nullptr)
        surface->onLayerParamDeactivated(layerIndex, uiParam);
}

CErrorChain* CControlSurfaceLayer::onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count)
{
    if (surface == nullptr)
        return nullptr;
    // The count param is handled here and not passed to the surface. Its value has to be written
    // to point-count first, since rebuildPoints reads the number from that attribute.
    if (uiParam == countParam) {
        if (CErrorChain* error = setAttrReal(CString("point-count"), uiParam->getValue(0, -1).v[0], true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = rebuildPoints())
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (CErrorChain* error = surface->handleLayerUIParam(layerIndex, uiParam, first, count))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Points

CErrorChain* CControlSurfaceLayer::rebuildPoints()
{
    // Lets defaults be set before the layer record exists; they stay in the members and take
    // effect at the next rebuild, such as the one in initChilds.
    if (surface == nullptr || surface->layerAt(layerIndex) == nullptr)
        return nullptr;
    int32_t n = getAttrInt(CString("point-count"));
    // A point-count of 0 means the points are described by child objects, and n then becomes the
    // number of point children. Any other count ignores the children.
    const bool fromChildren = n == 0;
    if (fromChildren)
        for (CObject* child : children)
            if (isPointChild(child))
                ++n;

    // Spreads n points evenly over 0 to 1, both ends included: 5 points give a step of 0.25 and
    // positions 0, 0.25, 0.5, 0.75 and 1. A single point sits at 0.5, and treating n below 2 apart
    // avoids dividing by zero.
    const double start = n < 2 ? 0.5 : 0.0;
    const double step = n < 2 ? 0.0 : 1.0 / static_cast<double>(n - 1);
    // Only a balanced layer spreads its points, along x when vertical and along y otherwise. The
    // other coordinate, or both when not balanced, is 0.
    auto spreadX = [this](double spread) { return isVertical && isBalanced ? spread : 0.0; };
    auto spreadY = [this](double spread) { return isBalanced && !isVertical ? spread : 0.0; };

    std::vector<CControlSurfacePoint> points;
    double spread = start;
    if (!fromChildren) {
        for (int32_t i = 0; i < n; ++i) {
            CControlSurfacePoint point;
            point.labelBase = defaultPoint.labelBase;
            point.color = defaultPoint.color;
            point.kind = defaultPoint.kind;
            point.isFixedX = defaultPoint.isFixedX;
            point.isFixedY = defaultPoint.isFixedY;
            point.enabled = 1;
            point.x = spreadX(spread);
            point.y = spreadY(spread);
            points.push_back(point);
            spread += step;
        }
    } else {
        for (CObject* child : children) {
            if (!isPointChild(child))
                continue;
            CControlSurfacePoint point;
            const int32_t color = child->getAttrInt(CString("color"));
            // A colour of -1 on the child selects the layer's default colour.
            point.color = color == -1 ? defaultPoint.color : color;
            // Testing the text for empty separates an unset attribute from an explicit false, so a
            // child can switch off a flag that the layer default turns on.
            point.isFixedX = child->getAttrString(CString("is-fixed-x")).isEmpty()
                                 ? defaultPoint.isFixedX
                                 : static_cast<uint8_t>(child->getAttrBool(CString("is-fixed-x")) ? 1 : 0);
            point.isFixedY = child->getAttrString(CString("is-fixed-y")).isEmpty()
                                 ? defaultPoint.isFixedY
                                 : static_cast<uint8_t>(child->getAttrBool(CString("is-fixed-y")) ? 1 : 0);
            point.kind = kindOf(child->getAttrString(CString("kind")), defaultPoint.kind);
            // An explicit coordinate replaces only that child's spread position.
            point.x = child->getAttrString(CString("x")).isEmpty() ? spreadX(spread)
                                                                    : child->getAttrReal(CString("x"));
            point.y = child->getAttrString(CString("y")).isEmpty() ? spreadY(spread)
                                                                    : child->getAttrReal(CString("y"));
            points.push_back(point);
            // Advances even when the child gave its own coordinates, so the others keep their
            // places: on a balanced, non-vertical layer, three children with y set to 0.9 on the
            // middle one get 0, 0.9 and 1.
            spread += step;
        }
    }

    surface->layerAt(layerIndex)->defaultPoint = defaultPoint;
    // The size of the list is used, not n, so a negative point-count yields 0 points. If the
    // surface rejects the count, the new points are not handed over.
    if (CErrorChain* error = surface->setLayerPointCount(layerIndex, static_cast<int32_t>(points.size())))
        return BRV_PASS(error, fullName);
    surface->setLayerPoints(layerIndex, points);
    return nullptr;
}

} // namespace brv
