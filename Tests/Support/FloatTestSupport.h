#pragma once

// What the floating-point tests share: the control word with every exception masked, and a
// probe that tells the rounding mode in force from arithmetic alone.

#include <cstdint>

#include "Platform/FloatControl.h"

namespace pwtest {

/// Every exception masked: the state the framework computes in, apart from the rounding mode.
inline constexpr uint32_t kAllMasks = brv::kMxcsrInvalidMask | brv::kMxcsrDenormalMask |
                                      brv::kMxcsrDivideByZeroMask | brv::kMxcsrOverflowMask |
                                      brv::kMxcsrUnderflowMask | brv::kMxcsrInexactMask;

/// Adds and subtracts three quarters of the unit in the last place of 1.0: to nearest the
/// results move away from ±1, towards zero both stay at ±1, downwards only the negative one
/// moves and upwards only the positive one. The volatile operands keep the compiler from
/// folding the sums at compile time under its default rounding.
inline uint32_t roundingSeenInArithmetic()
{
    volatile double one = 1.0;
    volatile double threeQuartersUlp = 0x1.8p-53;
    double up = one + threeQuartersUlp;
    double down = -one - threeQuartersUlp;
    bool upMoved = up != 1.0;
    bool downMoved = down != -1.0;
    if (upMoved && downMoved)
        return brv::kMxcsrRoundNearest;
    if (!upMoved && !downMoved)
        return brv::kMxcsrRoundTowardZero;
    return downMoved ? brv::kMxcsrRoundDown : brv::kMxcsrRoundUp;
}

} // namespace pwtest
