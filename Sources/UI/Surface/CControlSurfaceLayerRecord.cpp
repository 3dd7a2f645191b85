/*
 * Grows a layer's point cache on demand; a later growth invalidates references returned earlier.
 */
#include "UI/Surface/CControlSurfaceLayerRecord.h"

namespace brv {

CControlSurfacePoint& CControlSurfaceLayerRecord::pointAt(int32_t i)
{
    if (static_cast<size_t>(i) >= points.size())
        points.resize(static_cast<size_t>(i) + 1, defaultPoint);
    return points[static_cast<size_t>(i)];
}

} // namespace brv
