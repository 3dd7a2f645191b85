#pragma once

#include <cstdint>

namespace brv {

// A pixel surface: 32-bit top-down pixels (blue, green, red, fourth byte; rows of width × 4
// bytes without gaps) that software draws into directly and that is copied to a window.
// Two backends, chosen when a surface is created:
// - X11: while a display is set (setPixelSurfaceDisplay), in the display's pixel format
//   (Platform/X11PixelFormat.h: the window system's, or one made from the default screen for
//   a display set without it). On a 24-bit TrueColor visual of our masks, an XImage (ZPixmap,
//   32 bits per pixel, LSBFirst, masks 0xFF0000, 0xFF00, 0xFF) over the surface's memory, in
//   a MIT-SHM segment when the display offers one (marked removed once the server has
//   attached it), else sent with XPutImage, without conversion. On any other visual each
//   blit converts the pixels into an image of the screen's own depth, sent with XPutImage.
//   Every request runs under the platform's X11 error trap.
// - Headless: otherwise plain memory, copied into a CHeadlessFramebuffer that tests read.
//
// A new surface is black (all bytes 0) on either backend. User-interface thread only. The
// surface owns its memory; the XImage never frees it.

struct CPixelSurface;

/// Which step of making a surface failed.
enum class PixelSurfaceStep
{
    context,    // the drawing context: the X11 graphics context, a headless record
    memory,     // the pixel memory: a shared-memory segment or a heap block
    attach,     // handing the memory to the window system: the XImage
    visual,     // the display's screen has no visual these pixels can be shown on
};

/// Why making a surface failed: the step and errno or the X error code (for visual, the
/// visual's depth).
struct CPixelSurfaceFailure
{
    PixelSurfaceStep step = PixelSurfaceStep::context;
    int32_t code = 0;
};

/// An in-memory window for the headless backend: width × height pixels of 4 bytes in the
/// surface layout, owned. Tests create and read it; blits land in it.
struct CHeadlessFramebuffer
{
    CHeadlessFramebuffer(int32_t width, int32_t height);
    ~CHeadlessFramebuffer();

    uint32_t pixel(int32_t x, int32_t y) const { return pixels[static_cast<int64_t>(y) * width + x]; }

    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;    // zeroed at creation

    CHeadlessFramebuffer(const CHeadlessFramebuffer&) = delete;
    CHeadlessFramebuffer& operator=(const CHeadlessFramebuffer&) = delete;
};

/// Where a blit lands: a headless framebuffer, or an X11 window of the surfaces' display.
struct CBlitTarget
{
    CHeadlessFramebuffer* framebuffer = nullptr;    // borrowed; headless target when set
    uint64_t window = 0;                            // X11 window id otherwise
};

/// Surfaces created from now on are X11 surfaces on display (a Display*, borrowed; the
/// window system lends its own), or headless ones for null. useSharedMemory false sends
/// every blit with XPutImage even where MIT-SHM is offered (tests compare both ways).
/// Existing surfaces keep their backend: release them before the display closes.
void setPixelSurfaceDisplay(void* display, bool useSharedMemory);

/// Makes a surface of width × height pixels (both > 0); its memory is not cleared. Null,
/// with failure filled, when a step fails: nothing is left behind. A surface past
/// 2^31 − 1 bytes fails at the memory step with ENOMEM.
CPixelSurface* pixelSurfaceCreate(int32_t width, int32_t height, CPixelSurfaceFailure& failure);
/// The surface's pixels, width × 4 bytes per row.
uint8_t* pixelSurfacePixels(CPixelSurface* surface);
/// True for a surface made while a display was set: an X11 surface, blitted to windows.
bool pixelSurfaceIsX11(const CPixelSurface* surface);
/// True for an X11 surface whose blits go through MIT-SHM.
bool pixelSurfaceUsesSharedMemory(const CPixelSurface* surface);
/// Waits until the window system has read every earlier blit of the surface, so that the
/// pixels may be written again. Null does nothing.
void pixelSurfaceFlush(CPixelSurface* surface);
/// Detaches and frees the surface (after a flush). Null does nothing.
void pixelSurfaceRelease(CPixelSurface* surface);
/// Copies the whole surface to target with its top-left corner at (x, y), cut to the
/// target. An X11 target needs an X11 surface; a headless framebuffer takes any surface.
/// False when nothing was copied: no target, or the window system refused (a window that is
/// gone); the X error is trapped, never fatal. Returns once the pixels have been read.
bool pixelSurfaceBlit(CPixelSurface* surface, const CBlitTarget& target, int32_t x, int32_t y);

/// Calls of the platform's surface functions, counted for tests: creations that succeeded,
/// releases of a surface, flushes of a surface and blits attempted.
struct CPixelSurfaceCounts
{
    int64_t created = 0;
    int64_t released = 0;
    int64_t flushed = 0;
    int64_t blits = 0;
};
CPixelSurfaceCounts pixelSurfaceCounts();

// --- the headless backend's control, for tests

/// After successes more headless surfaces have been made, every further one fails with
/// failure, as the platform would when memory runs out; a negative count turns it off.
void headlessPixelSurfaceFailAfter(int32_t successes, CPixelSurfaceFailure failure);

} // namespace brv
