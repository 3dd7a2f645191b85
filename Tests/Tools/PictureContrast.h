#pragma once

// How two pixels of a tool's picture (0x00RRGGBB) read against each other: the WCAG 2
// contrast ratio of their relative luminances.

#include <cmath>
#include <cstdint>
#include <map>

namespace pwtest {

inline double pictureChannelLinear(uint32_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double pictureLuminance(uint32_t rgb)
{
    return 0.2126 * pictureChannelLinear((rgb >> 16) & 0xFF) + 0.7152 * pictureChannelLinear((rgb >> 8) & 0xFF) +
           0.0722 * pictureChannelLinear(rgb & 0xFF);
}

/// The contrast ratio of a and b, 1 to 21.
inline double pictureContrast(uint32_t a, uint32_t b)
{
    const double la = pictureLuminance(a) + 0.05;
    const double lb = pictureLuminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

/// The colour counted most often (the first of equal counts in the map's order); 0 for none.
inline uint32_t mostCommonColour(const std::map<uint32_t, int>& counts)
{
    uint32_t found = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            found = colour;
        }
    return found;
}

} // namespace pwtest
