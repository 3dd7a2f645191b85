// Start-up is the core runtime's routine; it lives with the product only because it
// registers the product's window classes and tables. Its location lines name the runtime's
// start-up source, where the values it fills in are kept, so that a report reads the same
// whichever step failed.
#define BRV_SOURCE_FILE "Sources/Core/App/Application.cpp"

#include "Product/AppInit.h"

#include <cstdint>

#include "Audio/Kernels/CodePath.h"
#include "Core/App/Application.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Base/CFpuGuard.h"
#include "Core/Events/CSystem.h"
#include "Core/Events/CTimer.h"
#include "Platform/CpuFeatures.h"
#include "Product/TypeRegistryTable.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CWindowClass.h"

namespace punchwright {

using brv::CErrorChain;
using brv::CString;

namespace {

const CStartupClassSteps kClassSteps = {&brv::CTimerClass::init, &brv::CWindowClass::init, &brv::CFileDialog::init};
const CStartupClassSteps* g_classSteps = &kClassSteps;

// One location for the three class steps, so that their reports end alike.
CErrorChain* classStepFailed(CErrorChain* error)
{
    return BRV_PASS(error, CString::emptyString);
}

} // namespace

CErrorChain* AppInit()
{
    // A mask that cannot be read counts as no SSE2: nothing may run that needs it.
    uint64_t features = 0;
    if (brv::readCpuFeatureMask(&features) != 1 || (features & brv::kCpuSse2) == 0)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_AppInit_NoSSE2 SSE2 instruction set is required, but is not available on this "
                         "computer.");

    brv::CFpuGuard guard;
    brv::CSystem::getModulePath();
    (void)brv::selectCodePath();
    (void)brv::selectAvx512();
    brv::readUiScale(&brv::g_uiScale);

    const CStartupClassSteps& steps = *g_classSteps;
    if (CErrorChain* error = steps.timerClass(CString(kVstClassPrefix)))
        return classStepFailed(error);
    if (CErrorChain* error = steps.windowClasses(CString(kEditorClassPrefix)))
        return classStepFailed(error);
    if (CErrorChain* error = steps.fileDialogClass(CString(kVstClassPrefix)))
        return classStepFailed(error);

    brv::CApplication* application = new brv::CApplication();
    brv::g_application = application;
    if (CErrorChain* error = application->init({kTypeRegistry, &brv::registerEmbeddedFileTable})) {
        brv::CApplication::finalize(application);
        brv::g_application = nullptr;
        return error;
    }
    return nullptr;
}

const CStartupClassSteps* setStartupClassSteps(const CStartupClassSteps* steps)
{
    const CStartupClassSteps* previous = g_classSteps;
    g_classSteps = steps != nullptr ? steps : &kClassSteps;
    return previous;
}

} // namespace punchwright
