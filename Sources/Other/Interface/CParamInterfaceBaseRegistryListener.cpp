/*
 * Reports a registry's changes to one editor: on the editor's own thread by sending the bank list
 * at once, on any other by setting a flag that takeMark collects.
 */
#include "Other/Interface/CParamInterfaceBaseRegistryListener.h"

#include "Other/Interface/CParamInterfaceBase.h"
#include "Platform/Thread.h"

namespace brv {

CParamInterfaceBaseRegistryListener::CParamInterfaceBaseRegistryListener(CParamInterfaceBase* base, int32_t id,
                                                                         uint32_t clientThread)
    : base(base), id(id), clientThread(clientThread)
{
}

void CParamInterfaceBaseRegistryListener::onNotify(const CBridgeNotice*)
{
    if (currentThreadId() != clientThread) {
        changed.store(true, std::memory_order_release);
        return;
    }
    // Hands over the registry it already holds, because sendRegistryUpdate would take the base's
    // lock to look it up.
    base->sendRegistryList(id, registry, false);
}

} // namespace brv
