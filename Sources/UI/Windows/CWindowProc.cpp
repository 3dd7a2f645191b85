#include "UI/Windows/CWindowProc.h"

#include "Core/Base/CFpuGuard.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Windows/CWindowRole.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

struct CLastPress
{
    bool armed = false;
    PlatformWindow window = kNoPlatformWindow;
    int32_t button = 0;
    uint32_t timeMs = 0;
    int32_t x = 0;
    int32_t y = 0;
};
CLastPress g_lastPress;

int32_t distance(int32_t a, int32_t b)
{
    return a > b ? a - b : b - a;
}

bool isDoubleClick(PlatformWindow window, const WindowRecord& record)
{
    const bool doubled = g_lastPress.armed && g_lastPress.window == window && g_lastPress.button == record.button &&
                         record.timeMs - g_lastPress.timeMs <= CWindowProc::kDoubleClickMs &&
                         distance(record.x, g_lastPress.x) <= CWindowProc::kDoubleClickPixels &&
                         distance(record.y, g_lastPress.y) <= CWindowProc::kDoubleClickPixels;
    g_lastPress.armed = !doubled;
    g_lastPress.window = window;
    g_lastPress.button = record.button;
    g_lastPress.timeMs = record.timeMs;
    g_lastPress.x = record.x;
    g_lastPress.y = record.y;
    return doubled;
}

void setInt(CAttrMap& attributes, const char* name, int32_t value)
{
    attributes.findOrInsertValue(name).setInt(value);
}

void setFlag(CAttrMap& attributes, const char* name, uint32_t state, uint32_t bit)
{
    setInt(attributes, name, (state & bit) != 0 ? 1 : 0);
}

void setPointer(CAttrMap& attributes, const WindowRecord& record)
{
    setInt(attributes, "x", record.x);
    setInt(attributes, "y", record.y);
    setFlag(attributes, "is-button-l", record.state, kStateLeft);
    setFlag(attributes, "is-button-r", record.state, kStateRight);
    setFlag(attributes, "is-alt", record.state, kStateAlt);
    setFlag(attributes, "is-ctrl", record.state, kStateCtrl);
    setFlag(attributes, "is-shift", record.state, kStateShift);
}

CErrorChain* run(CObject* renderer, const char* event)
{
    if (CErrorChain* error = renderer->runEvent(CString(event)))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* run(CObject* renderer, const char* event, CAttrMap& attributes)
{
    if (CErrorChain* error = renderer->runEvent(CString(event), attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Rule of focus loss: no "focus-lost" while the last pressed window of the instance is a
// helper window, nor when the focus goes to another window of the instance. A press there
// moves the key focus itself (or, in a helper window, leaves it), and a view focused there
// takes the system focus for its keys: a loss heard afterwards would take the key focus
// from the view the press just gave it to, or from the field a helper window types into.
bool focusLossSuppressed(CWindowRole* role, PlatformWindow gainer)
{
    CWindowSharedData* shared = role->windowSharedData();
    if (shared == nullptr)
        return false;
    if (auto* pressed = dynamic_cast<CWindowRole*>(shared->getClickWindow()))
        if (pressed->isHelperWindow())
            return true;
    if (gainer == kNoPlatformWindow)
        return false;
    for (int i = 0; i < shared->windows.count(); ++i) {
        auto* other = dynamic_cast<CWindowRole*>(shared->resolve(shared->windows[i]));
        if (other == nullptr)
            continue;
        if (other->windowHandle() == gainer)
            return true;
        // The main window's top-level is the host's: the focus going there is lost to us.
        if (other->topWindowHandle() == gainer)
            return other->isHelperWindow();
    }
    return false;
}

// Named keys by the system's key symbol (X11 keysyms): the keys that give no text, and
// Delete, whose text (0x7F) would hide it. Keypad keys count as their plain twins.
struct CNamedKey
{
    uint32_t keysym;
    int32_t keyCode;
};
constexpr CNamedKey kNamedKeys[] = {
    {0xFF63, 0x7F02}, {0xFF9E, 0x7F02},                     // Insert
    {0xFFFF, 0x7F03}, {0xFF9F, 0x7F03},                     // Delete
    {0xFF50, 0x7F07}, {0xFF95, 0x7F07},                     // Home
    {0xFF57, 0x7F08}, {0xFF9C, 0x7F08},                     // End
    {0xFF55, 0x7F09}, {0xFF9A, 0x7F09},                     // Page Up
    {0xFF56, 0x7F0A}, {0xFF9B, 0x7F0A},                     // Page Down
    {0xFF51, 0x7F0B}, {0xFF96, 0x7F0B},                     // Left
    {0xFF53, 0x7F0C}, {0xFF98, 0x7F0C},                     // Right
    {0xFF52, 0x7F0D}, {0xFF97, 0x7F0D},                     // Up
    {0xFF54, 0x7F0E}, {0xFF99, 0x7F0E},                     // Down
    {0xFFE9, 0x7F11}, {0xFFEA, 0x7F11},                     // Alt
    {0xFFE3, 0x7F12}, {0xFFE4, 0x7F12},                     // Ctrl
    {0xFFE1, 0x7F13}, {0xFFE2, 0x7F13},                     // Shift
};

} // namespace

int32_t CWindowProc::keyCodeOfKeysym(uint32_t keysym)
{
    for (const CNamedKey& key : kNamedKeys)
        if (key.keysym == keysym)
            return key.keyCode;
    return 0;
}

int32_t CWindowProc::keyCodeOfUnit(char16_t unit, bool ctrl)
{
    switch (unit) {
    case 8: return 0x7F04;
    case 9: return 0x7F05;
    case 13: return 0x7F06;
    case 27: return 0x7F01;
    default: break;
    }
    if (ctrl && unit >= 1 && unit <= 26)
        return unit + 64;
    return unit;
}

void CWindowProc::resetDoubleClick()
{
    g_lastPress = CLastPress();
}

CErrorChain* CWindowProc::translateRecord(PlatformWindow window, const WindowRecord& record, CObject* renderer)
{
    auto* role = dynamic_cast<CWindowRole*>(renderer);
    CAttrMap attributes;
    switch (record.event) {
    case WindowEvent::Activate:
        return run(renderer, "activate-window");
    case WindowEvent::Deactivate:
        return run(renderer, "deactivate-window");
    case WindowEvent::FocusLost:
        // The key focus moving between two views of one window hands the system focus to
        // the host and takes it back: a loss served once the window holds it again lost
        // nothing.
        if (record.other != kNoPlatformWindow && record.other == window)
            return nullptr;
        if (role != nullptr && focusLossSuppressed(role, record.other))
            return nullptr;
        return run(renderer, "focus-lost");
    case WindowEvent::Paint: {
        // The window's own set, its entries made at its first paint; a paint within a paint
        // gets one of its own.
        CAttrMap* kept = role != nullptr ? role->takePaintAttributes() : nullptr;
        CAttrMap& paint = kept != nullptr ? *kept : attributes;
        setInt(paint, "x", record.x);
        setInt(paint, "y", record.y);
        setInt(paint, "width", record.width);
        setInt(paint, "height", record.height);
        CErrorChain* error = run(renderer, "paint", paint);
        if (kept != nullptr)
            role->givePaintAttributes();
        return error;
    }
    case WindowEvent::Close:
        return run(renderer, "close-app");
    case WindowEvent::AppDeactivate: {
        CWindowSharedData* shared = role != nullptr ? role->windowSharedData() : nullptr;
        CObject* popup = shared != nullptr ? shared->getPopupWindow() : nullptr;
        return popup != nullptr ? run(popup, "close-window") : nullptr;
    }
    case WindowEvent::PointerMove:
        setPointer(attributes, record);
        return run(renderer, "mouse-move", attributes);
    case WindowEvent::ButtonDown:
    case WindowEvent::ButtonUp: {
        const bool down = record.event == WindowEvent::ButtonDown;
        const bool doubled = down && isDoubleClick(window, record);
        if (record.button == kButtonExtra1 || record.button == kButtonExtra2) {
            // The views number the extra buttons the other way round from the system.
            setInt(attributes, "x", record.x);
            setInt(attributes, "y", record.y);
            setInt(attributes, "button", 'X');
            setInt(attributes, "is-button-down", down ? 1 : 0);
            setInt(attributes, "is-double-click", doubled ? 1 : 0);
            setFlag(attributes, "is-ctrl", record.state, kStateCtrl);
            setFlag(attributes, "is-shift", record.state, kStateShift);
            setFlag(attributes, "is-xbutton1", record.state, kStateExtra2);
            setFlag(attributes, "is-xbutton2", record.state, kStateExtra1);
            setInt(attributes, "xbutton", record.button == kButtonExtra1 ? 2 : 1);
            return run(renderer, "mouse-xbutton", attributes);
        }
        const int32_t letter = record.button == kButtonLeft    ? 'L'
                             : record.button == kButtonRight   ? 'R'
                             : record.button == kButtonMiddle  ? 'M'
                                                               : 0;
        if (letter == 0)
            return nullptr;
        setPointer(attributes, record);
        setInt(attributes, "button", letter);
        setInt(attributes, "is-button-down", down ? 1 : 0);
        setInt(attributes, "is-double-click", doubled ? 1 : 0);
        // A helper window's press leaves the system focus with the field it serves.
        if (down && windowSystemPressTakesFocus() && (role == nullptr || !role->isHelperWindow()))
            (void)windowSetFocus(window);
        return run(renderer, "mouse-button", attributes);
    }
    case WindowEvent::Wheel:
        setPointer(attributes, record);
        setInt(attributes, "delta", record.wheel > 0 ? 1 : -1);
        return run(renderer, "mouse-wheel", attributes);
    case WindowEvent::PointerLeave:
        return run(renderer, "mouse-exit");
    }
    return nullptr;
}

CErrorChain* CWindowProc::translateKey(bool release, uint32_t keyCode, uint32_t modifiers, CObject* renderer)
{
    KeyText text;
    windowKeyText(keyCode, modifiers, release, text);
    if (text.count < 0)
        return nullptr;     // a dead key: its text comes with the next key
    int32_t codes[8] = {};
    bool special[8] = {};
    int32_t count = 0;
    const bool ctrl = (modifiers & kKeyCtrl) != 0;
    if (const int32_t named = keyCodeOfKeysym(text.keysym)) {
        special[count] = true;
        codes[count++] = named;
    } else {
        for (int32_t i = 0; i < text.count && i < 8; ++i) {
            codes[count] = keyCodeOfUnit(text.units[i], ctrl);
            // A named key's code is marked; the same value unmarked is a typed character.
            special[count] = codes[count] >= kFirstNamedKeyCode && codes[count] != text.units[i];
            ++count;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        CAttrMap attributes;
        setInt(attributes, "is-alt", (modifiers & kKeyAlt) != 0 ? 1 : 0);
        setInt(attributes, "is-ctrl", ctrl ? 1 : 0);
        setInt(attributes, "is-shift", (modifiers & kKeyShift) != 0 ? 1 : 0);
        setInt(attributes, "keycode", codes[i]);
        if (special[i])
            setInt(attributes, kSpecialKeyAttr, 1);
        if (CErrorChain* error = run(renderer, release ? "key-release" : "key-press", attributes))
            return error;
    }
    return nullptr;
}

void CWindowProc::uiWindowProc(PlatformWindow window, const WindowRecord& record)
{
    CFpuGuard guard;
    auto* renderer = static_cast<CObject*>(windowUserData(window));
    if (renderer == nullptr)
        return;
    if (CErrorChain* error = translateRecord(window, record, renderer))
        CErrorChain::logAndFree(error);
}

void CWindowProc::keyReceiver(uint64_t window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != CKeyboardHook::kKeyDownMessage && message != CKeyboardHook::kKeyUpMessage)
        return;
    CFpuGuard guard;
    auto* renderer = static_cast<CObject*>(windowUserData(window));
    if (renderer == nullptr)
        return;
    if (CErrorChain* error = translateKey(message == CKeyboardHook::kKeyUpMessage, static_cast<uint32_t>(wParam),
                                          static_cast<uint32_t>(lParam), renderer))
        CErrorChain::logAndFree(error);
}

} // namespace brv
