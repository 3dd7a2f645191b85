#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <new>

#include "Platform/PixelSurfaceBackends.h"
#include "Platform/X11ErrorTrap.h"
#include "Platform/X11PixelFormat.h"

namespace brv {

struct CX11SurfacePart
{
    Display* display = nullptr;
    const CX11PixelFormat* format = nullptr;    // the display's, lent or the backend's own
    XImage* image = nullptr;     // direct: its data points at the surface's pixels, which it never frees
    XImage* converted = nullptr; // otherwise: the screen's pixels, made from the surface's at each blit
    GC gc = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;         // blits go through MIT-SHM
};

namespace {

// The pixel layout the raster writes: blue in the low byte, red in the third.
constexpr int kBitsPerPixel = 32;

// A display the window system did not lend its format with (a test's own): a format of the
// backend's own, made once per display. Its colormap cells go with that display's connection.
CX11PixelFormat g_ownFormat;

const CX11PixelFormat* formatFor(Display* display, int& refusedDepth)
{
    if (const CX11PixelFormat* lent = x11LentPixelFormat(); lent != nullptr && lent->display == display)
        return lent;
    if (g_ownFormat.display == display)
        return &g_ownFormat;
    g_ownFormat = CX11PixelFormat();
    if (!x11MakePixelFormat(display, g_ownFormat, refusedDepth))
        return nullptr;
    return &g_ownFormat;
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
bool attachSharedMemory(CPixelSurface& surface, CX11SurfacePart& part, CX11ErrorTrap& trap)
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
    part.image = XShmCreateImage(part.display, part.format->visual, static_cast<unsigned>(part.format->depth), ZPixmap, part.shm.shmaddr, &part.shm, static_cast<unsigned>(surface.width),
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
    if (part->converted != nullptr)
        XDestroyImage(part->converted);    // its memory is its own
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
    int refusedDepth = 0;
    const CX11PixelFormat* format = formatFor(display, refusedDepth);
    if (format == nullptr) {
        failure = {PixelSurfaceStep::visual, refusedDepth};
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
    part->format = format;
    surface.x11 = part;
    CX11ErrorTrap trap(display);
    // A GC serves drawables of one depth: the windows' visual need not be the root's.
    if (format->depth == DefaultDepth(display, screen)) {
        part->gc = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
    } else {
        const Pixmap model = XCreatePixmap(display, RootWindow(display, screen), 1, 1,
                                           static_cast<unsigned>(format->depth));
        part->gc = XCreateGC(display, model, 0, nullptr);
        XFreePixmap(display, model);
    }
    if (const int code = trap.sync(); code != 0 || part->gc == nullptr) {
        failure = {PixelSurfaceStep::context, code};
        releasePart(surface, part);
        return false;
    }
    const bool direct = format->kind == X11PixelKind::direct;
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    const bool offered = direct && allowSharedMemory && ImageByteOrder(display) == LSBFirst
                         && XShmQueryVersion(display, &major, &minor, &pixmaps) != 0;
    if (offered && attachSharedMemory(surface, *part, trap))
        return true;

    int32_t error = 0;
    surface.pixels = allocateSurfaceMemory(bytes, error);
    if (surface.pixels == nullptr) {
        failure = {PixelSurfaceStep::memory, error};
        releasePart(surface, part);
        return false;
    }
    if (!direct) {
        // Another screen's pixels: each blit converts the surface into an image of its own.
        part->converted = x11CreateConvertedImage(*format, surface.width, surface.height);
        if (part->converted == nullptr) {
            failure = {PixelSurfaceStep::attach, BadAlloc};
            releasePart(surface, part);
            return false;
        }
        return true;
    }
    part->image = XCreateImage(display, format->visual, static_cast<unsigned>(format->depth), ZPixmap, 0,
                               reinterpret_cast<char*>(surface.pixels), static_cast<unsigned>(surface.width),
                               static_cast<unsigned>(surface.height), kBitsPerPixel, surface.width * 4);
    if (part->image == nullptr || part->image->bits_per_pixel != kBitsPerPixel) {
        failure = {PixelSurfaceStep::attach, part->image == nullptr ? BadAlloc : BadMatch};
        releasePart(surface, part);
        return false;
    }
    // Our bytes are little-endian words; Xlib swaps them for a server that wants otherwise.
    part->image->byte_order = LSBFirst;
    return true;
}

void x11SurfaceDisplayChanged()
{
    // Forgotten, not given back: the display it was made for may be closed by now.
    g_ownFormat = CX11PixelFormat();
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
    if (part.shared) {
        XShmPutImage(part.display, target, part.gc, part.image, 0, 0, x, y, w, h, False);
    } else if (part.converted != nullptr) {
        x11ConvertPixels(*part.format, reinterpret_cast<const uint32_t*>(surface.pixels), surface.width,
                         part.converted, surface.width, surface.height, x, y);
        XPutImage(part.display, target, part.gc, part.converted, 0, 0, x, y, w, h);
    } else {
        XPutImage(part.display, target, part.gc, part.image, 0, 0, x, y, w, h);
    }
    // The round trip also means the server has read the segment: the tile may be drawn again.
    return trap.sync() == 0;
}

bool x11SurfaceUsesSharedMemory(const CPixelSurface& surface)
{
    return surface.x11->shared;
}

} // namespace brv
