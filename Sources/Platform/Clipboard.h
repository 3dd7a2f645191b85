#pragma once

#include <cstdint>

namespace brv {

// The desktop clipboard as text, for the editor's paste and copy. Text crosses this
// interface as UTF-16 units. Two backends:
// - X11: while a display is open (setClipboardDisplay), the CLIPBOARD selection in the
//   UTF8_STRING form. Text this process puts there is handed to other programs when they
//   ask, by clipboardHandleX11Event, which the X11 event loop calls for every event.
// - Headless: otherwise an in-memory clipboard of the process, which tests use and fill.
//
// Threads: the user-interface thread uses the clipboard; a lock still serialises the
// backends' state. Memory handed to a sink is borrowed for the call.

/// Receives the clipboard's text: units[0..count), no terminator counted.
using ClipboardTextSink = void (*)(void* context, const char16_t* units, int32_t count);

/// Calls sink once with the clipboard's text and returns true; returns false without
/// calling it when the clipboard holds no text or cannot be read (an X11 owner that does
/// not answer within kClipboardWaitMs, or that answers with no text or more than
/// kClipboardMaxBytes).
bool clipboardReadText(ClipboardTextSink sink, void* context);

/// Makes units[0..count) (count 0: an empty text) the clipboard's only content; false when
/// the clipboard did not take it (another program kept the X11 selection, or the text
/// needs more than kClipboardMaxBytes as UTF-8), the content then unchanged.
bool clipboardWriteText(const char16_t* units, int32_t count);

/// Text above this many UTF-8 bytes is neither put on nor taken from the X11 clipboard:
/// far beyond what a field of the editor takes, and within what one X11 request carries,
/// so no incremental transfer is needed and a foreign owner cannot make us read without
/// end.
constexpr int32_t kClipboardMaxBytes = 1 << 20;
/// How long a paste waits for the owner of the X11 selection to answer. Owners answer
/// from their event loops within milliseconds; one that hangs must not hang the editor.
constexpr uint32_t kClipboardWaitMs = 1000;

/// Uses the X11 display (a Display*, borrowed) for the clipboard from now on, with a
/// hidden window of its own on it; null returns to the in-memory clipboard. The window
/// system calls it when it opens its display and, with null, before it closes it. Text
/// this process owned on the old display is given up.
void setClipboardDisplay(void* display);

/// Serves an X11 event (an XEvent*) that concerns the clipboard: another program's request
/// for the text this process owns, or the loss of the selection. True when the event was
/// the clipboard's; false (nothing done) for any other event or without a display.
bool clipboardHandleX11Event(void* event);

// --- the headless backend's controls, for tests

/// Empties the in-memory clipboard: it holds nothing.
void headlessClipboardClear();
/// Puts content that is not text (as a bitmap would be) in the in-memory clipboard, as its
/// only content.
void headlessClipboardPutNonText();

} // namespace brv
