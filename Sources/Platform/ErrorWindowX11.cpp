/*
 * Shows the fatal-error window with plain Xlib and core fonts, on a display connection opened and
 * closed within one call. showErrorWindowX11 acquires the connection and the font, converts both
 * texts to the font's characters, and hands over to runWindow, which creates the window and serves
 * its events until it is closed. CErrorWindow carries the state between events: a resize wraps the
 * texts again, a key or the wheel moves the first visible line, and draw repaints everything from
 * that state. X resources are released by showErrorWindowX11, while the text memory goes with the
 * CWrappedText destructors. showErrorWindowAndWait reaches all this through the replaceable
 * g_show.
 */
#include "Platform/ErrorWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Utf8Utf16.h"

namespace brv {

namespace {

ErrorWindowShow g_show = &showErrorWindowX11;

// Core fonts, tried in order: two with the whole Basic Multilingual Plane, then the alias
// that every X server has (Latin-1 only).
const char* const kFontNames[] = {
    "-adobe-helvetica-medium-r-normal--12-*-*-*-p-*-iso10646-1",
    "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
    "fixed",
};

// Space between the details area's frame and its text.
constexpr int32_t kDetailsPadding = 4;
// Lines the mouse wheel scrolls per step.
constexpr int32_t kWheelLines = 3;
// Mouse buttons 4 and 5 are the wheel's steps up and down.
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;

// One drawn line: units[start .. start + count) of its text.
struct CLine
{
    int32_t start;
    int32_t count;
};

// A text as the font's two-byte characters, and its lines wrapped to a width. Memory comes
// from the run-time heap: this layer sits below the framework allocator.
struct CWrappedText
{
    // Allocated by convertText and kept for the life of the window; lines only holds indexes into
    // it, so wrapping again leaves the units untouched.
    XChar2b* units = nullptr;
    int32_t unitCount = 0;
    CLine* lines = nullptr;
    int32_t lineCount = 0;
    int32_t lineCapacity = 0;

    ~CWrappedText()
    {
        std::free(units);
        std::free(lines);
    }
};

bool fontIsSingleByte(const XFontStruct* font)
{
    // With both byte1 limits at 0 the font has a single row, and max_char_or_byte2 alone bounds
    // its characters.
    return font->min_byte1 == 0 && font->max_byte1 == 0;
}

// The UTF-8 text as characters of font; what the font cannot hold (a character outside its
// range, half of a surrogate pair) is drawn as "?". Line breaks stay as they are.
bool convertText(const char* utf8, const XFontStruct* font, CWrappedText* text)
{
    size_t bytes = std::strlen(utf8);
    // The first call has no output buffer and only yields the number of units; the second, below,
    // fills a buffer of that size.
    size_t count = utf8ToUtf16(utf8, bytes, nullptr);
    // malloc(0) may return null, which would look like a failure for an empty text, so at least
    // one element is requested.
    char16_t* utf16 = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * (count > 0 ? count : 1)));
    text->units = static_cast<XChar2b*>(std::malloc(sizeof(XChar2b) * (count > 0 ? count : 1)));
    if (utf16 == nullptr || text->units == nullptr) {
        // Only the temporary buffer is freed here; units already belongs to text, whose destructor
        // frees it.
        std::free(utf16);
        return false;
    }
    utf8ToUtf16(utf8, bytes, utf16);
    const bool singleByte = fontIsSingleByte(font);
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = utf16[i];
        // A character beyond the Basic Multilingual Plane arrives as two surrogate units, each of
        // which is replaced, so it shows as two question marks.
        bool drawable = unit < 0xD800 || unit > 0xDFFF;
        // In a Latin-1 font whose last character is 255, the euro sign U+20AC (8364) becomes a
        // question mark. Line feeds and carriage returns lie below the limit and reach wrapText
        // unchanged.
        if (singleByte && unit > font->max_char_or_byte2)
            drawable = false;
        if (!drawable)
            unit = '?';
        // XChar2b wants the high byte first whatever the machine's byte order: U+20AC is stored as
        // 0x20, 0xAC, and unitAt joins the two again.
        text->units[i].byte1 = static_cast<unsigned char>(unit >> 8);
        text->units[i].byte2 = static_cast<unsigned char>(unit & 0xFF);
    }
    std::free(utf16);
    text->unitCount = static_cast<int32_t>(count);
    return true;
}

uint32_t unitAt(const CWrappedText& text, int32_t i)
{
    return (static_cast<uint32_t>(text.units[i].byte1) << 8) | text.units[i].byte2;
}

bool appendLine(CWrappedText* text, int32_t start, int32_t count)
{
    if (text->lineCount == text->lineCapacity) {
        // Capacity runs 32, 64, 128 and so on, so a long text costs few reallocations.
        int32_t capacity = text->lineCapacity > 0 ? 2 * text->lineCapacity : 32;
        CLine* grown = static_cast<CLine*>(std::realloc(text->lines, sizeof(CLine) * static_cast<size_t>(capacity)));
        // A failed realloc leaves the old block valid and still owned by text, so the lines
        // gathered so far can be drawn.
        if (grown == nullptr)
            return false;
        text->lines = grown;
        text->lineCapacity = capacity;
    }
    text->lines[text->lineCount++] = {start, count};
    return true;
}

// Breaks the text into lines no wider than width: at every line feed (a carriage return
// before it is dropped), else after the last blank that fits, else (a word longer than the
// line, such as a path) after the last character that fits. Every line holds at least one
// character, so a width too small for any still makes progress.
void wrapText(XFontStruct* font, int32_t width, CWrappedText* text)
{
    // Only the count is reset; the array and its capacity are reused each time a resize wraps the
    // text again.
    text->lineCount = 0;
    int32_t paragraph = 0;
    while (paragraph <= text->unitCount) {
        int32_t end = paragraph;
        while (end < text->unitCount && unitAt(*text, end) != '\n')
            ++end;
        // An empty text gives no lines, and "a" followed by a line feed gives one, not two. A text
        // without a final line feed ends the loop by its condition instead, as paragraph becomes
        // unitCount + 1.
        if (paragraph == text->unitCount && end == paragraph)
            break;  // nothing after the last line feed
        int32_t visibleEnd = end;
        if (visibleEnd > paragraph && unitAt(*text, visibleEnd - 1) == '\r')
            --visibleEnd;

        int32_t at = paragraph;
        // An empty paragraph still gets a line of zero characters, so blank lines keep their
        // height on screen.
        if (at == visibleEnd && !appendLine(text, at, 0))
            return;
        while (at < visibleEnd) {
            int32_t used = 0;
            int32_t lastBlank = -1;
            int32_t i = at;
            for (; i < visibleEnd; ++i) {
                int32_t w = XTextWidth16(font, &text->units[i], 1);
                // The test i > at lets the first character through even when it is wider than the
                // line; without it a very narrow window would loop forever.
                if (used + w > width && i > at)
                    break;
                used += w;
                if (unitAt(*text, i) == ' ')
                    lastBlank = i;
            }
            int32_t lineEnd = i;
            int32_t next = i;
            // With room for 10 characters, "hello brave world" first stops at index 10, inside
            // "brave". The last blank is at 5, so the line is "hello" and the next starts at 6. If
            // the character that no longer fits is itself a blank, the line ends just before it
            // and the blank is dropped.
            if (i < visibleEnd && unitAt(*text, i) == ' ') {
                next = i + 1;
            } else if (i < visibleEnd && lastBlank > at) {
                // A blank at the very start of the line does not count (lastBlank > at), since
                // breaking there would make an empty line; the text is then cut at i.
                lineEnd = lastBlank;
                next = lastBlank + 1;
            }
            if (!appendLine(text, at, lineEnd - at))
                return;
            at = next;
        }
        paragraph = end + 1;
    }
}

XFontStruct* loadFont(Display* display)
{
    for (const char* name : kFontNames) {
        // The server must have the font under this name pattern, or the next one is tried. The
        // caller owns the result and gives it back with XFreeFont.
        if (XFontStruct* font = XLoadQueryFont(display, name))
            return font;
    }
    return nullptr;
}

unsigned long colour(Display* display, Colormap map, unsigned short r, unsigned short g, unsigned short b,
                     unsigned long fallback)
{
    XColor c;
    std::memset(&c, 0, sizeof c);
    // Stretches 8 bits to the 16 that X uses: 0xF0 (240) times 257 is 61680, or 0xF0F0, and 255
    // becomes the full 65535.
    c.red = static_cast<unsigned short>(r * 257);
    c.green = static_cast<unsigned short>(g * 257);
    c.blue = static_cast<unsigned short>(b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    return XAllocColor(display, map, &c) ? c.pixel : fallback;
}

// The right and bottom edges of the current desktop's work area (the screen without the
// panels), from the window manager's _NET_WORKAREA; the screen's size when no window
// manager publishes one.
void workAreaEdges(Display* display, int screen, int32_t* right, int32_t* bottom)
{
    *right = DisplayWidth(display, screen);
    *bottom = DisplayHeight(display, screen);
    Window root = RootWindow(display, screen);

    long desktop = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // True asks only for an atom that already exists; None means that no client has used the name,
    // so there is no property to read.
    Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
    if (current != None &&
        XGetWindowProperty(display, root, current, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        // Anything but a single 32-bit cardinal leaves desktop at 0, the first one.
        if (type == XA_CARDINAL && format == 32 && count == 1)
            desktop = reinterpret_cast<long*>(data)[0];
        XFree(data);
        // Cleared so that the null test after the second query cannot see the pointer just freed.
        data = nullptr;
    }
    Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
    if (workArea == None || desktop < 0)
        return;
    // The property holds four values per desktop and the offset counts 32-bit items, so desktop 2
    // starts at item 8.
    if (XGetWindowProperty(display, root, workArea, 4 * desktop, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr)
        return;
    if (type == XA_CARDINAL && format == 32 && count == 4) {
        // Xlib hands out items of format 32 as long, even where long has 64 bits. An area at (0,
        // 27) sized 1920 × 1053 gives the edges 1920 and 1080.
        const long* v = reinterpret_cast<const long*>(data);   // x, y, width, height
        *right = static_cast<int32_t>(v[0] + v[2]);
        *bottom = static_cast<int32_t>(v[1] + v[3]);
    }
    XFree(data);
}

// Everything one open window needs to draw itself.
struct CErrorWindow
{
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    unsigned long background = 0;
    unsigned long foreground = 0;
    unsigned long fieldBackground = 0;
    unsigned long frame = 0;
    // The current client size; ConfigureNotify updates it, and layOut derives both rectangles from
    // it.
    int32_t width = kErrorWindowWidth;
    int32_t height = kErrorWindowHeight;
    CErrorWindowRect introductionRect;
    CErrorWindowRect detailsRect;
    CWrappedText introduction;
    CWrappedText details;
    // Index of the wrapped line at the top of the details area. scrollTo keeps it within bounds,
    // so change it only through that method.
    int32_t firstDetailsLine = 0;

    int32_t lineHeight() const { return font->ascent + font->descent; }

    int32_t visibleDetailsLines() const
    {
        // At the opening size the details area is 380 high, leaving 372 inside the padding; with
        // lines of 15 pixels that is 24 whole lines. A partly visible line is not counted, so the
        // end of the text can be scrolled fully into view.
        int32_t inner = detailsRect.height - 2 * kDetailsPadding;
        return inner > 0 ? inner / lineHeight() : 0;
    }

    void layOut()
    {
        // Order matters: wrapping needs the new widths, and the final scrollTo needs the new line
        // count and height to pull the old position back into range. The font must be loaded
        // before this runs.
        errorWindowLayout(width, height, &introductionRect, &detailsRect);
        wrapText(font, introductionRect.width, &introduction);
        wrapText(font, detailsRect.width - 2 * kDetailsPadding, &details);
        scrollTo(firstDetailsLine);
    }

    void scrollTo(int32_t line)
    {
        // 40 lines with 24 visible allow a first line of at most 16. When the text is shorter than
        // the area, last is negative and the result becomes 0.
        int32_t last = details.lineCount - visibleDetailsLines();
        if (line > last)
            line = last;
        firstDetailsLine = line < 0 ? 0 : line;
    }

    void clipTo(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // The casts to unsigned short would turn a negative size into a huge one, so draw checks
        // for positive sizes before calling.
        XRectangle r = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                        static_cast<unsigned short>(h)};
        XSetClipRectangles(display, gc, 0, 0, &r, 1, Unsorted);
    }

    void drawLines(const CWrappedText& text, int32_t first, int32_t x, int32_t y, int32_t h)
    {
        int32_t baseline = y + font->ascent;
        // Runs while a line's top edge is above the bottom of the area; the last line may stick
        // out and is cut by the clip rectangle.
        for (int32_t i = first; i < text.lineCount && baseline - font->ascent < y + h; ++i) {
            const CLine& line = text.lines[i];
            if (line.count > 0)
                XDrawString16(display, window, gc, x, baseline, &text.units[line.start], line.count);
            baseline += lineHeight();
        }
    }

    void draw()
    {
        XClearWindow(display, window);
        XSetForeground(display, gc, foreground);
        if (introductionRect.width > 0 && introductionRect.height > 0) {
            clipTo(introductionRect.x, introductionRect.y, introductionRect.width, introductionRect.height);
            drawLines(introduction, 0, introductionRect.x, introductionRect.y, introductionRect.height);
        }
        const CErrorWindowRect& d = detailsRect;
        if (d.width > 1 && d.height > 1) {
            // The introduction's clip is still set in the graphics context and would swallow the
            // field's background and frame.
            XSetClipMask(display, gc, None);
            XSetForeground(display, gc, fieldBackground);
            XFillRectangle(display, window, gc, d.x, d.y, static_cast<unsigned>(d.width), static_cast<unsigned>(d.height));
            XSetForeground(display, gc, frame);
            // XDrawRectangle covers one pixel more than the width and height it is given, so one
            // less keeps the frame inside the filled area.
            XDrawRectangle(display, window, gc, d.x, d.y, static_cast<unsigned>(d.width - 1),
                           static_cast<unsigned>(d.height - 1));
            int32_t innerWidth = d.width - 2 * kDetailsPadding;
            int32_t innerHeight = d.height - 2 * kDetailsPadding;
            if (innerWidth > 0 && innerHeight > 0) {
                XSetForeground(display, gc, foreground);
                clipTo(d.x + kDetailsPadding, d.y + kDetailsPadding, innerWidth, innerHeight);
                drawLines(details, firstDetailsLine, d.x + kDetailsPadding, d.y + kDetailsPadding, innerHeight);
            }
        }
        XSetClipMask(display, gc, None);
        XFlush(display);
    }

    // Scrolls for a key; true when the key closes the window.
    bool onKey(XKeyEvent* event)
    {
        // Index 0 is the key's unshifted symbol, so Shift makes no difference here.
        KeySym key = XLookupKeysym(event, 0);
        // Paging keeps one line of the previous page in view: 24 visible lines move by 23. In a
        // tiny window it still moves by one.
        int32_t page = visibleDetailsLines() > 1 ? visibleDetailsLines() - 1 : 1;
        int32_t before = firstDetailsLine;
        switch (key) {
        case XK_Escape:
        case XK_Return:
        case XK_KP_Enter:
            return true;
        case XK_Up:
            scrollTo(firstDetailsLine - 1);
            break;
        case XK_Down:
            scrollTo(firstDetailsLine + 1);
            break;
        case XK_Prior:
            scrollTo(firstDetailsLine - page);
            break;
        case XK_Next:
            scrollTo(firstDetailsLine + page);
            break;
        case XK_Home:
            scrollTo(0);
            break;
        case XK_End:
            // One past the last line is out of range on purpose; scrollTo reduces it to the last
            // full page.
            scrollTo(details.lineCount);
            break;
        default:
            break;
        }
        if (firstDetailsLine != before)
            draw();
        return false;
    }
};

void setAtomProperty(Display* display, Window window, const char* property, const char* value)
{
    Atom name = XInternAtom(display, property, False);
    Atom atom = XInternAtom(display, value, False);
    // For format 32 Xlib reads the data as an array of long, which matches the size of an Atom.
    XChangeProperty(display, window, name, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&atom), 1);
}

// Creates, shows and serves the window until the user closes it.
void runWindow(CErrorWindow& w, const CErrorWindowTexts& texts)
{
    Display* display = w.display;
    const int screen = DefaultScreen(display);
    const Colormap map = DefaultColormap(display, screen);
    // The desktop's usual dialog face and a white text field, as the system dialogs look.
    w.background = colour(display, map, 0xF0, 0xF0, 0xF0, WhitePixel(display, screen));
    w.foreground = BlackPixel(display, screen);
    w.fieldBackground = WhitePixel(display, screen);
    w.frame = colour(display, map, 0x80, 0x80, 0x80, BlackPixel(display, screen));

    int32_t right = 0;
    int32_t bottom = 0;
    workAreaEdges(display, screen, &right, &bottom);
    const CErrorWindowPoint at = errorWindowPosition(right, bottom);

    w.window = XCreateSimpleWindow(display, RootWindow(display, screen), at.x, at.y, kErrorWindowWidth,
                                   kErrorWindowHeight, 0, w.foreground, w.background);

    // XStoreName sets the older WM_NAME, which has no UTF-8 encoding of its own; window managers
    // that know _NET_WM_NAME, set below, prefer that one.
    XStoreName(display, w.window, texts.caption);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, w.window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(texts.caption),
                    static_cast<int>(std::strlen(texts.caption)));
    // The position is the program's own choice; without the flag window managers place the
    // window where they like.
    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        size->flags = USPosition | USSize;
        size->x = at.x;
        size->y = at.y;
        size->width = kErrorWindowWidth;
        size->height = kErrorWindowHeight;
        XSetWMNormalHints(display, w.window, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints != nullptr) {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(display, w.window, hints);
        XFree(hints);
    }
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Makes the window manager's close button send a ClientMessage, handled in the loop, instead
    // of cutting the display connection.
    XSetWMProtocols(display, w.window, &deleteWindow, 1);
    // A dialog that stays above the other windows, so that it is not lost behind the host.
    setAtomProperty(display, w.window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    // Set directly only because the window is not mapped yet; a window manager takes the starting
    // state from this property when it maps the window.
    setAtomProperty(display, w.window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");

    // Events are selected before the window is mapped, or the first Expose could be missed and the
    // window would stay blank.
    XSelectInput(display, w.window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    w.gc = XCreateGC(display, w.window, 0, nullptr);
    XSetFont(display, w.gc, w.font->fid);
    w.layOut();
    XMapRaised(display, w.window);

    bool open = true;
    while (open) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            // count tells how many more Expose events follow in the series. As draw repaints the
            // whole window, it waits for the last.
            if (event.xexpose.count == 0)
                w.draw();
            break;
        case ConfigureNotify:
            // A mere move also arrives here and needs no new layout. Nothing is drawn, because
            // under the default bit gravity a resize discards the contents and brings an Expose.
            if (event.xconfigure.width != w.width || event.xconfigure.height != w.height) {
                w.width = event.xconfigure.width;
                w.height = event.xconfigure.height;
                w.layOut();
            }
            break;
        case KeyPress:
            open = !w.onKey(&event.xkey);
            break;
        case ButtonPress:
            if (event.xbutton.button == kWheelUp || event.xbutton.button == kWheelDown) {
                w.scrollTo(w.firstDetailsLine + (event.xbutton.button == kWheelUp ? -kWheelLines : kWheelLines));
                w.draw();
            }
            break;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                open = false;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == w.window) {
                // The window is already gone; clearing the handle stops showErrorWindowX11 from
                // destroying it a second time.
                w.window = 0;
                open = false;
            }
            break;
        default:
            break;
        }
    }
}

} // namespace

int showErrorWindowX11(const CErrorWindowTexts& texts)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return ENXIO;
    CErrorWindow w;
    w.display = display;
    w.font = loadFont(display);
    if (w.font == nullptr) {
        XCloseDisplay(display);
        return ENOENT;
    }
    // From here on each failure has to release the font and then the connection, as w has no
    // destructor for them.
    if (!convertText(texts.introduction, w.font, &w.introduction) || !convertText(texts.details, w.font, &w.details)) {
        XFreeFont(display, w.font);
        XCloseDisplay(display);
        return ENOMEM;
    }
    runWindow(w, texts);
    // The graphics context, window and font belong to the connection, so they are released before
    // it closes.
    if (w.gc != nullptr)
        XFreeGC(display, w.gc);
    if (w.window != 0)
        XDestroyWindow(display, w.window);
    XFreeFont(display, w.font);
    XCloseDisplay(display);
    return 0;
}

int showErrorWindowAndWait(const CErrorWindowTexts& texts)
{
    return g_show(texts);
}

ErrorWindowShow setErrorWindowShow(ErrorWindowShow show)
{
    ErrorWindowShow previous = g_show;
    g_show = show != nullptr ? show : &showErrorWindowX11;
    return previous;
}

} // namespace brv
