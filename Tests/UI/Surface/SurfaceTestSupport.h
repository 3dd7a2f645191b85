#pragma once

// Control surfaces in the meter views' canvas (an image set "shared::is" of solid blocks, the
// run-time templates "core:timer" and "test:label"), with a colour swatch "swatch" under the
// root view and probes that count the surface's events.

#include <array>
#include <string>
#include <vector>

#include "Core/Support/EventTestTypes.h"
#include "UI/Meters/Views/MeterViewsTestSupport.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceLayer.h"
#include "SurfaceCoordinates.h"

namespace surfacetest {

/// The meter views' types, "ui:control-surface", "ui:control-surface-layer",
/// "ui:color-swatch", "ui:ui-param", "ui:textview" and "test:probe"; once per process.
void registerSurfaceTypes();

class SurfaceCanvas : public meterviewstest::MeterCanvas
{
public:
    SurfaceCanvas(double width = 400, double height = 200);

    /// A surface "cs" under the root view: "timer-tag" "core:timer", "color-swatch"
    /// "^swatch", "image-set" "shared::is", placed full, then extra ("name=value;...").
    brv::CControlSurface* surface(const std::string& extra);
    /// A layer under the surface with extra (the surface's own records follow).
    brv::CControlSurfaceLayer* layer(brv::CControlSurface* owner, const char* name, const std::string& extra);
    /// A surface with extra and one layer "group" with layerExtra, laid out.
    brv::CControlSurface* withLayer(const std::string& extra, const std::string& layerExtra);
    /// Solid images {number, width, height} in colour slot 0.
    void images(const std::vector<std::array<int32_t, 3>>& list);
    /// Lets the window count as open at the screen's origin, with the pointer at (x, y) of
    /// the window, so that views place the mouse.
    void openWindow(double x, double y);
    /// A probe under the root view whose "ping" runs on event of the surface.
    eventtest::CProbe* probe(brv::CControlSurface* owner, const char* event);

    brv::CObject* swatch = nullptr;
};

} // namespace surfacetest
