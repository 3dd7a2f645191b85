#pragma once

// Reads a PNG picture (as the preview tools write them) into 0x00RRGGBB pixels, for tests
// that compare a tool's picture with what a window shows. Programs that include it link
// libpng.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pwtest {

struct PngPicture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;   // rows top to bottom, 0x00RRGGBB

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

/// The picture in path; width 0 when it cannot be read.
inline PngPicture readPngPicture(const std::string& path)
{
    PngPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return picture;
    }
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (size_t p = 0; p < picture.pixels.size(); ++p)
        picture.pixels[p] = static_cast<uint32_t>(rgb[3 * p]) << 16 | static_cast<uint32_t>(rgb[3 * p + 1]) << 8 |
                            rgb[3 * p + 2];
    return picture;
}

} // namespace pwtest
