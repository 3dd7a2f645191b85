#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/PixelSurfaceBackends.h"

namespace brv {

namespace {

// Rows start on cache lines when the width allows; drawing loops like that.
constexpr size_t kSurfaceAlignment = 64;
// A framebuffer larger than this many pixels is refused (it stays 0 × 0): far beyond any
// screen, and a test's mistake rather than a window.
constexpr int64_t kMaxFramebufferPixels = int64_t{1} << 28;

} // namespace

CHeadlessFramebuffer::CHeadlessFramebuffer(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxFramebufferPixels)
        return;
    pixels = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 4));
    if (pixels != nullptr) {
        width = w;
        height = h;
    }
}

CHeadlessFramebuffer::~CHeadlessFramebuffer()
{
    std::free(pixels);
}

uint8_t* allocateSurfaceMemory(int64_t bytes, int32_t& error)
{
    if (bytes <= 0 || bytes > 0x7FFFFFFF) {
        error = ENOMEM;
        return nullptr;
    }
    const size_t rounded = (static_cast<size_t>(bytes) + kSurfaceAlignment - 1) & ~(kSurfaceAlignment - 1);
    void* block = std::aligned_alloc(kSurfaceAlignment, rounded);
    if (block == nullptr) {
        error = errno != 0 ? errno : ENOMEM;
        return nullptr;
    }
    // Black, as a new shared-memory segment is: what no view draws shows the same on every
    // backend, never what the heap held before.
    std::memset(block, 0, rounded);
    return static_cast<uint8_t*>(block);
}

void freeSurfaceMemory(uint8_t* pixels)
{
    std::free(pixels);
}

void copyToFramebuffer(const CPixelSurface& surface, CHeadlessFramebuffer& framebuffer, int32_t x, int32_t y)
{
    int64_t x0 = x;
    int64_t y0 = y;
    int64_t x1 = x0 + surface.width;
    int64_t y1 = y0 + surface.height;
    const int64_t fromX = x0 < 0 ? -x0 : 0;
    const int64_t fromY = y0 < 0 ? -y0 : 0;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > framebuffer.width ? framebuffer.width : x1;
    y1 = y1 > framebuffer.height ? framebuffer.height : y1;
    if (x1 <= x0 || y1 <= y0)
        return;
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    for (int64_t row = 0; row < y1 - y0; ++row)
        std::memcpy(framebuffer.pixels + (y0 + row) * framebuffer.width + x0,
                    surface.pixels + (fromY + row) * surface.width * 4 + fromX * 4, rowBytes);
}

} // namespace brv
