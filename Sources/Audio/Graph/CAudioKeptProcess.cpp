/*
 * Takes a process subtree out of service and back by walking it parents first and marking the
 * parameter bindings of each process. All held bindings share one flag, paramsChanged, so a single
 * change held anywhere makes the whole subtree refresh on waking.
 */
#include "Audio/Graph/CAudioKeptProcess.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamModuleBinding.h"

namespace brv {

namespace {

/// Calls each(process) for process and every child in service below it, parents first.
template <typename Each>
void walk(CAudioProcessBase* process, Each& each)
{
    each(process);
    process->visitChildren([](CAudioProcessBase* child, void* user) { walk(child, *static_cast<Each*>(user)); },
                           &each);
}

} // namespace

CAudioKeptProcess::~CAudioKeptProcess()
{
    delete process;
}

void CAudioKeptProcess::park()
{
    if (process == nullptr || parked)
        return;
    parked = true;
    // Cleared before any binding points at it, so it tells only of changes since this parking.
    paramsChanged = false;
    auto hold = [this](CAudioProcessBase* p) {
        for (CAudioParamModuleBinding* binding = p->listeners; binding != nullptr; binding = binding->ownerLink)
            binding->heldFlag = &paramsChanged;
    };
    walk(process, hold);
}

void CAudioKeptProcess::wake(double time)
{
    if (process == nullptr || !parked)
        return;
    parked = false;
    restartAt(time);
    const bool refresh = paramsChanged;
    auto take = [refresh](CAudioProcessBase* p) {
        p->freshStart = refresh ? 2 : 1;
        // What was queued before the process was parked is older than the values it takes.
        if (refresh)
            p->changeQueue.clear();
        CAudioParamCollector* c = p->collector();
        for (CAudioParamModuleBinding* binding = p->listeners; binding != nullptr; binding = binding->ownerLink) {
            // The hold ends before the refresh, and ends even when nothing was held back.
            binding->heldFlag = nullptr;
            if (refresh && c != nullptr)
                c->refreshBinding(binding);
        }
    };
    walk(process, take);
    // Lowered last, once no binding visited by the walk points at it any more.
    paramsChanged = false;
}

void CAudioKeptProcess::restartAt(double time)
{
    if (process == nullptr)
        return;
    // Reset comes first, so the time written by the walk stands whatever the reset did to it.
    process->reset();
    auto take = [time](CAudioProcessBase* p) { p->time = time; };
    walk(process, take);
}

} // namespace brv
