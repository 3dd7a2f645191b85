#pragma once

#include "Platform/WindowSystem.h"

// The backends behind WindowSystem.h. The class table, the window table (procedure, user
// data, queued paints) and the key-text memory live in its dispatch; a backend makes and
// serves the system's windows.

namespace brv {

/// Hands a backend's record to the window's procedure, then the paints queued meanwhile.
/// False when the window is not in the table (its events are dropped).
bool windowDeliver(PlatformWindow window, const WindowRecord& record);
/// Delivers the paints queued for every window; returns how many.
int32_t windowDeliverQueuedPaints();
/// Window-table entry for a created window, and its removal.
bool windowTableAdd(PlatformWindow window, WindowProc proc, bool popup);
void windowTableRemove(PlatformWindow window);
bool windowTableHas(PlatformWindow window);
/// Every window of the table (popupsOnly: the popups), for the last disconnect and the
/// activation of another program; returns the count written.
int32_t windowTableList(PlatformWindow* out, int32_t capacity, bool popupsOnly = false);

PlatformWindow headlessCreate(const WindowCreateParams& params, int* error);
void headlessDestroy(PlatformWindow window);
void headlessShow(PlatformWindow window);
void headlessSetBounds(PlatformWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
bool headlessBounds(PlatformWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
void headlessSetTitle(PlatformWindow window, const char* utf8);
void headlessBlit(PlatformWindow window, const uint32_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
                  int32_t height);
void headlessCapture(PlatformWindow window);
void headlessWarp(int32_t x, int32_t y);
void headlessShowPointer(bool show);
bool headlessWorkArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t& outX, int32_t& outY,
                      int32_t& outWidth, int32_t& outHeight);
bool headlessDesktopRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
void headlessKeyText(uint32_t keyCode, uint32_t modifiers, KeyText& out);

int x11Connect();
/// The default depth of the last screen x11Connect refused (ENOTSUP), 0 when none was.
int32_t x11RefusedDepth();
void x11Disconnect();
bool x11WindowExists(PlatformWindow window);
PlatformWindow x11Create(const WindowCreateParams& params, int* error);
void x11Destroy(PlatformWindow window);
void x11Show(PlatformWindow window);
void x11SetBounds(PlatformWindow window, bool popup, int32_t x, int32_t y, int32_t width, int32_t height);
bool x11Bounds(PlatformWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
void x11SetTitle(PlatformWindow window, const char* utf8);
void x11Blit(PlatformWindow window, const uint32_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
             int32_t height);
void x11Capture(PlatformWindow window);
void x11ReleaseCapture();
void x11Warp(int32_t x, int32_t y);
void x11ShowPointer(bool show);
void x11SetFocus(PlatformWindow window);
bool x11WorkArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t& outX, int32_t& outY,
                 int32_t& outWidth, int32_t& outHeight);
bool x11DesktopRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
int32_t x11Pump();
void x11KeyText(uint32_t keyCode, uint32_t modifiers, KeyText& out);

} // namespace brv
