#pragma once

// What the control surface's tests read back from its point records.

#include <cstdint>
#include <vector>

#include "UI/Surface/CControlSurfaceBase.h"

namespace surfacetest {

/// x (0) or y (1) of every point record of layer, in index order.
inline std::vector<double> coordinates(brv::CControlSurfaceBase& surface, int32_t layer, int axis)
{
    std::vector<double> out;
    brv::CControlSurfaceLayerRecord* record = surface.layerAt(layer);
    if (record == nullptr)
        return out;
    for (int32_t i = 0; i < record->pointCount; ++i)
        out.push_back(axis == 0 ? record->pointAt(i).x : record->pointAt(i).y);
    return out;
}

} // namespace surfacetest
