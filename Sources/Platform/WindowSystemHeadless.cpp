/*
 * Keeps the headless windows in one vector, each with its own framebuffer, so window behaviour can
 * be driven and read back without a display. Creating a window appends an entry, later calls look
 * it up by id, and blits write into its pixels, which tests read back along with the title,
 * capture, warp and pointer state. Monitors, the capture and a pending dead key are file-level
 * state shared by all windows. Pointer position, key focus and top-level relations belong to the
 * key input and are passed on to it, so destroying a window must clear them there too.
 */
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/WindowSystemBackends.h"

namespace brv {
namespace {

// Headless windows are numbered from here, far from the small numbers tests give the
// windows of the key input's own tests.
constexpr PlatformWindow kFirstHeadlessWindow = 0x100000;

// The size of pixels must equal width times height at all times, since reads and blits index it by
// these fields without checking the vector. For that reason only resize changes the three, and it
// does so together.
struct CHeadlessWindow
{
    PlatformWindow window = kNoPlatformWindow;
    PlatformWindow parent = kNoPlatformWindow;
    bool popup = false;
    bool shown = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string title;
    std::vector<uint32_t> pixels;   // width x height, rows of width
};
std::vector<CHeadlessWindow> g_windows;
// Only ever counts up, so the id of a destroyed window is not given to a later one.
PlatformWindow g_nextWindow = kFirstHeadlessWindow;
PlatformWindow g_capture = kNoPlatformWindow;
bool g_warped = false;
int32_t g_warpX = 0, g_warpY = 0;
bool g_pointerShown = true;
// Each row is x, y, width, height, not left, top, right, bottom. Only the first g_monitorCount
// rows count.
int32_t g_monitors[kHeadlessMonitors][4] = {{0, 0, 1920, 1080}};
int32_t g_monitorCount = 1;
// The dead key waiting for its letter, 0 for none. It outlives the call that set it.
uint32_t g_pendingDead = 0;

// The pointer is good only until g_windows grows or shrinks, so it must not be held across a
// create or destroy.
CHeadlessWindow* find(PlatformWindow window)
{
    for (CHeadlessWindow& entry : g_windows)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

// Builds a zeroed buffer and copies the part both sizes share: going from 4 x 3 to 2 x 5 keeps
// columns 0 and 1 of rows 0 to 2 and leaves rows 3 and 4 at 0. A new window starts at 0 x 0, so
// nothing is copied. Sizes must not be negative, as they are cast to size_t.
void resize(CHeadlessWindow& w, int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t row = 0; row < height && row < w.height; ++row)
        for (int32_t col = 0; col < width && col < w.width; ++col)
            pixels[static_cast<size_t>(row) * width + col] = w.pixels[static_cast<size_t>(row) * w.width + col];
    w.pixels.swap(pixels);
    w.width = width;
    w.height = height;
}

// Dead keys (X11 keysyms dead_grave .. dead_diaeresis) with the spacing mark each gives
// alone, and the few letters they combine with here.
struct CDeadKey
{
    uint32_t keysym;
    char16_t spacing;
    char16_t base[3];
    char16_t combined[3];
};
constexpr CDeadKey kDeadKeys[] = {
    {0xFE50, u'`', {u'a', u'e', u'o'}, {0xE0, 0xE8, 0xF2}},
    {0xFE51, 0xB4, {u'a', u'e', u'o'}, {0xE1, 0xE9, 0xF3}},
    {0xFE52, u'^', {u'a', u'e', u'o'}, {0xE2, 0xEA, 0xF4}},
    {0xFE53, u'~', {u'a', u'n', u'o'}, {0xE3, 0xF1, 0xF5}},
    {0xFE57, 0xA8, {u'a', u'o', u'u'}, {0xE4, 0xF6, 0xFC}},
};

// Named keysyms that give a control unit, as a keyboard layout's lookup does.
struct CUnitKey
{
    uint32_t keysym;
    char16_t unit;
};
constexpr CUnitKey kUnitKeys[] = {{0xFF08, 8}, {0xFF09, 9}, {0xFF0D, 13}, {0xFF1B, 27}};

} // namespace

// error is written without a null test here, so the caller must pass a valid pointer.
PlatformWindow headlessCreate(const WindowCreateParams& params, int* error)
{
    if (!params.popup && params.parent == kNoPlatformWindow) {
        *error = EINVAL;
        return kNoPlatformWindow;
    }
    CHeadlessWindow w;
    w.window = g_nextWindow++;
    w.parent = params.parent;
    w.popup = params.popup;
    if (params.popup) {
        w.x = params.x;
        w.y = params.y;
    } else {
        // A hosted window sits at (0, 0) of the host's window, whose origin tests set as
        // its bounds when it is one of ours; otherwise the screen's origin.
        if (const CHeadlessWindow* parent = find(params.parent)) {
            w.x = parent->x;
            w.y = parent->y;
        }
        // A hosted window shares the top-level window of its parent. A popup gets no such entry.
        headlessSetTopLevel(w.window, inputTopLevelOf(params.parent));
    }
    resize(w, params.width, params.height);
    g_windows.push_back(std::move(w));
    return g_windows.back().window;
}

// An unknown id removes no entry, but the capture, top-level and focus clean-up still runs for it.
void headlessDestroy(PlatformWindow window)
{
    for (size_t i = 0; i < g_windows.size(); ++i)
        if (g_windows[i].window == window) {
            g_windows.erase(g_windows.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    if (g_capture == window)
        g_capture = kNoPlatformWindow;
    headlessSetTopLevel(window, kNoPlatformWindow);
    if (headlessFocusWindow() == window)
        headlessSetFocusWindow(kNoPlatformWindow);
}

void headlessShow(PlatformWindow window)
{
    if (CHeadlessWindow* w = find(window))
        w->shown = true;
}

void headlessSetBounds(PlatformWindow window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CHeadlessWindow* w = find(window);
    if (w == nullptr)
        return;
    // A hosted window keeps the origin it took from its parent when created.
    if (w->popup) {
        w->x = x;
        w->y = y;
    }
    resize(*w, width, height);
}

bool headlessBounds(PlatformWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    const CHeadlessWindow* w = find(window);
    if (w == nullptr)
        return false;
    x = w->x;
    y = w->y;
    width = w->width;
    height = w->height;
    return true;
}

void headlessSetTitle(PlatformWindow window, const char* utf8)
{
    if (CHeadlessWindow* w = find(window))
        w->title = utf8;
}

void headlessBlit(PlatformWindow window, const uint32_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
                  int32_t height)
{
    CHeadlessWindow* w = find(window);
    if (w == nullptr)
        return;
    // Cut to the window once: the rows then copy without a test per pixel.
    const int32_t firstCol = std::max(0, -x);
    const int32_t lastCol = std::min(width, w->width - x);
    const int32_t firstRow = std::max(0, -y);
    const int32_t lastRow = std::min(height, w->height - y);
    for (int32_t row = firstRow; row < lastRow; ++row) {
        const uint32_t* from = pixels + static_cast<size_t>(row) * stride + firstCol;
        uint32_t* to = w->pixels.data() + static_cast<size_t>(y + row) * w->width + (x + firstCol);
        for (int32_t col = 0; col < lastCol - firstCol; ++col)
            to[col] = from[col] & 0x00FFFFFFu;
    }
}

void headlessCapture(PlatformWindow window)
{
    g_capture = window;
}

void headlessWarp(int32_t x, int32_t y)
{
    g_warped = true;
    g_warpX = x;
    g_warpY = y;
    // Reads the pointer first so that only its position changes and the rest of its state is kept.
    PointerState pointer;
    inputReadPointer(pointer);
    pointer.x = x;
    pointer.y = y;
    headlessSetPointer(pointer);
}

void headlessShowPointer(bool show)
{
    g_pointerShown = show;
}

bool headlessDesktopRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    if (g_monitorCount == 0)
        return false;
    // Starts from the first monitor rather than from 0, so a layout away from the origin does not
    // stretch to it. Monitors at x = 0, width 1920, and x = -1280, width 1280, give left -1280 and
    // right 1920.
    left = g_monitors[0][0];
    top = g_monitors[0][1];
    right = g_monitors[0][0] + g_monitors[0][2];
    bottom = g_monitors[0][1] + g_monitors[0][3];
    for (int32_t i = 1; i < g_monitorCount; ++i) {
        left = std::min(left, g_monitors[i][0]);
        top = std::min(top, g_monitors[i][1]);
        right = std::max(right, g_monitors[i][0] + g_monitors[i][2]);
        bottom = std::max(bottom, g_monitors[i][1] + g_monitors[i][3]);
    }
    return true;
}

bool headlessWorkArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t& outX, int32_t& outY,
                      int32_t& outWidth, int32_t& outHeight)
{
    if (g_monitorCount == 0)
        return false;
    // Starting below 0 makes the first monitor win at once, even without overlap, so best is
    // always set by the loop.
    int64_t bestArea = -1;
    int64_t bestDistance = INT64_MAX;
    int32_t best = 0;
    for (int32_t i = 0; i < g_monitorCount; ++i) {
        const int32_t* m = g_monitors[i];
        const int64_t w = std::min<int64_t>(x + width, m[0] + m[2]) - std::max<int64_t>(x, m[0]);
        const int64_t h = std::min<int64_t>(y + height, m[1] + m[3]) - std::max<int64_t>(y, m[1]);
        const int64_t area = w > 0 && h > 0 ? w * h : 0;
        // The gap on each axis, 0 where the ranges meet. Squares are compared in 64 bits, since a
        // gap of 50000 pixels already exceeds 32 bits when squared.
        const int64_t dx = std::max<int64_t>({0, m[0] - (int64_t(x) + width), int64_t(x) - (m[0] + m[2])});
        const int64_t dy = std::max<int64_t>({0, m[1] - (int64_t(y) + height), int64_t(y) - (m[1] + m[3])});
        const int64_t distance = dx * dx + dy * dy;
        // Any overlap beats any distance, and ties keep the earlier monitor. A rectangle at x =
        // 1800, 400 wide and 100 high, over two 1920-wide monitors side by side overlaps them by
        // 12000 and 28000 pixels, so the second is taken.
        if (area > bestArea || (area == 0 && bestArea == 0 && distance < bestDistance)) {
            bestArea = area;
            bestDistance = distance;
            best = i;
        }
    }
    outX = g_monitors[best][0];
    outY = g_monitors[best][1];
    outWidth = g_monitors[best][2];
    outHeight = g_monitors[best][3];
    return true;
}

// Appends to out, so the caller must pass a fresh KeyText with count 0. Dead keys and unit keys
// are tested before the range check below, which would otherwise treat them as named keys without
// text.
void headlessKeyText(uint32_t keyCode, uint32_t modifiers, KeyText& out)
{
    for (const CDeadKey& dead : kDeadKeys)
        if (dead.keysym == keyCode) {
            // A second dead key replaces the first, whose mark is then lost.
            g_pendingDead = keyCode;
            out.count = -1;
            return;
        }
    out.keysym = keyCode;
    for (const CUnitKey& key : kUnitKeys)
        if (key.keysym == keyCode) {
            out.units[0] = key.unit;
            out.count = 1;
            g_pendingDead = 0;
            return;
        }
    if (keyCode >= 0xFE00 || keyCode == 0 || keyCode > 0xFFFF) {
        g_pendingDead = 0;
        return;     // a named key: no text
    }
    char16_t unit = static_cast<char16_t>(keyCode);
    // Keeping the low five bits maps both cases alike: c (0x63) and C (0x43) give 3.
    if ((modifiers & kKeyCtrl) != 0 && ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')))
        unit = static_cast<char16_t>(unit & 0x1F);
    if (g_pendingDead != 0) {
        for (const CDeadKey& dead : kDeadKeys)
            if (dead.keysym == g_pendingDead) {
                for (int i = 0; i < 3; ++i)
                    if (dead.base[i] == unit) {
                        out.units[0] = dead.combined[i];
                        out.count = 1;
                        g_pendingDead = 0;
                        return;
                    }
                // No combination: the mark comes first, then the unit itself. 0xFE51 followed by e
                // gives 0xE9 alone, while followed by x it gives 0xB4 and x, count 2.
                out.units[out.count++] = dead.spacing;
            }
        g_pendingDead = 0;
    }
    out.units[out.count++] = unit;
}

// An unknown window also gives 0, the same value as a pixel never painted.
uint32_t headlessWindowPixel(PlatformWindow window, int32_t x, int32_t y)
{
    const CHeadlessWindow* w = find(window);
    if (w == nullptr || x < 0 || y < 0 || x >= w->width || y >= w->height)
        return 0;
    return w->pixels[static_cast<size_t>(y) * w->width + x];
}

PlatformWindow headlessCaptureWindow()
{
    return g_capture;
}

// Writes 0, 0 and returns false before the first warp.
bool headlessLastWarp(int32_t& x, int32_t& y)
{
    x = g_warpX;
    y = g_warpY;
    return g_warped;
}

bool headlessPointerShown()
{
    return g_pointerShown;
}

int32_t headlessWindowCount()
{
    return static_cast<int32_t>(g_windows.size());
}

bool headlessWindowShown(PlatformWindow window)
{
    const CHeadlessWindow* w = find(window);
    return w != nullptr && w->shown;
}

// The text is borrowed from the entry: setting the title, or creating or destroying a window, can
// invalidate it.
const char* headlessWindowTitle(PlatformWindow window)
{
    const CHeadlessWindow* w = find(window);
    return w != nullptr ? w->title.c_str() : "";
}

// rects must hold at least as many rows as the clamped count: 10 reads 8, and a negative count
// reads none. With no monitors left, headlessDesktopRect and headlessWorkArea return false.
void headlessSetMonitors(const int32_t (*rects)[4], int32_t count)
{
    g_monitorCount = count < 0 ? 0 : (count > kHeadlessMonitors ? kHeadlessMonitors : count);
    for (int32_t i = 0; i < g_monitorCount; ++i)
        for (int k = 0; k < 4; ++k)
            g_monitors[i][k] = rects[i][k];
}

} // namespace brv
