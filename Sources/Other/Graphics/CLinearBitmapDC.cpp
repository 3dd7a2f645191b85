/*
 * Keeps a bitmap's pixels in a surface obtained from the platform layer, so that the inherited
 * raster operations write straight into the memory that blitTo shows. Here resize is where a
 * surface is acquired and releaseSurface where it is given up; both resize and the destructor go
 * through the latter. The inherited pointer and sizes change together with the surface: they
 * describe the one held, or are all zero.
 */
#include "Other/Graphics/CLinearBitmapDC.h"

#include "Platform/PixelSurface.h"

namespace brv {

CLinearBitmapDC::~CLinearBitmapDC()
{
    releaseSurface();
}

void CLinearBitmapDC::releaseSurface()
{
    width = height = stride = 0;
    pixels = nullptr;
    if (surface == nullptr)
        return;
    // The window system may still be reading the last blit from this memory, so the wait has to
    // come before the release.
    pixelSurfaceFlush(surface);
    pixelSurfaceRelease(surface);
    surface = nullptr;
}

CErrorChain* CLinearBitmapDC::resize(int32_t newWidth, int32_t newHeight)
{
    // Compared before anything is released, because the same size must keep its pixels. Sizes held
    // are never negative, so a negative request cannot match here.
    if (newWidth == width && newHeight == height)
        return nullptr;
    releaseSurface();
    if (newWidth == 0 || newHeight == 0)
        return nullptr;
    const CString w = CString::fromReal(newWidth, 0);
    const CString h = CString::fromReal(newHeight, 0);
    if (newWidth < 0 || newHeight < 0)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CLinearBitmap_resize_BadSize Bitmap size %1 x %2 is out of range.", w, h);
    CPixelSurfaceFailure failure;
    CPixelSurface* made = pixelSurfaceCreate(newWidth, newHeight, failure);
    if (made == nullptr) {
        const CString code = CString::fromReal(failure.code, 0);
        switch (failure.step) {
        // Leaves the switch for the device context message below it, which also serves a step
        // without a case.
        case PixelSurfaceStep::context:
            break;
        case PixelSurfaceStep::memory:
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CLinearBitmapDC_resize_CreateDIBSection CreateDIBSection() error %1 (width=%2, height=%3).",
                             code, w, h);
        case PixelSurfaceStep::attach:
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CLinearBitmapDC_initBitmapDC_SelectObject SelectObject() error %1.", code);
        case PixelSurfaceStep::visual:
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CLinearBitmapDC_resize_Visual The display's visual (depth %1) cannot show 32-bit tiles.",
                             code);
        }
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CLinearBitmapDC_resize_CreateCompatibleDC CreateCompatibleDC() execution error %1.", code);
    }
    pixelSurfaceFlush(made);
    surface = made;
    pixels = pixelSurfacePixels(made);
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    return nullptr;
}

bool CLinearBitmapDC::blitTo(const CBlitTarget& target, int32_t x, int32_t y)
{
    if (surface == nullptr)
        return false;
    return pixelSurfaceBlit(surface, target, x, y);
}

void CLinearBitmapDC::flush()
{
    pixelSurfaceFlush(surface);
}

} // namespace brv
