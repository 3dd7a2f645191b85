#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"
#include "Platform/WindowSystem.h"

namespace brv {

class CObject;

/// The window procedure of the "UIWindow" class: turns the records of an editor window
/// (Platform/WindowSystem.h) and the keys the keyboard hook forwards into named events
/// with 32-bit integer attributes, run at once on the window's renderer (the object in the
/// window's user data, which carries CWindowRole). Every entry takes the floating-point
/// guard. A failing event is logged and freed; the window goes on.
///
/// Double clicks are made here, the window system reporting plain presses: a press of the
/// button last pressed, in the same window, within kDoubleClickMs and kDoubleClickPixels of
/// that press is a double click; the press after a double click is a plain press again.
///
/// Threads: the user-interface thread; the double-click memory is process-wide, as the
/// system's is.
class CWindowProc
{
public:
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int32_t kDoubleClickPixels = 4;

    /// The procedure registered for "UIWindow".
    static void uiWindowProc(PlatformWindow window, const WindowRecord& record);
    /// The keyboard hook's receiver: CKeyboardHook::kKeyDownMessage or kKeyUpMessage, wParam
    /// the system's key code, lParam the kKey modifier bits.
    static void keyReceiver(uint64_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    /// The translation of one record for renderer (an object carrying CWindowRole).
    [[nodiscard]] static CErrorChain* translateRecord(PlatformWindow window, const WindowRecord& record,
                                                      CObject* renderer);
    /// The translation of one forwarded key: one "key-press" or "key-release" per UTF-16 unit
    /// the key gives (none for a dead key), the first failing event ending it.
    [[nodiscard]] static CErrorChain* translateKey(bool release, uint32_t keyCode, uint32_t modifiers,
                                                   CObject* renderer);
    /// The first code of a named key (Escape); the renderer's editing codes follow them.
    static constexpr int32_t kFirstNamedKeyCode = 0x7F01;
    /// The integer attribute (1) of "key-press" and "key-release" that marks a named key's or
    /// an editing command's code: the same code unmarked is a typed character.
    static constexpr const char* kSpecialKeyAttr = "is-special-key";

    /// The "keycode" of a key: a named key's code (0x7F01..0x7F13) by keysym, else per unit.
    static int32_t keyCodeOfUnit(char16_t unit, bool ctrl);
    static int32_t keyCodeOfKeysym(uint32_t keysym);

    /// Forgets the last press (tests; a window that goes away).
    static void resetDoubleClick();

private:
    CWindowProc() = delete;
};

} // namespace brv
