#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"
#include "UI/Windows/CFileDialogRequest.h"

namespace brv {

class CObject;

/// The process-wide service through which views ask the user for a file to open, a name to
/// save under, or a folder. No GUI toolkit enters the host's process: the dialog is a
/// desktop program, zenity or else kdialog, found in the absolute folders of $PATH and
/// started by that full path with an argument vector (never a shell), attached to the
/// editor's top-level window where the installed version takes it. Text from outside (folders, names) only ever becomes the value of one
/// argument, never an option.
///
/// createDialog returns at once. Each request gets a number (1, 2, ...) and a hidden pump
/// target of the "FileDialog" class; the message kRunMessage posted to it starts the
/// program, and a pump timer of the target reads the answer from a non-blocking pipe and
/// reaps the program without waiting. When the user has chosen, the answer goes out as an
/// event sent from the requesting view, queued for its listeners (never during the call
/// that produced it); a cancelled dialog (any exit status but 0) sends nothing. The folder
/// of an answer is remembered in the product's store when the request names an item
/// (tag "adat") and proposed next time.
///
/// Bounds: an answer above kAnswerLimit bytes, or one holding a path that is not absolute,
/// is no choice; a remembered folder above kFolderLimit bytes is neither stored nor used.
///
/// Threads: createDialog and the pump run on the user-interface thread; a lock guards the
/// entries and the next number. At unload a running program is terminated and reaped.
class CFileDialog
{
public:
    /// The message that starts request lParam's program (wParam 0).
    static constexpr uint32_t kRunMessage = 0x1403;
    /// How often a running dialog's pipe is read, in ms.
    static constexpr uint32_t kPollMs = 50;
    /// Largest answer read from a program: thousands of long paths.
    static constexpr int32_t kAnswerLimit = 64 * 1024;
    /// Largest remembered folder, in UTF-8 bytes: the system's own path limit.
    static constexpr int32_t kFolderLimit = 4096;
    /// How long an unloading library waits for a program it asked to end.
    static constexpr uint32_t kTerminateGraceMs = 500;
    /// How long the zenity version probe may take.
    static constexpr uint32_t kVersionProbeMs = 2000;

    /// Registers the class prefix + "FileDialog"; a class of that name that exists already
    /// counts as registered (and is left alone at exit). Fails with "Unable to register
    /// window class '%1' (error %2)." (%2 the pump's errno). Library start-up.
    [[nodiscard]] static CErrorChain* init(const CString& prefix);
    /// Ends every request (a running program terminated and reaped, its target destroyed),
    /// then unregisters the class when init registered it. Also run at unload.
    static void shutdown();
    /// The class name init gave; empty before.
    static const CString& className();

    /// Starts request for view (its full name sends the answer; its window owns the
    /// dialog). Fails at once, nothing started, with "Unable to show a file dialog: neither
    /// zenity nor kdialog is installed. Install the zenity package (or kdialog) and try
    /// again." when neither is on $PATH, with "Unable to create new
    /// window (error %1)." or a post error, or with the error of reading the remembered
    /// folder. The caller's request is not changed.
    [[nodiscard]] static CErrorChain* createDialog(CObject* view, const CFileDialogRequest& request);

    /// The pump procedure of the class: kRunMessage starts a request's program, the timer
    /// message reads its answer; errors are logged. Result 0.
    static intptr_t windowProc(uint64_t target, uint32_t message, uintptr_t wParam, intptr_t lParam);

    /// Builds and sends the answer of request number from result (one full path, or a folder
    /// and the names in it; empty: no choice), then ends the request.
    static void sendResult(int32_t number, const CStringList& result);

    /// Requests in progress (for checks and tests).
    static int32_t pendingCount();
    /// The number the next request gets.
    static int32_t nextNumber();

private:
    CFileDialog() = delete;
};

} // namespace brv
