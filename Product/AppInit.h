#pragma once

#include "Core/Base/CErrorChain.h"

namespace punchwright {

/// The class-name prefixes of the plug-in's hidden message targets: the maker, the product
/// and "vst" for the timers and file dialogs; without "vst " for the editor's classes.
inline constexpr char kVstClassPrefix[] = "Brelvin Punchwright vst ";
inline constexpr char kEditorClassPrefix[] = "Brelvin Punchwright ";

/// Process-wide start-up, run once by the library's attach, on the loading thread, before
/// any instance exists. In this order, each step only when the one before succeeded:
///  1. the processor must have SSE2 (the feature mask of Platform/CpuFeatures.h); without it
///     the result is "SSE2 instruction set is required, but is not available on this
///     computer." and nothing else has happened, not even the floating-point guard;
///  2. a CFpuGuard is taken for the rest of the call, so a host's control word is back as it
///     was on every return;
///  3. the module path (CSystem::getModulePath);
///  4. the processor level of the primitives (selectCodePath; its status is not looked at) and
///     whether the kernels run their AVX-512 builds (selectAvx512);
///  5. the user-interface scale (readUiScale into g_uiScale);
///  6. to 8. the window classes: the timer class under kVstClassPrefix, the editor's classes
///     under kEditorClassPrefix and the file-dialog class under kVstClassPrefix. A class
///     that exists already counts as registered; a failure returns that step's chain with
///     one location line of start-up added, the same for all three;
///  9. the application object: made (framework allocator), stored in g_application and
///     initialised with the product's type registry and embedded files; a failure finalises
///     it, clears g_application and returns its chain unchanged.
/// Null on success. Classes registered before a failure stay for the process-exit teardown.
[[nodiscard]] brv::CErrorChain* AppInit();

/// Steps 6 to 8 of AppInit, each given its prefix. AppInit uses CTimerClass::init,
/// CWindowClass::init and CFileDialog::init; a test installs steps that record the order
/// and prefixes or fail, since the registrations themselves cannot be made to fail.
struct CStartupClassSteps
{
    brv::CErrorChain* (*timerClass)(const brv::CString& prefix);
    brv::CErrorChain* (*windowClasses)(const brv::CString& prefix);
    brv::CErrorChain* (*fileDialogClass)(const brv::CString& prefix);
};

/// Installs steps (borrowed; null: the real ones again) and returns the ones it replaces.
/// For tests, while no start-up runs; put the returned steps back afterwards.
const CStartupClassSteps* setStartupClassSteps(const CStartupClassSteps* steps);

} // namespace punchwright
