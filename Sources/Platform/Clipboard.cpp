/*
 * Routes clipboard reads and writes to the X11 backend while a display is set, else to the
 * in-memory one, under one lock.
 */
#include "Platform/Clipboard.h"

#include "Platform/CCriticalSection.h"
#include "Platform/ClipboardBackends.h"

namespace brv {
namespace {

// Guards the state of both backends. Taken by nothing else; no other lock is taken under it.
CCriticalSection& clipboardLock()
{
    static CCriticalSection lock;
    return lock;
}

} // namespace

bool clipboardReadText(ClipboardTextSink sink, void* context)
{
    // Held while the sink runs, so other threads' clipboard calls wait for it.
    CLockScope scope(clipboardLock());
    if (x11ClipboardActive())
        return x11ClipboardRead(sink, context);
    return headlessClipboardRead(sink, context);
}

bool clipboardWriteText(const char16_t* units, int32_t count)
{
    // Refused before the X11 backend casts count to size_t, where -1 would become a huge length.
    if (count < 0)
        return false;
    CLockScope scope(clipboardLock());
    if (x11ClipboardActive())
        return x11ClipboardWrite(units, count);
    return headlessClipboardWrite(units, count);
}

void setClipboardDisplay(void* display)
{
    CLockScope scope(clipboardLock());
    x11ClipboardSetDisplay(display);
}

bool clipboardHandleX11Event(void* event)
{
    CLockScope scope(clipboardLock());
    return x11ClipboardHandleEvent(event);
}

void headlessClipboardClear()
{
    CLockScope scope(clipboardLock());
    // Reaches the in-memory clipboard even while a display is set.
    headlessClipboardEmpty();
}

void headlessClipboardPutNonText()
{
    CLockScope scope(clipboardLock());
    headlessClipboardHoldNonText();
}

} // namespace brv
