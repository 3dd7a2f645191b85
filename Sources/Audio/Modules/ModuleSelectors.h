#pragma once

#include <cstdint>

#include "Core/Base/CString.h"

namespace brv {

/// A parameter value that selects a channel, a group, a pair, an index or a mode, rounded to
/// the nearest integer with halves away from zero, into *out when the result lies in
/// [lowest, highest]. Values come from presets and host chunks: NaN, infinities and numbers
/// outside the range give false and leave *out alone, so that a caller treats them as "no
/// selection" and no out-of-range integer is ever formed.
inline bool selectorValue(double value, int32_t lowest, int32_t highest, int32_t* out)
{
    if (!(value >= lowest - 0.5 && value < highest + 0.5))
        return false;
    const double rounded = roundNearest(value);
    if (rounded < lowest || rounded > highest)
        return false;
    *out = static_cast<int32_t>(rounded);
    return true;
}

} // namespace brv
