/*
 * Picks a backend for each new surface and routes later calls to the same one. Creation goes by
 * the display set at that moment; from then on a non-null x11 part marks the surface as X11, so a
 * later display change does not move it. Flush, release and window blits branch on that pointer,
 * while a framebuffer target takes the pixels of either backend.
 */
#include "Platform/PixelSurface.h"

#include <cerrno>
#include <new>

#include "Platform/PixelSurfaceBackends.h"

namespace brv {

namespace {

// Surfaces live on the user-interface thread; so do these.
void* g_display = nullptr;
bool g_useSharedMemory = true;
CPixelSurfaceCounts g_counts;
// Negative means no limit. Set to 2, it lets two headless surfaces through, counting down to 0,
// and the third gets g_headlessFailure.
int32_t g_headlessSuccessesLeft = -1;
CPixelSurfaceFailure g_headlessFailure;

} // namespace

void* pixelSurfaceDisplay()
{
    return g_display;
}

bool pixelSurfaceSharedMemoryAllowed()
{
    return g_useSharedMemory;
}

void setPixelSurfaceDisplay(void* display, bool useSharedMemory)
{
    // Setting the same display again keeps the pixel format made for it; only the shared-memory
    // choice changes.
    if (display != g_display)
        x11SurfaceDisplayChanged();
    g_display = display;
    g_useSharedMemory = useSharedMemory;
}

CPixelSurface* pixelSurfaceCreate(int32_t width, int32_t height, CPixelSurfaceFailure& failure)
{
    CPixelSurface* surface = new (std::nothrow) CPixelSurface;
    if (surface == nullptr) {
        failure = {PixelSurfaceStep::context, ENOMEM};
        return nullptr;
    }
    surface->width = width;
    surface->height = height;
    if (width <= 0 || height <= 0) {
        delete surface;
        failure = {PixelSurfaceStep::memory, EINVAL};
        return nullptr;
    }
    if (g_display != nullptr) {
        // On failure the X11 backend has already released its part and pixels, so only the record
        // is left to delete.
        if (!x11SurfaceCreate(*surface, g_display, g_useSharedMemory, failure)) {
            delete surface;
            return nullptr;
        }
    } else if (g_headlessSuccessesLeft == 0) {
        delete surface;
        failure = g_headlessFailure;
        return nullptr;
    } else {
        if (g_headlessSuccessesLeft > 0)
            --g_headlessSuccessesLeft;
        int32_t error = 0;
        // Widened before multiplying: 30000 × 30000 pixels need 3,600,000,000 bytes, which would
        // overflow 32 bits; the allocator then refuses the size with ENOMEM.
        surface->pixels = allocateSurfaceMemory(int64_t{width} * 4 * height, error);
        if (surface->pixels == nullptr) {
            delete surface;
            failure = {PixelSurfaceStep::memory, error};
            return nullptr;
        }
    }
    ++g_counts.created;
    return surface;
}

uint8_t* pixelSurfacePixels(CPixelSurface* surface)
{
    return surface != nullptr ? surface->pixels : nullptr;
}

bool pixelSurfaceIsX11(const CPixelSurface* surface)
{
    return surface != nullptr && surface->x11 != nullptr;
}

bool pixelSurfaceUsesSharedMemory(const CPixelSurface* surface)
{
    return surface != nullptr && surface->x11 != nullptr && x11SurfaceUsesSharedMemory(*surface);
}

void pixelSurfaceFlush(CPixelSurface* surface)
{
    if (surface == nullptr)
        return;
    ++g_counts.flushed;
    if (surface->x11 != nullptr)
        x11SurfaceFlush(*surface);
}

void pixelSurfaceRelease(CPixelSurface* surface)
{
    if (surface == nullptr)
        return;
    ++g_counts.released;
    if (surface->x11 != nullptr)
        x11SurfaceRelease(*surface);
    else
        freeSurfaceMemory(surface->pixels);
    delete surface;
}

bool pixelSurfaceBlit(CPixelSurface* surface, const CBlitTarget& target, int32_t x, int32_t y)
{
    if (surface == nullptr)
        return false;
    // Counted before the target is checked, so refused blits count too.
    ++g_counts.blits;
    if (target.framebuffer != nullptr) {
        // A framebuffer that was refused its size or memory has null pixels.
        if (target.framebuffer->pixels == nullptr)
            return false;
        copyToFramebuffer(*surface, *target.framebuffer, x, y);
        return true;
    }
    if (surface->x11 == nullptr || target.window == 0)
        return false;
    return x11SurfaceBlit(*surface, target.window, x, y);
}

void headlessPixelSurfaceFailAfter(int32_t successes, CPixelSurfaceFailure failure)
{
    g_headlessSuccessesLeft = successes < 0 ? -1 : successes;
    g_headlessFailure = failure;
}

CPixelSurfaceCounts pixelSurfaceCounts()
{
    return g_counts;
}

} // namespace brv
