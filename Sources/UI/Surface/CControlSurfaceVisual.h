#pragma once

#include <cstdint>

#include "UI/Surface/CControlSurfaceEvents.h"

namespace brv {

/// The control surface's visual level: the display model (shown points, segments and, in
/// slider mode, one band per point of an editable layer, at most kMaxBands), the plot
/// rectangle with the margins slider knobs need, the rulers' pixel ranges and the overlay
/// views (a hairline view with two rulers per band, point-number labels).
///
/// The model is rebuilt whole, never patched: on every area update, after a point is added
/// and before a frame that finds it dirty.
///
/// Owned by its parent in the object tree; the overlay views are its children. User-interface
/// thread.
class CControlSurfaceVisual : public CControlSurfaceEvents
{
public:
    static constexpr int32_t kImageKnobVertical = 100;
    static constexpr int32_t kImageKnobHorizontal = 200;

    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override;

    /// Rebuilds shownPoints, segments and the band tables from the layers (last layer
    /// first), places the point numbers and reports a changed band count
    /// ("slider-count-changed"). Fails with "Unable to locate color swatch" for a layer
    /// without a swatch when the surface has none either.
    [[nodiscard]] CErrorChain* updateShownPoints() override;
    /// The view's update, then the plot rectangle, the ruler ranges, the model and the
    /// hairline views.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// One hairline view (from "hairlines-tag") with its two rulers per band, centred on the
    /// band's knob; slider mode only.
    [[nodiscard]] CErrorChain* updateHairlines();
    /// Lays every resolving ruler's scale over the plot's pixels and queues its layout.
    void setRulerRanges();

    /// The per-frame test: runs the deferred updates (rebuild, current graph point, selection
    /// context, the current point "sel" asked for; their failures are logged) and answers
    /// whether the surface paints anything.
    bool checkDrawInFrame(uint32_t frame) override;
    bool prepareDraw();
    /// Paints the slider bands, or the crosshair, segments and rubber band; then the points
    /// and their overlays, recolouring the images through the colour table's name, which it
    /// leaves as it found it.
    void draw() override;

private:
    /// Names the colour table: its images take that colour from their next draw.
    void nameColors(const CString& name);
    bool isHidden(const CControlSurfaceShownPoint& shown) const;

    CControlSurfaceVisual(const CControlSurfaceVisual&) = delete;
    CControlSurfaceVisual& operator=(const CControlSurfaceVisual&) = delete;
};

} // namespace brv
