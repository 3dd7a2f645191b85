#pragma once

#include "UI/Surface/CControlSurfaceVisual.h"

namespace brv {

class CAttrMap;
struct CTypeHandlers;

/// Type "ui:control-surface": a view that shows and edits control points on a plane whose
/// coordinates are elements of its layers' ui-params ("ui:control-surface-layer" children),
/// or, with "is-slider-mode", one slider band per point. The levels below hold the code:
/// CControlSurfaceBase (points, selection, coordinates, read-out), CControlSurfaceEvents
/// (display attributes, timers), CControlSurfaceVisual (display model, overlay views).
///
/// Owned by its parent in the object tree; user-interface thread.
class CControlSurface : public CControlSurfaceVisual
{
public:
    CControlSurface() = default;
    ~CControlSurface() override;

    static CObject* create(CTypeHandlers* handlers);
    /// The view's handlers and "is-crosshair-shown", "is-slider-mode",
    /// "ui-style-shadow-hidden", "update-fps" (attributes) and the fourteen events from
    /// "auto-scroll-timer" to "update-timer".
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// Re-reads the layers whose x or y range is the range object named by "sender".
    [[nodiscard]] virtual CErrorChain* onMinMaxUpdate(CAttrMap& attributes);

private:
    CControlSurface(const CControlSurface&) = delete;
    CControlSurface& operator=(const CControlSurface&) = delete;
};

} // namespace brv
