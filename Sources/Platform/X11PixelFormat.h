#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

// How the editor's pixels (32 bits: blue, green, red, a fourth byte) reach one X screen.
// On a 24-bit TrueColor visual whose masks are our layout and whose pixmap pixels are 32
// bits wide, they go as they are: the images borrow the editor's rows and nothing is
// converted. Any other screen gets its own pixels: 15- and 16-bit (or otherwise masked)
// TrueColor through per-channel tables, colour-mapped 8-bit screens (PseudoColor,
// StaticColor) through a colour cube allocated in the screen's default colormap (or the
// static map's own grid), ordered-dithered so that colours between its levels stay apart,
// and grey ones (GrayScale, StaticGray) through a ramp of greys. A screen the editor cannot draw on
// at all (only DirectColor without a TrueColor visual beside it, or fewer than 8 colours)
// is refused.
//
// X11 files of the platform only; the user-interface thread that holds the display.

namespace brv {

/// What a format does with a pixel.
enum class X11PixelKind : uint8_t
{
    direct,     // the 32-bit pixel as it is
    masks,      // TrueColor: red[r] | green[g] | blue[b]
    cube,       // colour map: cells[red[r] + green[g] + blue[b]], the nearest; images dithered
    gray,       // grey map: cells[(red[r] + green[g] + blue[b]) >> 8], the weights summing to 256
};

/// The choice among a screen's visuals, made from what the server tells of them alone.
struct CX11VisualPlan
{
    int index = -1;                 // into the visuals given; -1: the screen is refused
    X11PixelKind kind = X11PixelKind::direct;
    bool defaultColormap = false;   // the screen's default visual, drawn in its default colormap
    int levels = 0;                 // cube: levels per channel; gray: levels of grey
};

/// Picks how to draw on a screen: visuals (count of them) are the screen's, defaultId its
/// default visual's id, bitsPerPixel(depth) the pixmap format's bits per pixel for a depth
/// (0 for none). In this order: a 24-bit TrueColor visual of our masks with 32-bit pixels
/// (direct, own colormap); the default visual when it is TrueColor with at least 2 bits per
/// channel (masks), colour-mapped or grey with at least 8 cells (cube, gray: default
/// colormap); the deepest TrueColor visual of at most 24 bits with 2 bits per channel (masks,
/// own colormap); none.
CX11VisualPlan x11PlanVisual(const XVisualInfo* visuals, int count, VisualID defaultId,
                             int (*bitsPerPixel)(int depth, void* context), void* context);

/// A format made for a display: the visual, depth and colormap the editor's windows are made
/// with, and the tables of the conversion. Owns the colormap it created and the cells it
/// allocated, which x11ReleasePixelFormat gives back.
struct CX11PixelFormat
{
    Display* display = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int visualClass = 0;
    Colormap colormap = 0;
    bool ownColormap = false;
    X11PixelKind kind = X11PixelKind::direct;
    uint32_t red[256] = {};
    uint32_t green[256] = {};
    uint32_t blue[256] = {};
    unsigned long cells[256] = {};      // cube: per cube index; gray: per luminance
    // cube: each channel's byte as the cube index of the level at or below it (above bit 12)
    // and how far it lies towards the next level up, in 4096ths (bits 0 to 11); the next
    // level up is ditherStride further. Used only when dithered.
    uint32_t dither[3][256] = {};
    uint32_t ditherStride[3] = {};
    bool dithered = false;
    unsigned long allocated[256] = {};  // cells allocated in the default colormap
    int allocatedCount = 0;
};

/// Makes format for display's default screen. False when the screen is refused, with
/// refusedDepth set to the screen's default depth; nothing is then held.
bool x11MakePixelFormat(Display* display, CX11PixelFormat& format, int& refusedDepth);
/// Gives back what format holds on its display (still open) and clears it.
void x11ReleasePixelFormat(CX11PixelFormat& format);

/// The screen's pixel for a 0x00RRGGBB colour (on a colour map, the nearest it holds).
unsigned long x11PixelOf(const CX11PixelFormat& format, uint32_t rgb);
/// An image of width × height pixels in format's visual and depth that owns its memory (in
/// this machine's byte order, which Xlib turns into the server's), or null.
XImage* x11CreateConvertedImage(const CX11PixelFormat& format, int32_t width, int32_t height);
/// Writes width × height pixels of rows (stride pixels apart) into image's top left, each
/// turned into the screen's pixel. A dithered cube mixes the two nearest levels of each
/// channel in a pattern fixed to the window: windowX, windowY are where the image's top left
/// goes in the window, so that images put side by side join without a seam. Not for a
/// direct format.
void x11ConvertPixels(const CX11PixelFormat& format, const uint32_t* rows, int32_t stride, XImage* image,
                      int32_t width, int32_t height, int32_t windowX, int32_t windowY);

/// The format the window system made with its display, lent to the pixel surfaces made on
/// that display; null once it is released. Surfaces of another display make a format of their
/// own from its default screen.
void x11LendPixelFormat(const CX11PixelFormat* format);
const CX11PixelFormat* x11LentPixelFormat();

} // namespace brv
