#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <new>

#include "Platform/PixelSurfaceBackends.h"
#include "Platform/X11ErrorTrap.h"

namespace brv {

struct CX11SurfacePart
{
    Display* display = nullptr;
    XImage* image = nullptr;     // its data points at the surface's pixels, which it never frees
    GC gc = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;         // blits go through MIT-SHM
};

namespace {

// The pixel layout the raster writes: blue in the low byte, red in the third.
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0xFF00;
constexpr unsigned long kBlueMask = 0xFF;
constexpr int kBitsPerPixel = 32;

// True when the screen's default visual shows 32-bit ZPixmap pixels of our layout as they are.
bool visualFits(Display* display, int screen)
{
    const Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if (visual->c_class != TrueColor || visual->red_mask != kRedMask || visual->green_mask != kGreenMask
        || visual->blue_mask != kBlueMask || (depth != 24 && depth != 32))
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool fits = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth && formats[i].bits_per_pixel == kBitsPerPixel)
            fits = true;
    if (formats != nullptr)
        XFree(formats);
    return fits;
}

void destroyImage(XImage* image)
{
    if (image == nullptr)
        return;
    image->data = nullptr;    // the surface's memory is not the image's to free
    XDestroyImage(image);
}

// Puts the surface's pixels in a shared-memory segment that the server attaches. False, with
// nothing left, when the segment cannot be had or the server refuses it (a remote display):
// the caller then falls back to XPutImage.
bool attachSharedMemory(CPixelSurface& surface, CX11SurfacePart& part, CX11ErrorTrap& trap, int screen)
{
    const size_t bytes = static_cast<size_t>(surface.width) * 4 * static_cast<size_t>(surface.height);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    part.shm.shmid = id;
    part.shm.shmaddr = static_cast<char*>(address);
    part.shm.readOnly = True;
    part.image = XShmCreateImage(part.display, DefaultVisual(part.display, screen), DefaultDepth(part.display, screen),
                                 ZPixmap, part.shm.shmaddr, &part.shm, static_cast<unsigned>(surface.width),
                                 static_cast<unsigned>(surface.height));
    bool attached = false;
    if (part.image != nullptr && part.image->bits_per_pixel == kBitsPerPixel
        && part.image->bytes_per_line == surface.width * 4) {
        attached = XShmAttach(part.display, &part.shm) != 0 && trap.sync() == 0;
    }
    // Once the server holds the segment it lives until both sides detach; marked removed
    // now, it cannot outlive a crash of either.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        destroyImage(part.image);
        part.image = nullptr;
        shmdt(address);
        part.shm = XShmSegmentInfo{};
        return false;
    }
    part.image->data = part.shm.shmaddr;
    surface.pixels = reinterpret_cast<uint8_t*>(part.shm.shmaddr);
    part.shared = true;
    return true;
}

void releasePart(CPixelSurface& surface, CX11SurfacePart* part)
{
    {
        CX11ErrorTrap trap(part->display);
        if (part->shared)
            XShmDetach(part->display, &part->shm);
        if (part->gc != nullptr)
            XFreeGC(part->display, part->gc);
        trap.sync();
    }
    destroyImage(part->image);
    if (part->shared)
        shmdt(part->shm.shmaddr);
    else
        freeSurfaceMemory(surface.pixels);
    surface.pixels = nullptr;
    surface.x11 = nullptr;
    delete part;
}

} // namespace

bool x11SurfaceCreate(CPixelSurface& surface, void* displayHandle, bool allowSharedMemory,
                      CPixelSurfaceFailure& failure)
{
    Display* display = static_cast<Display*>(displayHandle);
    const int screen = DefaultScreen(display);
    if (!visualFits(display, screen)) {
        failure = {PixelSurfaceStep::visual, DefaultDepth(display, screen)};
        return false;
    }
    const int64_t bytes = int64_t{surface.width} * 4 * surface.height;
    if (bytes > 0x7FFFFFFF) {
        failure = {PixelSurfaceStep::memory, ENOMEM};
        return false;
    }
    CX11SurfacePart* part = new (std::nothrow) CX11SurfacePart;
    if (part == nullptr) {
        failure = {PixelSurfaceStep::context, ENOMEM};
        return false;
    }
    part->display = display;
    surface.x11 = part;
    CX11ErrorTrap trap(display);
    part->gc = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
    if (const int code = trap.sync(); code != 0 || part->gc == nullptr) {
        failure = {PixelSurfaceStep::context, code};
        releasePart(surface, part);
        return false;
    }
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    const bool offered = allowSharedMemory && ImageByteOrder(display) == LSBFirst
                         && XShmQueryVersion(display, &major, &minor, &pixmaps) != 0;
    if (offered && attachSharedMemory(surface, *part, trap, screen))
        return true;

    int32_t error = 0;
    surface.pixels = allocateSurfaceMemory(bytes, error);
    if (surface.pixels == nullptr) {
        failure = {PixelSurfaceStep::memory, error};
        releasePart(surface, part);
        return false;
    }
    part->image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(surface.pixels),
                               static_cast<unsigned>(surface.width), static_cast<unsigned>(surface.height),
                               kBitsPerPixel, surface.width * 4);
    if (part->image == nullptr || part->image->bits_per_pixel != kBitsPerPixel) {
        failure = {PixelSurfaceStep::attach, part->image == nullptr ? BadAlloc : BadMatch};
        releasePart(surface, part);
        return false;
    }
    // Our bytes are little-endian words; Xlib swaps them for a server that wants otherwise.
    part->image->byte_order = LSBFirst;
    return true;
}

void x11SurfaceRelease(CPixelSurface& surface)
{
    releasePart(surface, surface.x11);
}

void x11SurfaceFlush(CPixelSurface& surface)
{
    CX11ErrorTrap trap(surface.x11->display);
    trap.sync();
}

bool x11SurfaceBlit(CPixelSurface& surface, uint64_t window, int32_t x, int32_t y)
{
    CX11SurfacePart& part = *surface.x11;
    CX11ErrorTrap trap(part.display);
    const Window target = static_cast<Window>(window);
    const unsigned w = static_cast<unsigned>(surface.width);
    const unsigned h = static_cast<unsigned>(surface.height);
    if (part.shared)
        XShmPutImage(part.display, target, part.gc, part.image, 0, 0, x, y, w, h, False);
    else
        XPutImage(part.display, target, part.gc, part.image, 0, 0, x, y, w, h);
    // The round trip also means the server has read the segment: the tile may be drawn again.
    return trap.sync() == 0;
}

bool x11SurfaceUsesSharedMemory(const CPixelSurface& surface)
{
    return surface.x11->shared;
}

} // namespace brv
