#pragma once

#include <cstdint>
#include <vector>

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Surface/CControlSurfacePoint.h"

namespace brv {

class CAttrValue;
class CControlSurface;
struct CTypeHandlers;

/// Type "ui:control-surface-layer": the document side of one layer of a control surface (its
/// parent). init adds the surface's record under "name"; the attributes write the record's
/// settings; the "ui:ui-param" children take the record's slots by their names; the points
/// are described by "point-count" (spread evenly when "is-balanced") or by one "ui:cs-point"
/// child each, and handed to the surface, which keeps the positions it has on axes the
/// description does not fix. A change of the count ui-param becomes "point-count" and
/// rebuilds; the other ui-params' changes go to the surface.
///
/// Owned by its parent in the object tree; the surface and the ui-params are borrowed; the
/// record stays with the surface. User-interface thread.
class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler
{
public:
    CControlSurfaceLayer() = default;
    ~CControlSurfaceLayer() override;

    static CObject* create(CTypeHandlers* handlers);
    /// CObject's entries and the nineteen attribute handlers.
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// Binds the parent surface and adds the layer's record; fails when the parent is no
    /// control surface.
    [[nodiscard]] CErrorChain* init() override;
    /// Builds the points for the first time.
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- attribute handlers
    [[nodiscard]] virtual CErrorChain* attrBasePointNum(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrColor(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrColorSwatch(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrFreeformDrawingDistanceThreshold(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrFreeformDrawingPointCount(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsBalanced(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsDragSegments(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsEditable(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsFixedX(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsFixedY(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsSorted(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsVertical(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsHidden(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrLinkedLayer(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrKind(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinDistance(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinMaxX(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinMaxY(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinMaxYAlt(CAttrValue& value);

    // --- CUIParamUpdateHandler
    /// Places the ui-param in the record's slot its "name" gives; other names are ignored.
    void onUIParamRegistered(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    /// Describes the points again and hands them to the surface.
    [[nodiscard]] CErrorChain* rebuildPoints();

    // --- fields, in this order

    CControlSurfacePoint defaultPoint;
    CControlSurface* surface = nullptr;     // borrowed: the parent
    bool isBalanced = false;
    bool isVertical = false;
    int32_t layerIndex = -1;
    CUIParam* countParam = nullptr;         // borrowed: the child "ui-param-count"

private:
    /// The range reference of the record for which (0 x, 1 y, 2 alternative y), bound to the
    /// object the layer's attribute names.
    [[nodiscard]] CErrorChain* bindRange(int32_t which, const char* attribute);
    /// Stores value into *member and rebuilds when it differs.
    template <class T>
    [[nodiscard]] CErrorChain* storeAndRebuild(T& member, T value);

    CControlSurfaceLayer(const CControlSurfaceLayer&) = delete;
    CControlSurfaceLayer& operator=(const CControlSurfaceLayer&) = delete;
};

} // namespace brv
