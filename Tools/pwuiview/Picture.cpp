/*
 * Keeps a picture as one packed array, three bytes a pixel and row after row, which drawing
 * changes through the bounds-checked set and writePng passes on whole.
 */
#include "pwuiview/Picture.h"

#include "Common/PngFile.h"
#include "Common/ToolSupport.h"
#include "pwhost/Failure.h"
#include "pwuiview/ChainText.h"

namespace pwuiview {

// Widened before multiplying, so the byte count is not computed in int32_t; the zero fill starts
// the picture black.
Picture::Picture(int32_t width, int32_t height)
    : pixelsWide(width), pixelsHigh(height), bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0)
{
}

void Picture::set(int32_t x, int32_t y, uint32_t rgb)
{
    if (x < 0 || y < 0 || x >= pixelsWide || y >= pixelsHigh)
        return;
    // In a picture 10 wide, (2, 1) is pixel 12, so its bytes start at 36.
    uint8_t* pixel = &bytes[(static_cast<size_t>(y) * static_cast<size_t>(pixelsWide) + static_cast<size_t>(x)) * 3];
    pixel[0] = static_cast<uint8_t>(rgb >> 16);
    pixel[1] = static_cast<uint8_t>(rgb >> 8);
    pixel[2] = static_cast<uint8_t>(rgb);
}

uint32_t Picture::at(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= pixelsWide || y >= pixelsHigh)
        return 0;
    const uint8_t* pixel =
        &bytes[(static_cast<size_t>(y) * static_cast<size_t>(pixelsWide) + static_cast<size_t>(x)) * 3];
    return static_cast<uint32_t>(pixel[0]) << 16 | static_cast<uint32_t>(pixel[1]) << 8 | pixel[2];
}

void Picture::outline(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb)
{
    if (width < 1 || height < 1)
        return;
    // No clipping is needed here, as set drops what lies outside; corners are written twice in the
    // same colour.
    for (int32_t i = 0; i < width; ++i) {
        set(x + i, y, rgb);
        set(x + i, y + height - 1, rgb);
    }
    for (int32_t j = 0; j < height; ++j) {
        set(x, y + j, rgb);
        set(x + width - 1, y + j, rgb);
    }
}

void Picture::writePng(const std::string& path) const
{
    // A null chain means the file was written.
    if (brv::CErrorChain* error = brv::writePngFile(brv::utf8Text(path.c_str()), bytes.data(), pixelsWide, pixelsHigh)) {
        throw pwhost::Failure("cannot write the picture '" + path + "': " + takeFirstLine(error));
    }
}

} // namespace pwuiview
