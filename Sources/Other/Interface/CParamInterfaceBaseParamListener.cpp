/*
 * Splits the stored writes of one parameter into two paths. A write on the listening editor's own
 * thread goes out through the base at once, while a host write or a write on another thread only
 * leaves an atomic mark. takeMarks later empties the marks for the base, which then reads the
 * current values, so a mark never carries a value itself.
 */
#include "Other/Interface/CParamInterfaceBaseParamListener.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Other/Interface/CParamInterfaceBase.h"
#include "Platform/Thread.h"

namespace brv {

CParamInterfaceBaseParamListener::CParamInterfaceBaseParamListener(CParamInterfaceBase* base, CAudioParam* param,
                                                                   int32_t id, uint32_t clientThread)
    : base(base), param(param), id(id), clientThread(clientThread)
{
    // Cleared by hand, since a default-constructed std::atomic has no defined value before C++20.
    // Relaxed order is enough because the listener is not yet attached.
    for (std::atomic<uint64_t>& word : touched)
        word.store(0, std::memory_order_relaxed);
}

void CParamInterfaceBaseParamListener::onNotify(const CBridgeNotice* notice)
{
    const auto* write = static_cast<const CAudioParamNotice*>(notice);
    if (write == nullptr || write->change == nullptr)
        return;
    const CAudioParamChange& change = *write->change;
    // The host's writes, on whatever thread, wait for the editor's next poll: a host that
    // writes a parameter many times between two frames costs the editor one update of each
    // group it touched, not one per write.
    const CAudioParam* written = write->param();
    const bool byHost =
        written != nullptr && written->collector != nullptr && written->collector->isHostWriteOnThisThread();
    if (byHost || currentThreadId() != clientThread) {
        // Group 70 sets bit 6 of word 1 (70 >> 6 = 1, 70 & 63 = 6). A group outside 0..255 that is
        // not the reset group leaves no mark.
        if (change.groupIndex == CAudioParamChange::kResetGroup)
            touchedLayout.store(true, std::memory_order_release);
        else if (change.groupIndex >= 0 && change.groupIndex < kMarkedGroups)
            touched[change.groupIndex >> 6].fetch_or(uint64_t{1} << (change.groupIndex & 63),
                                                     std::memory_order_release);
        return;
    }
    // A reset record changes the layout, so the parameter's info goes with it, read under the
    // parameter's lock.
    if (change.groupIndex == CAudioParamChange::kResetGroup) {
        CLockScope scope(param->lock);
        base->sendParamInfo(id, param->info, &change);
        return;
    }
    base->sendParamUpdate(id, change);
}

bool CParamInterfaceBaseParamListener::takeMarks(uint64_t (&groups)[kMarkWords])
{
    // The exchange reads and clears a word in one step, so a mark set meanwhile is either taken
    // now or left for the next call. The words are taken one after another, not as one snapshot.
    for (int32_t w = 0; w < kMarkWords; ++w)
        groups[w] = touched[w].exchange(0, std::memory_order_acquire);
    return touchedLayout.exchange(false, std::memory_order_acquire);
}

} // namespace brv
