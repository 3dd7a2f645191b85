#pragma once

// The control surface's points against parameters: an instance of the product's "plugin"
// template with an editor tree and a window, whose surfaces bind their layers' ui-params to
// bridges.

#include <string>
#include <utility>
#include <vector>

#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceLayer.h"
#include "../SurfaceCoordinates.h"
#include "UIParamTestSupport.h"

namespace surfacetest {

/// An instance of the product's "plugin" template with an editor tree and a window
/// ("ui.win", 300 × 200) in which surfaces bind their layers' ui-params to bridges.
class PointsRig : public uiparamtest::ParamEditor
{
public:
    PointsRig();

    /// A real parameter "plugin.test.<name>" of one group, element size components per
    /// element (each 0 … max), and its bridge "ui.<name>".
    void define(const char* name, const std::vector<double>& values, double max, int32_t components = 1);
    /// A real parameter "plugin.test.<name>" of one value per element in each of the groups
    /// given (0 … max), and its bridge "ui.<name>".
    void defineGroups(const char* name, const std::vector<std::vector<double>>& groups, double max);
    /// Gives every shown point of surface a 10 × 10 hit rectangle (the rig's window has no
    /// images), until the next rebuild.
    static void hittable(brv::CControlSurface& surface);
    /// A surface "cs" under the window with "interface-client" "ui.interface-client", the
    /// one-colour swatch "ui.swatch" and the timers of "core:timer", then extra.
    brv::CControlSurface* surface(const std::vector<std::pair<const char*, const char*>>& extra = {});
    /// A layer under owner with attributes.
    brv::CControlSurfaceLayer* layer(brv::CControlSurface* owner,
                                     const std::vector<std::pair<const char*, const char*>>& attributes);
    /// A ui-param named slot under layer, bound to "ui.<param>".
    brv::CUIParam* bind(brv::CControlSurfaceLayer* layer, const char* slot, const char* param);
    /// Component of element (normalised, current group) of uiParam.
    static double value(brv::CUIParam* uiParam, int32_t element, int32_t component = 0);
    /// Lets the window count as open at the screen's origin and lays it out, so that the
    /// pointer record places the mouse in the views.
    void openWindow();
    /// The undo entries of the instance's history, as the client knows them.
    std::vector<std::string> undoNames();

    brv::CView* window = nullptr;
};

} // namespace surfacetest
