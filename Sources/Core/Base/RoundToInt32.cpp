#include "Core/Base/RoundToInt32.h"

#include <cmath>

#include "Core/Base/CString.h"

namespace brv {

int32_t roundToInt32(double value, int32_t nanResult)
{
    if (std::isnan(value))
        return nanResult;
    const double rounded = roundNearest(value);
    // Both ends are exact doubles: INT32_MAX has 31 significant bits.
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

} // namespace brv
