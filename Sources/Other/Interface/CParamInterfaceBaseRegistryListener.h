#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Bridges/CBridge.h"

namespace brv {

class CAudioParamRegistry;
class CParamInterfaceBase;

/// The audio side's listener of one parameter registry for one editor: one per
/// "listen-registry", owned by the base's registry listener map under its listener id and
/// filed (key 0) at its registry's bridge base while it has a registry.
///
/// The registry calls it from inside its own locks whenever its lists change. On the thread
/// of the editor that listens it sends "update-registry" (current bank) at once; on any
/// other thread (a host's program change or state restore) it only marks the change, and the
/// editor's pump asks for the list ("send-touched-params"). It never calls back into the
/// base's locks.
class CParamInterfaceBaseRegistryListener : public CBridge
{
public:
    /// base borrowed; registry the instance's, or null when the name matched none.
    CParamInterfaceBaseRegistryListener(CParamInterfaceBase* base, int32_t id, uint32_t clientThread);
    ~CParamInterfaceBaseRegistryListener() override = default;

    void onNotify(const CBridgeNotice* notice) override;

    /// Whether a change was marked since the last call; clears the mark. Any thread.
    bool takeMark() { return changed.exchange(false, std::memory_order_acquire); }

    CParamInterfaceBase* const base;          // not owned
    CAudioParamRegistry* registry = nullptr;  // not owned; set once, before it is attached
    const int32_t id;
    const uint32_t clientThread;

private:
    std::atomic<bool> changed{false};

    CParamInterfaceBaseRegistryListener(const CParamInterfaceBaseRegistryListener&) = delete;
    CParamInterfaceBaseRegistryListener& operator=(const CParamInterfaceBaseRegistryListener&) = delete;
};

} // namespace brv
