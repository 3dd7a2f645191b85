#pragma once

#include <cstdint>

namespace brv {

/// The process-wide key forwarding of the editor: while a view holds the key focus, every
/// key of the instance's windows goes to the window of that view, whichever of our windows
/// received it, as a key-down (kKeyDownMessage) or key-up (kKeyUpMessage) message handed to
/// the window procedures through the receiver they set. On X11 attaching also moves the X
/// input focus to the target when the focus is in the host's window of the editor or in
/// one of ours (never from another application), and detaching hands it back.
///
/// One instance per process, made with the library; at unload a target still attached is
/// detached. Threads: the user-interface thread; the lock is recursive, so a key handler
/// that moves the key focus may attach or detach while a key is being delivered.
class CKeyboardHook
{
public:
    /// The private messages of a forwarded key: wParam the key code, lParam the modifier
    /// bits of Platform/Input.h (kKeyShift, kKeyCtrl, kKeyAlt).
    static constexpr uint32_t kKeyDownMessage = 0x1401;
    static constexpr uint32_t kKeyUpMessage = 0x1402;

    /// Runs the target window's procedure for a forwarded key, as a direct call. Set by the
    /// window procedures; without one, forwarded keys are dropped.
    using Receiver = void (*)(uint64_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    /// Makes window (a PlatformWindow, not none) the target, replacing one attached before
    /// (the focus moves on between our windows). Attaching the target again re-installs it.
    static void attach(uint64_t window);
    /// Detaches when window is the target; any other window changes nothing.
    static void detach(uint64_t window);
    /// True while a target is attached.
    static bool isAttached();
    /// The target, or 0.
    static uint64_t target();
    /// The receiver of forwarded keys (null: none). The window system sets it once.
    static void setReceiver(Receiver receiver);

private:
    CKeyboardHook() = delete;
};

} // namespace brv
