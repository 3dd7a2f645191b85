#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace brv {

class CWindowSharedData;

/// Type "ui:style": the editor's global style at "ui.style". It turns four look
/// preferences, shared by every plug-in of the maker and linked live from "ui.global-data"
/// ("ui-flat-panels", "ui-shadows", "ui-spotlight", "ui-textures"), into nine output
/// attributes of its own that the document's views link to:
///
///   "button-image-set"          "shared::is.buttonreal" with flat panels, else "shared::is.button"
///   "is-global-light-hidden"    0 with the spotlight, else 1
///   "is-shadow-hidden"          0 with shadows, else 1
///   "title-frame-spread"        "1" with flat panels, else "0"
///   "overlay-gradient-opacity"  (flat ? 0.0 : 1.0) × (spotlight ? 0.66 : 1.0)
///   "scroller-shadow-opacity"   0.33 with shadows, else 0.0
///   "overlay-texture-opacity"   textures: flat ? 0.5 : 1.0; none: flat ? 0.0 : 0.33
///   "panel-color"               "Panel", or "RealisticPanel" without textures or flat panels
///   "panel-gradient-color"      "PanelGradient" with textures, else "RealisticPanelGradient"
///
/// Every change of a preference rewrites all nine (linked views get each value again,
/// changed or not) and then has every window of the plug-in instance redrawn. The style
/// also carries document values it never writes ("global-light-intensity", ...).
///
/// Owned by the editor's object tree; user-interface thread only.
class CStyle : public CObject
{
public:
    CStyle() = default;
    /// Releases the reference (the events it forwarded included).
    ~CStyle() override;

    /// CObject::init, then binds windowSharedData to "ui.window-shared-data", logging a
    /// missing target.
    [[nodiscard]] CErrorChain* init() override;

    /// The handlers of the four preferences, in slot order: each ignores the value (the
    /// attribute already holds it) and runs applyStyle.
    [[nodiscard]] virtual CErrorChain* attrUiFlatPanels(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrUiShadows(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrUiSpotlight(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrUiTextures(CAttrValue& value);

    /// Writes the nine outputs from the preferences (a preference that is absent or no
    /// boolean counts as false), in the order of the table above, each with the handlers of
    /// its links run at once; then invalidates the root view of every window listed in the
    /// window shared data. A failing write stops there: the values already written stay and
    /// nothing is redrawn. Missing window shared data is logged and only skips the redraw.
    [[nodiscard]] CErrorChain* applyStyle();

    CTarget<CWindowSharedData*> windowSharedData;

    /// The factory and the handler-map builder of "ui:style".
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

private:
    /// Invalidates the root view of each window in the instance's window list.
    void redrawWindows();

    CStyle(const CStyle&) = delete;
    CStyle& operator=(const CStyle&) = delete;
};

} // namespace brv
