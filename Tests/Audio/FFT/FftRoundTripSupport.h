#pragma once

#include <cstdint>

namespace brv::test {

/// Forward then inverse at one order: without scaling the result is N·x, with flag 2 it is x,
/// and with flag 4 the forward result is the unscaled spectrum divided by √N and the round
/// trip gives x again. Reports failures through gtest.
void checkRoundTrips(int32_t order);

} // namespace brv::test
