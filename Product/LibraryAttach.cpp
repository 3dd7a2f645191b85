/*
 * Ties start-up to the library's load and unload: attach runs AppInit and keeps the outcome in a
 * global holder, which startupSucceeded reads and detach deletes.
 */
#include "Product/LibraryAttach.h"

#include "Core/App/Application.h"
#include "Core/Events/CSystem.h"
#include "Platform/ModuleHandle.h"
#include "Product/AppInit.h"

namespace punchwright {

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
        // Must come before the loading flag is cleared, because a report made during library load
        // goes to the log instead of a window.
        CSystem::showErrorWindow(&error);
        holder->outcome = CStartupHolder::kFailed;
    } else {
        holder->outcome = CStartupHolder::kSucceeded;
    }
    CSystem::setLibraryLoading(false);
    // Published only once its outcome is set, and after a failure too, so startupSucceeded never
    // reads an undecided holder.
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
}

bool startupSucceeded()
{
    return brv::g_startupHolder != nullptr && brv::g_startupHolder->outcome == CStartupHolder::kSucceeded;
}

} // namespace punchwright
