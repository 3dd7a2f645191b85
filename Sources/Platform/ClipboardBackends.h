#pragma once

#include "Platform/Clipboard.h"

// The backends behind Clipboard.h, called by its dispatch under the clipboard lock.

namespace brv {

bool headlessClipboardRead(ClipboardTextSink sink, void* context);
bool headlessClipboardWrite(const char16_t* units, int32_t count);
void headlessClipboardEmpty();
void headlessClipboardHoldNonText();

/// True while a display is set.
bool x11ClipboardActive();
void x11ClipboardSetDisplay(void* display);
bool x11ClipboardRead(ClipboardTextSink sink, void* context);
bool x11ClipboardWrite(const char16_t* units, int32_t count);
bool x11ClipboardHandleEvent(void* event);

} // namespace brv
