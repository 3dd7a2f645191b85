#pragma once

#include <cstdint>

namespace brv {

/// value rounded to the nearest integer, halves away from zero (roundNearest), as a 32-bit
/// integer. Beyond the 32-bit range the nearest end of the range (infinities included),
/// where a plain cast would be undefined; NaN gives nanResult, which each caller chooses
/// for what a NaN means to it (an attribute's 0, a data item's id 0, an index that picks
/// nothing). Any thread.
int32_t roundToInt32(double value, int32_t nanResult);

} // namespace brv
