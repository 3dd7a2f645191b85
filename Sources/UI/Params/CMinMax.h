#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace brv {

class CAttrValue;
struct CTypeHandlers;

/// Type "ui:min-max": one numeric range (minimum, maximum, "is-log", "scale-power") that
/// rulers, meters and the control surface read directly. The range comes from "min" and
/// "max", or follows the numbers shown by the child ui-params "ui-param-min" and
/// "ui-param-max" (0 to 0 while either is inactive). Each change of the bounds sends
/// "min-max-update"; "min-max-ready" is sent once the children exist.
/// Owned by its tree; the editor's user-interface thread only.
class CMinMax : public CObject, public CUIParamUpdateHandler
{
public:
    /// Bounds closer than this count as unchanged.
    static constexpr double kTolerance = 2.220446049250313e-16;

    static CObject* create(CTypeHandlers* handlers);
    /// "min", "max" (attributes), after CObject's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CMinMax() = default;
    ~CMinMax() override = default;

    /// CObject::init; reads "is-log" and "scale-power" (0 when absent) once.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds, then "min-max-ready".
    [[nodiscard]] CErrorChain* initChilds() override;

    [[nodiscard]] virtual CErrorChain* attrMin(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMax(CAttrValue& value);

    void onUIParamRegistered(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    /// The range from the two ui-params (both registered), announced when it moved.
    [[nodiscard]] CErrorChain* updateFromUIParams();

    // --- fields, in this order

    bool isLog = false;
    bool isMinActive = false;
    bool isMaxActive = false;
    double minValue = 0.0;
    double maxValue = 0.0;
    double scalePower = 0.0;
    CUIParam* minParam = nullptr;   // not owned
    CUIParam* maxParam = nullptr;   // not owned

private:
    /// Stores value into bound unless it is within kTolerance; then "min-max-update".
    [[nodiscard]] CErrorChain* setBound(double& bound, CAttrValue& value);
    void setActivity(CUIParam* uiParam, bool isActive);

    static CErrorChain* onMinAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onMaxAttr(CObject* object, CAttrValue& value);

    CMinMax(const CMinMax&) = delete;
    CMinMax& operator=(const CMinMax&) = delete;
};

} // namespace brv
