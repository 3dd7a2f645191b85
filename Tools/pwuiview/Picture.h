#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pwuiview {

/// A window's pixels as pwuiview writes them: width × height pixels of 8-bit red, green and
/// blue, rows top to bottom. A plain value; one thread.
class Picture
{
public:
    Picture(int32_t width, int32_t height);

    int32_t width() const { return pixelsWide; }
    int32_t height() const { return pixelsHigh; }
    const std::vector<uint8_t>& rgb() const { return bytes; }

    /// Sets pixel (x, y) from a 0x00RRGGBB value; outside the picture nothing happens.
    void set(int32_t x, int32_t y, uint32_t rgb);
    /// The pixel (x, y) as 0x00RRGGBB; 0 outside the picture.
    uint32_t at(int32_t x, int32_t y) const;
    /// Draws the one-pixel outline just inside the rectangle (x, y, width, height) in the
    /// colour 0x00RRGGBB, clipped to the picture; nothing for an empty rectangle.
    void outline(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb);

    /// Writes the picture to path as a PNG; throws Failure naming the file when it cannot.
    void writePng(const std::string& path) const;

private:
    int32_t pixelsWide;
    int32_t pixelsHigh;
    std::vector<uint8_t> bytes;
};

} // namespace pwuiview
