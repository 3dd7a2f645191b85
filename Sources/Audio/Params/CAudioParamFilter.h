#pragma once

#include <cstdint>

#include "Audio/Params/CAudioParamLockScope.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilterDef;
class CCriticalSection;
class CStringList;
struct CAudioParamChange;
struct CAudioParamChangeContext;

/// A run's record of one source or destination parameter: the parameter, its value
/// storage, the lock the run took for it, and a lock scope that stands for that lock (it
/// owns none) so that the writes of a destination defer their notifications into it until
/// the run lets the parameter go. Lives on the run's stack.
struct CAudioParamFilterEntry
{
    CAudioParam* param = nullptr;
    CAudioParamLockScope scope;            // outermost, entering nothing
    CAudioParamStorage* values = nullptr;  // param's values
    CCriticalSection* lock = nullptr;      // param's lock when the run took it, else null
};

/// Derives the values of destination parameters from the values of source parameters:
/// whenever a source is written, the filter computes the destinations over the written
/// range and writes them, so that the destinations always follow their sources. The base
/// class reads the sources and writes the destinations; a concrete filter says how many
/// parameters it needs (getMinSrcCount, getMinDstCount) and computes one element
/// (compute).
///
/// Life: made empty by its definition (CAudioParamFilterDef::createFilter) for a process
/// instance, filled by init, attached to its sources by attach, and deleted by the process
/// that owns it, which detaches it on the way. The parameters belong to the collector and
/// outlive the filter; the filter points at them and at its definition without owning them.
///
/// Threads: a run executes on the thread that wrote a source, inside that writer's lock
/// scope. Because the source has a filter, that scope took the collector's order lock
/// before the source's lock (see CAudioParam, lock order), so the run may then take the
/// locks of every other source and every destination, in list order, without any other
/// thread holding one of them while it waits for another: two writers of two sources of
/// one filter are serialised by the order lock. attach and the destructor take the order
/// lock first as well; init takes it while it looks for cycles.
///
/// A filter has at most kMaxParams sources and kMaxParams destinations. A destination that
/// leads back through any chain of filters to one of the filter's own sources, and
/// parameter links that loop, are refused by init: a cycle would otherwise make every write
/// of a source recurse without end.
class CAudioParamFilter : public CCheckedObject
{
public:
    /// The most sources, and the most destinations, a filter takes.
    static constexpr int32_t kMaxParams = 9;

    CAudioParamFilter() = default;
    /// When attached: removes the filter from each source's filter list (its first
    /// occurrence), holding the order lock and the sources' locks.
    ~CAudioParamFilter() override;

    // --- virtual operations, in slot order after the destructor

    /// Keeps owner and collector (not owned), checks the name counts and resolves every
    /// name through the collector (CAudioParamCollector::findParam, which creates what does
    /// not exist yet). The names are full parameter names. Fails with NotEnoughSrcParams,
    /// TooManySrcParams, NotEnoughDstParams or TooManyDstParams, with LinkLoop when a
    /// name's links come back to a name they passed, and with FilterCycle when a
    /// destination is, or leads through filters to, one of the sources.
    [[nodiscard]] virtual CErrorChain* init(CAudioParamFilterDef* owner, CAudioParamCollector* collector,
                                            const CStringList& srcNames, const CStringList& dstNames);
    /// The fewest sources, and the fewest destinations, the filter works with.
    virtual int32_t getMinSrcCount() const = 0;
    virtual int32_t getMinDstCount() const = 0;
    /// Computes the written range and writes every destination: change's group (the
    /// template row is read as group 0 and written as the template row), from its first
    /// element, over its count, or with truncate up to the longest group among the sources;
    /// one compute call per element; each destination written once with its own layout,
    /// through the lock scope of its entry and context.
    virtual void apply(CAudioParamFilterEntry* sources, CAudioParamFilterEntry* destinations,
                       const CAudioParamChange& change, const CAudioParamChangeContext& context);
    /// Fills outputs (room for one value per destination) with the values of element of
    /// group and returns how many destinations, from the first, it computed; the others keep
    /// their current values. sources: the run's entries, in source order. Nothing here (0).
    virtual int32_t compute(const CAudioParamFilterEntry* sources, int32_t group, int32_t element, double* outputs);

    // --- operations

    /// Appends the filter to every source's filter list, each append running the filter
    /// once for the source's template row and once for each of its groups (direct changes
    /// at time, seconds), so that the destinations start out derived from the sources.
    /// Holds the order lock and the locks of all sources, then all destinations.
    void attach(double time);
    /// Recomputes the destinations after a write of written (one of the sources): called by
    /// the parameter's write with the change just stored and the writer's context, inside
    /// the writer's lock scope. Takes the other parameters' locks in list order; writes
    /// nothing while any source or destination holds no values. Destination writes record
    /// no undo.
    void run(CAudioParam* written, const CAudioParamChange* change, const CAudioParamChangeContext* context);

    /// The current value (first component) of element of group of a storage: none (false)
    /// without a layout; else the group's element, else the template row's element, else the
    /// template row's first value (0 without one). Inline: a filter reads every source once
    /// per element of every write.
    static bool currentValue(const CAudioParamStorage* values, int32_t group, int32_t element, double* value)
    {
        if (values == nullptr || !values->isLayoutSet)
            return false;
        const int64_t size = values->layout.elementSize > 0 ? values->layout.elementSize : 1;
        if (group >= 0 && group < values->groupCount && element >= 0 && element < values->elementCounts[group])
            *value = values->groupValues[group][element * size];
        else if (element >= 0 && element * size < values->defaultValues.count())
            *value = values->defaultValues[static_cast<int32_t>(element * size)];
        else
            *value = values->defaultValues.count() > 0 ? values->defaultValues[0] : 0.0;
        return true;
    }

    // --- fields, in this order

    bool attached = false;                        // set by attach; the destructor detaches
    CAudioParamFilterDef* owner = nullptr;        // the definition; not owned
    CAudioParamCollector* collector = nullptr;    // the instance's; not owned
    CSmallArray<CAudioParam*, 4> sources;         // in "src" order; not owned
    CSmallArray<CAudioParam*, 4> destinations;    // in "dst" order; not owned

private:
    /// FilterCycle when one of destinations is a source, or leads through the filters of
    /// the parameters it feeds to one. Holds the order lock, under which filter lists do not
    /// change.
    [[nodiscard]] CErrorChain* checkCycles();

    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;
};

} // namespace brv
