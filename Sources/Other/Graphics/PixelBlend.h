#pragma once

#include <cstdint>

// The per-pixel blends that layers and strokes share, on bytes 0-2 of a pixel (byte 3 is
// never touched); s holds blue, green, red.

namespace brv {

/// Coverage c (0-255) at full weight: (d × 256 + (s − d) × c) >> 8.
template <typename S>
inline void blendCoverageFull(uint8_t* d, const S* s, int32_t c)
{
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<uint8_t>((d[i] * 256 + (s[i] - d[i]) * c) >> 8);
}

/// Coverage times weight, ck = c × k with k below 32768: (d × 2^23 + (s − d) × ck) >> 23.
/// Every sum stays within 0 … 255 × 2^23, inside 32 bits.
template <typename S>
inline void blendCoverageWeighted(uint8_t* d, const S* s, int32_t ck)
{
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<uint8_t>((d[i] * (1 << 23) + (s[i] - d[i]) * ck) >> 23);
}

} // namespace brv
