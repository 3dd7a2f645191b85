#include "Product/LibraryAttach.h"

#include <cstring>

#include "Core/App/Application.h"
#include "Core/Base/CLiveCount.h"
#include "Core/Events/CSystem.h"
#include "Platform/ModuleHandle.h"
#include "Platform/StandardError.h"
#include "Product/AppInit.h"

namespace punchwright {

namespace {

#if BRV_DEBUG_GUARDS
// One line of the live-object report, on standard error: the host's log is where a
// developer running a debug build looks, and the host-load test reads it there.
void reportLiveLine(const char* text, void* /*context*/)
{
    static const char kPrefix[] = "Punchwright: live at unload: ";
    brv::writeStandardError(kPrefix, sizeof kPrefix - 1);
    brv::writeStandardError(text, std::strlen(text));
    brv::writeStandardError("\n", 1);
}
#endif

} // namespace

using brv::CStartupHolder;
using brv::CSystem;

bool attachLibrary()
{
    brv::g_moduleHandle = brv::moduleHandle();
    CStartupHolder* holder = new CStartupHolder();
    if (holder == nullptr)
        return false;

    CSystem::setLibraryLoading(true);
    if (brv::CErrorChain* error = AppInit()) {
        CSystem::showErrorWindow(&error);
        holder->outcome = CStartupHolder::kFailed;
    } else {
        holder->outcome = CStartupHolder::kSucceeded;
    }
    CSystem::setLibraryLoading(false);
    brv::g_startupHolder = holder;
    return holder->outcome == CStartupHolder::kSucceeded;
}

void detachLibrary()
{
    if (brv::g_startupHolder != nullptr) {
        delete brv::g_startupHolder;
        brv::g_startupHolder = nullptr;
    }
    brv::g_moduleHandle = nullptr;
#if BRV_DEBUG_GUARDS
    // Everything the library made is gone by now; what is still counted leaked.
    (void)brv::CLiveCount::reportLiveObjects(&reportLiveLine, nullptr);
#endif
}

bool startupSucceeded()
{
    return brv::g_startupHolder != nullptr && brv::g_startupHolder->outcome == CStartupHolder::kSucceeded;
}

} // namespace punchwright
