#pragma once

#include "Platform/PixelSurface.h"

// The backends behind PixelSurface.h, called by its dispatch.

namespace brv {

struct CX11SurfacePart;

struct CPixelSurface
{
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;          // owned: heap block or shared-memory segment
    CX11SurfacePart* x11 = nullptr;     // null for a headless surface
};

/// Pixel memory of the headless backend and of X11 surfaces without MIT-SHM.
uint8_t* allocateSurfaceMemory(int64_t bytes, int32_t& error);
void freeSurfaceMemory(uint8_t* pixels);
/// Copies surface into framebuffer at (x, y), cut to the framebuffer.
void copyToFramebuffer(const CPixelSurface& surface, CHeadlessFramebuffer& framebuffer, int32_t x, int32_t y);

/// The display set for new surfaces, or null.
void* pixelSurfaceDisplay();
bool pixelSurfaceSharedMemoryAllowed();
/// Gives surface (its size set) its X11 part and memory; false with failure filled.
bool x11SurfaceCreate(CPixelSurface& surface, void* display, bool allowSharedMemory, CPixelSurfaceFailure& failure);
void x11SurfaceRelease(CPixelSurface& surface);
/// Another display (or none) is set for new surfaces: the format made for the last one goes.
void x11SurfaceDisplayChanged();
void x11SurfaceFlush(CPixelSurface& surface);
bool x11SurfaceBlit(CPixelSurface& surface, uint64_t window, int32_t x, int32_t y);
bool x11SurfaceUsesSharedMemory(const CPixelSurface& surface);

} // namespace brv
