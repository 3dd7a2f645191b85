#include "Platform/X11PixelFormat.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Platform/X11ErrorTrap.h"

namespace brv {
namespace {

constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0xFF00;
constexpr unsigned long kBlueMask = 0xFF;
// A colour-mapped screen's cube: 6 levels per channel take 216 of 256 cells and leave the
// rest to the host's own colours.
constexpr int kMostCubeLevels = 6;
// A grey screen's ramp: steps of about 4 in 255 are finer than the eye follows on a UI.
constexpr int kMostGrayLevels = 64;
// Fewer cells than a 2 × 2 × 2 cube cannot show the editor in any legible way.
constexpr int kLeastCells = 8;
// Luminance weights (ITU-R BT.601) in 256ths.
constexpr uint32_t kGrayRed = 77, kGrayGreen = 150, kGrayBlue = 29;

const CX11PixelFormat* g_lent = nullptr;

int maskBits(unsigned long mask)
{
    return std::popcount(mask);
}

bool twoBitsEach(const XVisualInfo& v)
{
    return maskBits(v.red_mask) >= 2 && maskBits(v.green_mask) >= 2 && maskBits(v.blue_mask) >= 2;
}

// One channel's byte as its bits of a TrueColor pixel: the byte scaled to the mask's width,
// rounded, at the mask's place.
void fillMaskTable(uint32_t* table, unsigned long mask)
{
    const int shift = std::countr_zero(mask);
    const uint32_t top = static_cast<uint32_t>(mask >> shift);
    for (uint32_t c = 0; c < 256; ++c)
        table[c] = ((c * top + 127) / 255) << shift;
}

int pixmapBits(int depth, void* context)
{
    Display* display = static_cast<Display*>(context);
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats != nullptr)
        XFree(formats);
    return bits;
}

uint16_t levelValue(int level, int levels)
{
    return static_cast<uint16_t>(level * 65535 / (levels - 1));
}

// One channel's dither table: levels (count of them, ascending, 16-bit) are the channel's
// levels, stride the cube index between two of them. A byte below the lowest level takes it
// whole, as does one at or above the highest.
void fillDither(CX11PixelFormat& format, int channel, const uint16_t* levels, int count, uint32_t stride)
{
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t value = c * 257;
        int at = 0;
        while (at + 1 < count && levels[at + 1] <= value)
            ++at;
        uint32_t fraction = 0;
        if (at + 1 < count && value > levels[at])
            fraction = std::min<uint32_t>((value - levels[at]) * 4096 / (levels[at + 1] - levels[at]), 4095);
        format.dither[channel][c] = static_cast<uint32_t>(at) * stride << 12 | fraction;
    }
    format.ditherStride[channel] = stride;
}

// Fills each cell that could not be allocated (marked) with the colormap's nearest colour:
// a full colormap leaves the cube to what the other programs put there.
void mapMissingCells(CX11PixelFormat& format, const XColor* wanted, const bool* missing, int count, int mapSize)
{
    XColor* present = static_cast<XColor*>(std::calloc(static_cast<size_t>(mapSize), sizeof(XColor)));
    if (present == nullptr)
        return;
    for (int i = 0; i < mapSize; ++i)
        present[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(format.display, format.colormap, present, mapSize);
    for (int i = 0; i < count; ++i) {
        if (!missing[i])
            continue;
        int64_t best = INT64_MAX;
        for (int p = 0; p < mapSize; ++p) {
            const int64_t dr = int64_t{present[p].red} - wanted[i].red;
            const int64_t dg = int64_t{present[p].green} - wanted[i].green;
            const int64_t db = int64_t{present[p].blue} - wanted[i].blue;
            const int64_t distance = dr * dr + dg * dg + db * db;
            if (distance < best) {
                best = distance;
                format.cells[i] = present[p].pixel;
            }
        }
    }
    std::free(present);
}

// Allocates count colours (wanted) as cells 0..count-1 of format, read-only and shared.
// When some cannot be had: with giveUp, the ones that could are given back and false is
// returned; otherwise the missing ones take the colormap's nearest colours.
bool allocateCells(CX11PixelFormat& format, XColor* wanted, int count, int mapSize, bool giveUp)
{
    const bool dynamic = format.visualClass == PseudoColor || format.visualClass == GrayScale;
    const int before = format.allocatedCount;
    bool missing[256] = {};
    bool anyMissing = false;
    for (int i = 0; i < count; ++i) {
        XColor colour = wanted[i];
        if (XAllocColor(format.display, format.colormap, &colour)) {
            format.cells[i] = colour.pixel;
            if (dynamic)
                format.allocated[format.allocatedCount++] = colour.pixel;
        } else {
            missing[i] = true;
            anyMissing = true;
        }
    }
    if (!anyMissing)
        return true;
    if (giveUp) {
        if (format.allocatedCount > before)
            XFreeColors(format.display, format.colormap, format.allocated + before, format.allocatedCount - before, 0);
        format.allocatedCount = before;
        return false;
    }
    mapMissingCells(format, wanted, missing, count, mapSize);
    return true;
}

// A static colour map that is a grid of levels per channel (as 3-3-2 maps are): each channel
// goes to its nearest level, so that a colour is off by no more than half the map's own step
// (through a cube of our own first it would be off by both steps). False when the map is no
// such grid.
bool makeStaticGrid(CX11PixelFormat& format, int mapSize)
{
    XColor present[256];
    const int count = mapSize < 256 ? mapSize : 256;
    for (int i = 0; i < count; ++i)
        present[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(format.display, format.colormap, present, count);
    uint16_t levels[3][256];
    int found[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const uint16_t values[3] = {present[i].red, present[i].green, present[i].blue};
        for (int k = 0; k < 3; ++k) {
            int at = 0;
            while (at < found[k] && levels[k][at] < values[k])
                ++at;
            if (at < found[k] && levels[k][at] == values[k])
                continue;
            for (int j = found[k]; j > at; --j)
                levels[k][j] = levels[k][j - 1];
            levels[k][at] = values[k];
            ++found[k];
        }
    }
    if (found[0] * found[1] * found[2] > 256 || found[0] < 2 || found[1] < 2 || found[2] < 2)
        return false;
    bool filled[256] = {};
    for (int i = 0; i < count; ++i) {
        int index = 0;
        const uint16_t values[3] = {present[i].red, present[i].green, present[i].blue};
        for (int k = 0; k < 3; ++k) {
            int at = 0;
            while (levels[k][at] != values[k])
                ++at;
            index = index * found[k] + at;
        }
        format.cells[index] = present[i].pixel;
        filled[index] = true;
    }
    for (int i = 0; i < found[0] * found[1] * found[2]; ++i)
        if (!filled[i])
            return false;
    uint32_t* tables[3] = {format.red, format.green, format.blue};
    const uint32_t strides[3] = {static_cast<uint32_t>(found[1] * found[2]), static_cast<uint32_t>(found[2]), 1};
    for (int k = 0; k < 3; ++k)
        fillDither(format, k, levels[k], found[k], strides[k]);
    format.dithered = true;
    for (int k = 0; k < 3; ++k)
        for (uint32_t c = 0; c < 256; ++c) {
            const int32_t value = static_cast<int32_t>(c * 257);
            int best = 0;
            for (int at = 1; at < found[k]; ++at)
                if (std::abs(levels[k][at] - value) < std::abs(levels[k][best] - value))
                    best = at;
            tables[k][c] = static_cast<uint32_t>(best) * strides[k];
        }
    return true;
}

// The largest cube up to levels a side that the colormap has room for: a smaller cube whole
// keeps every colour within half its step, where a larger one cut short leaves some colours
// to whatever the other programs put in the map. Only the smallest is completed from the
// map's own colours.
void makeCube(CX11PixelFormat& format, int mostLevels, int mapSize)
{
    for (int levels = mostLevels; levels >= 2; --levels) {
        XColor wanted[256] = {};
        const int count = levels * levels * levels;
        for (int i = 0; i < count; ++i) {
            wanted[i].red = levelValue(i / (levels * levels), levels);
            wanted[i].green = levelValue(i / levels % levels, levels);
            wanted[i].blue = levelValue(i % levels, levels);
            wanted[i].flags = DoRed | DoGreen | DoBlue;
        }
        if (!allocateCells(format, wanted, count, mapSize, levels > 2))
            continue;
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t level = (c * static_cast<uint32_t>(levels - 1) + 127) / 255;
            format.red[c] = level * static_cast<uint32_t>(levels * levels);
            format.green[c] = level * static_cast<uint32_t>(levels);
            format.blue[c] = level;
        }
        uint16_t values[kMostCubeLevels];
        for (int level = 0; level < levels; ++level)
            values[level] = levelValue(level, levels);
        const uint32_t side = static_cast<uint32_t>(levels);
        fillDither(format, 0, values, levels, side * side);
        fillDither(format, 1, values, levels, side);
        fillDither(format, 2, values, levels, 1);
        format.dithered = true;
        return;
    }
}

// A ramp of greys as long as the colormap has room for, halved until it fits whole; the
// shortest is completed from the map's own colours.
void makeGray(CX11PixelFormat& format, int mostLevels, int mapSize)
{
    for (uint32_t c = 0; c < 256; ++c) {
        format.red[c] = kGrayRed * c;
        format.green[c] = kGrayGreen * c;
        format.blue[c] = kGrayBlue * c;
    }
    for (int levels = mostLevels;; levels /= 2) {
        const bool last = levels / 2 < kLeastCells;
        XColor wanted[256] = {};
        for (int i = 0; i < levels; ++i) {
            wanted[i].red = wanted[i].green = wanted[i].blue = levelValue(i, levels);
            wanted[i].flags = DoRed | DoGreen | DoBlue;
        }
        if (!allocateCells(format, wanted, levels, mapSize, !last))
            continue;
        // From here on cells are indexed by luminance: each luminance takes its level's cell.
        unsigned long byLevel[256];
        std::memcpy(byLevel, format.cells, sizeof(byLevel));
        for (uint32_t y = 0; y < 256; ++y)
            format.cells[y] = byLevel[(y * static_cast<uint32_t>(levels - 1) + 127) / 255];
        return;
    }
}

// Each conversion takes a pixel and where it lies in the window; all but the dither leave
// the place aside.
template <typename Pixel>
void convertRows(const CX11PixelFormat& format, const uint32_t* rows, int32_t stride, XImage* image, int32_t width,
                 int32_t height, int32_t windowX, int32_t windowY, Pixel pixel)
{
    const int bits = image->bits_per_pixel;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* in = rows + static_cast<int64_t>(y) * stride;
        char* out = image->data + static_cast<int64_t>(y) * image->bytes_per_line;
        const int32_t wy = windowY + y;
        switch (bits) {
        case 8:
            for (int32_t x = 0; x < width; ++x)
                reinterpret_cast<uint8_t*>(out)[x] = static_cast<uint8_t>(pixel(format, in[x], windowX + x, wy));
            break;
        case 16:
            for (int32_t x = 0; x < width; ++x)
                reinterpret_cast<uint16_t*>(out)[x] = static_cast<uint16_t>(pixel(format, in[x], windowX + x, wy));
            break;
        case 32:
            for (int32_t x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(out)[x] = static_cast<uint32_t>(pixel(format, in[x], windowX + x, wy));
            break;
        default:
            for (int32_t x = 0; x < width; ++x)
                XPutPixel(image, x, y, pixel(format, in[x], windowX + x, wy));
            break;
        }
    }
}

// The conversions, as types so that each row loop is compiled with its own inlined.
struct CMaskPixel
{
    unsigned long operator()(const CX11PixelFormat& f, uint32_t p, int32_t = 0, int32_t = 0) const
    {
        return f.red[(p >> 16) & 0xFF] | f.green[(p >> 8) & 0xFF] | f.blue[p & 0xFF];
    }
};

struct CCubePixel
{
    unsigned long operator()(const CX11PixelFormat& f, uint32_t p, int32_t = 0, int32_t = 0) const
    {
        return f.cells[f.red[(p >> 16) & 0xFF] + f.green[(p >> 8) & 0xFF] + f.blue[p & 0xFF]];
    }
};

// A 4 × 4 ordered (Bayer) dither: each place of the pattern has its own threshold in 4096ths,
// and a channel goes to its next level up where its way there passes the threshold. The
// cells that the snapping to the nearest level would merge (a swatch and the panel under it)
// stay apart on average over every 4 × 4 block, and a colour on a level stays solid.
constexpr uint32_t threshold(uint32_t order)
{
    return (2 * order + 1) * 128;
}

constexpr uint32_t kBayer[4][4] = {
    {threshold(0), threshold(8), threshold(2), threshold(10)},
    {threshold(12), threshold(4), threshold(14), threshold(6)},
    {threshold(3), threshold(11), threshold(1), threshold(9)},
    {threshold(15), threshold(7), threshold(13), threshold(5)},
};

struct CDitherPixel
{
    static uint32_t level(const CX11PixelFormat& f, int channel, uint32_t byte, uint32_t t)
    {
        const uint32_t entry = f.dither[channel][byte];
        return (entry >> 12) + (((entry & 0xFFF) + t) >> 12) * f.ditherStride[channel];
    }
    unsigned long operator()(const CX11PixelFormat& f, uint32_t p, int32_t x, int32_t y) const
    {
        const uint32_t t = kBayer[y & 3][x & 3];
        return f.cells[level(f, 0, (p >> 16) & 0xFF, t) + level(f, 1, (p >> 8) & 0xFF, t) + level(f, 2, p & 0xFF, t)];
    }
};

struct CGrayPixel
{
    unsigned long operator()(const CX11PixelFormat& f, uint32_t p, int32_t = 0, int32_t = 0) const
    {
        return f.cells[(f.red[(p >> 16) & 0xFF] + f.green[(p >> 8) & 0xFF] + f.blue[p & 0xFF]) >> 8];
    }
};

} // namespace

CX11VisualPlan x11PlanVisual(const XVisualInfo* visuals, int count, VisualID defaultId,
                             int (*bitsPerPixel)(int depth, void* context), void* context)
{
    CX11VisualPlan plan;
    int defaultIndex = -1;
    for (int i = 0; i < count; ++i)
        if (visuals[i].visualid == defaultId)
            defaultIndex = i;
    // Our own layout, the default visual first among those that show it.
    for (int i = 0; i < count; ++i) {
        const XVisualInfo& v = visuals[i];
        if (v.c_class == TrueColor && v.depth == 24 && v.red_mask == kRedMask && v.green_mask == kGreenMask &&
            v.blue_mask == kBlueMask && bitsPerPixel(24, context) == 32 && (plan.index < 0 || i == defaultIndex))
            plan.index = i;
    }
    if (plan.index >= 0) {
        plan.kind = X11PixelKind::direct;
        plan.defaultColormap = plan.index == defaultIndex;
        return plan;
    }
    if (defaultIndex >= 0) {
        const XVisualInfo& v = visuals[defaultIndex];
        const bool drawable = bitsPerPixel(v.depth, context) > 0;
        if (drawable && v.c_class == TrueColor && twoBitsEach(v))
            return {defaultIndex, X11PixelKind::masks, true, 0};
        if (drawable && (v.c_class == PseudoColor || v.c_class == StaticColor) && v.colormap_size >= kLeastCells) {
            int levels = 2;
            while (levels < kMostCubeLevels && (levels + 1) * (levels + 1) * (levels + 1) <= v.colormap_size)
                ++levels;
            return {defaultIndex, X11PixelKind::cube, true, levels};
        }
        if (drawable && (v.c_class == GrayScale || v.c_class == StaticGray) && v.colormap_size >= kLeastCells)
            return {defaultIndex, X11PixelKind::gray, true, v.colormap_size < kMostGrayLevels ? v.colormap_size
                                                                                             : kMostGrayLevels};
    }
    // A default visual that cannot be drawn on as it is (DirectColor, whose ramps a child
    // window's colormap would have to be installed for): the deepest TrueColor beside it.
    // Deeper than 24 bits is left out: a 32-bit visual's fourth byte is alpha to a compositor.
    for (int i = 0; i < count; ++i) {
        const XVisualInfo& v = visuals[i];
        if (v.c_class == TrueColor && v.depth <= 24 && twoBitsEach(v) && bitsPerPixel(v.depth, context) > 0 &&
            (plan.index < 0 || v.depth > visuals[plan.index].depth))
            plan.index = i;
    }
    if (plan.index >= 0) {
        plan.kind = X11PixelKind::masks;
        plan.defaultColormap = plan.index == defaultIndex;
    }
    return plan;
}

bool x11MakePixelFormat(Display* display, CX11PixelFormat& format, int& refusedDepth)
{
    format = CX11PixelFormat();
    const int screen = DefaultScreen(display);
    XVisualInfo pattern = {};
    pattern.screen = screen;
    int count = 0;
    XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &pattern, &count);
    const CX11VisualPlan plan = visuals != nullptr
                                    ? x11PlanVisual(visuals, count, XVisualIDFromVisual(DefaultVisual(display, screen)),
                                                    &pixmapBits, display)
                                    : CX11VisualPlan();
    if (plan.index < 0) {
        if (visuals != nullptr)
            XFree(visuals);
        refusedDepth = DefaultDepth(display, screen);
        return false;
    }
    const XVisualInfo chosen = visuals[plan.index];
    XFree(visuals);
    format.display = display;
    format.visual = chosen.visual;
    format.depth = chosen.depth;
    format.visualClass = chosen.c_class;
    format.kind = plan.kind;
    if (plan.defaultColormap) {
        format.colormap = DefaultColormap(display, screen);
    } else {
        format.colormap = XCreateColormap(display, RootWindow(display, screen), chosen.visual, AllocNone);
        format.ownColormap = true;
    }
    switch (plan.kind) {
    case X11PixelKind::direct:
        // Never converted; the tables still give each pixel as it is.
        fillMaskTable(format.red, kRedMask);
        fillMaskTable(format.green, kGreenMask);
        fillMaskTable(format.blue, kBlueMask);
        break;
    case X11PixelKind::masks:
        fillMaskTable(format.red, chosen.red_mask);
        fillMaskTable(format.green, chosen.green_mask);
        fillMaskTable(format.blue, chosen.blue_mask);
        break;
    case X11PixelKind::cube:
        if (chosen.c_class != StaticColor || !makeStaticGrid(format, chosen.colormap_size))
            makeCube(format, plan.levels, chosen.colormap_size);
        break;
    case X11PixelKind::gray:
        makeGray(format, plan.levels, chosen.colormap_size);
        break;
    }
    return true;
}

void x11ReleasePixelFormat(CX11PixelFormat& format)
{
    if (format.display != nullptr) {
        CX11ErrorTrap trap(format.display);
        if (format.allocatedCount > 0)
            XFreeColors(format.display, format.colormap, format.allocated, format.allocatedCount, 0);
        if (format.ownColormap)
            XFreeColormap(format.display, format.colormap);
        trap.sync();
    }
    if (g_lent == &format)
        g_lent = nullptr;
    format = CX11PixelFormat();
}

unsigned long x11PixelOf(const CX11PixelFormat& format, uint32_t rgb)
{
    switch (format.kind) {
    case X11PixelKind::direct:
        return rgb & 0xFFFFFF;
    case X11PixelKind::masks:
        return CMaskPixel()(format, rgb);
    case X11PixelKind::cube:
        return CCubePixel()(format, rgb);
    case X11PixelKind::gray:
        return CGrayPixel()(format, rgb);
    }
    return 0;
}

XImage* x11CreateConvertedImage(const CX11PixelFormat& format, int32_t width, int32_t height)
{
    XImage* image = XCreateImage(format.display, format.visual, static_cast<unsigned>(format.depth), ZPixmap, 0,
                                 nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr)
        return nullptr;
    // Written as this machine's words; Xlib swaps them for a server of the other order.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line),
                                                 static_cast<size_t>(height)));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

void x11ConvertPixels(const CX11PixelFormat& format, const uint32_t* rows, int32_t stride, XImage* image,
                      int32_t width, int32_t height, int32_t windowX, int32_t windowY)
{
    switch (format.kind) {
    case X11PixelKind::direct:
    case X11PixelKind::masks:
        convertRows(format, rows, stride, image, width, height, windowX, windowY, CMaskPixel());
        break;
    case X11PixelKind::cube:
        if (format.dithered)
            convertRows(format, rows, stride, image, width, height, windowX, windowY, CDitherPixel());
        else
            convertRows(format, rows, stride, image, width, height, windowX, windowY, CCubePixel());
        break;
    case X11PixelKind::gray:
        convertRows(format, rows, stride, image, width, height, windowX, windowY, CGrayPixel());
        break;
    }
}

void x11LendPixelFormat(const CX11PixelFormat* format)
{
    g_lent = format;
}

const CX11PixelFormat* x11LentPixelFormat()
{
    return g_lent;
}

} // namespace brv
