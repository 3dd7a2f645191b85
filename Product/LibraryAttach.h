#pragma once

namespace punchwright {

// The library's attach and detach, run when Punchwright.so is loaded and unloaded
// (Product/LibraryEntry.cpp, built into the library only: attach from its ELF constructor,
// detach before its static objects are destroyed, at dlclose or at process exit) on the
// thread that loads or unloads it, while no other thread of the plug-in exists.
//
// A shared object cannot refuse to load: a failed start-up is remembered instead, and the
// plug-in entry refuses to create instances (startupSucceeded), showing the kept report
// (CSystem::showKeptErrorReport) where a user may be watching.

/// Records the module handle, makes the start-up holder and runs AppInit. A failure goes
/// to CSystem::showErrorWindow inside library load: to the log and standard error, never to
/// a window, and its text is kept. When the holder cannot be made, start-up does not run
/// and counts as failed. Returns whether start-up succeeded. Once per load.
bool attachLibrary();

/// Deletes the start-up holder, which finalises the application object under a
/// floating-point guard, and clears the module handle. The library's static objects (the
/// shared tree, the window classes) are taken down after it.
void detachLibrary();

/// Whether the last attach ran start-up to success; false before attach and after detach.
/// Any thread.
bool startupSucceeded();

} // namespace punchwright
