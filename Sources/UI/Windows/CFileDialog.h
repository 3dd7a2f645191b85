#pragma once

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

/// The process-wide service through which views ask the user for files and folders. Each
/// request is run by a hidden message target of the file-dialog class, on the thread of the
/// view that asked.
///
/// What exists so far is the class: registered once by library start-up under the prefix
/// followed by "FileDialog" ("Brelvin Punchwright vst FileDialog") as a pump class
/// (Platform/UIPump.h), and unregistered at process exit when this library registered it. Its
/// procedure answers every message with the pump's default until the dialog requests are
/// built.
class CFileDialog
{
public:
    /// Registers the class; a class of that name that exists already counts as registered
    /// (and is left alone at exit). Fails with "Unable to register window class '%1' (error
    /// %2)." (%2 the pump's errno). Library start-up, before any editor is built.
    [[nodiscard]] static CErrorChain* init(const CString& prefix);
    /// Unregisters the class when init registered it, and forgets its name. Also run by the
    /// process-exit teardown.
    static void shutdown();
    /// The class name init gave; empty before.
    static const CString& className();

private:
    CFileDialog() = delete;
};

} // namespace brv
