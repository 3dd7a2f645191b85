#pragma once

#include <cstdint>

namespace brv {

/// One control point of a layer, as the surface caches it: x and y are positions on the plot
/// normalised to 0 … 1 (0 left and bottom, 1 right and top), not ui-param values; bandwidth is
/// the layer's bw ui-param's normalised value. Plain data, copied freely; user-interface thread.
struct CControlSurfacePoint
{
    static constexpr int32_t kKindPoint = 0;
    static constexpr int32_t kKindAnchor = 3;

    double bandwidth = 0.0;
    int32_t labelBase = 49;     // the character "1": points are labelled 1, 2, 3 …
    int32_t color = 0;          // index into the layer's colour swatch
    int32_t kind = kKindPoint;
    uint8_t enabled = 1;
    uint8_t isFixedX = 0;       // a rebuild of the layer's description sets x again
    uint8_t isFixedY = 0;       // … and y
    double x = 0.0;
    double y = 0.0;
};

/// A reference to one point of a surface: the layer's index in the surface's layer list, then
/// the point's index in that layer; -1 in either means none.
struct CControlSurfacePointRef
{
    int32_t layer = -1;
    int32_t point = -1;

    bool isSet() const { return layer != -1 && point != -1; }
    bool operator==(const CControlSurfacePointRef& other) const
    {
        return layer == other.layer && point == other.point;
    }
    bool operator!=(const CControlSurfacePointRef& other) const { return !(*this == other); }
    bool operator<(const CControlSurfacePointRef& other) const
    {
        return layer != other.layer ? layer < other.layer : point < other.point;
    }
};

} // namespace brv
