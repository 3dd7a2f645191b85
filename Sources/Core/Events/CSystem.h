#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"
#include "Platform/UIPump.h"

namespace brv {

/// Posted messages: the thin service through which the event bridge (CUIEventBridge) and
/// the file dialogs hand work to the thread that owns a message target of the pump. Keeps
/// no state. (Clipboard text is CClipboard's.)
///
/// Also the library start-up's system services: the module path and the fatal-error report
/// (the second section below), which keep process-wide state of their own.
class CSystem
{
public:
    /// Posts message to window's queue with the first parameter 0 and the second parameter
    /// widened with its sign, and returns at once; the target's owner serves it at its next
    /// pump run. Any thread. Fails with "Post message error %1." (%1 the pump's errno, in
    /// decimal: EBADF for a target that does not exist (any more), EAGAIN for a full queue).
    [[nodiscard]] static CErrorChain* sendEvent(PumpTarget window, uint32_t message, int32_t parameter);

    // -----------------------------------------------------------------------------------
    // Library start-up: where the library lives, and the fatal-error report.

    /// Fills g_modulePath with the library's file path (empty when the system names none)
    /// and g_moduleFolder with its folder; a path without "/" leaves the folder as it was.
    /// Library start-up, before anything reads them; reports nothing.
    static void getModulePath();
    /// path up to and including its last "/"; empty when path has no "/".
    static CString folderOf(const CString& path);

    /// Takes the chain *chain holds (chain or *chain may be null), writes it to the
    /// diagnostic log, frees it and clears *chain. The report's text is each line of the
    /// chain followed by "\r\n", or "<no details>" for no chain. The text goes to standard
    /// error (UTF-8, with a line end added when it has none) and then, outside library load,
    /// to the fatal-error window, which this call waits for until the user closes it; without
    /// a display it returns at once. Inside library load (setLibraryLoading) no window is
    /// shown: hosts and plug-in scanners load libraries with no user watching, so the text is
    /// kept (keptErrorReport) for the plug-in entry to show later. Any thread that may block
    /// on the user: the host's call that creates an instance or opens the editor.
    static void showErrorWindow(CErrorChain** chain);
    /// Marks the time the library is being attached (true) or no longer (false). The
    /// library entry only.
    static void setLibraryLoading(bool loading);
    /// The texts of the reports made inside library load, in order; empty when there were
    /// none. Kept for the life of the process.
    static const CString& keptErrorReport();
    /// Shows the kept report in the fatal-error window and waits until the user closes it;
    /// nothing without a kept report or a display. Called by the plug-in entry when it
    /// refuses an instance because start-up failed; the report stays kept.
    static void showKeptErrorReport();

private:
    CSystem() = delete;
};

/// The library's full file path ("/"-separated) as CSystem::getModulePath found it at
/// start-up; empty when the system names none. Fixed for the life of the process after
/// start-up; read by any thread.
extern CString g_modulePath;
/// g_modulePath up to and including its last "/"; empty when unknown.
extern CString g_moduleFolder;

} // namespace brv
