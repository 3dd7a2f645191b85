#include "Audio/Params/CAudioParamFilter.h"

#include <new>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CStringList.h"
#include "Platform/CCriticalSection.h"

namespace brv {

namespace {

CString number(int32_t value)
{
    return CString::fromInt(value, 0, 10);
}

CErrorChain* noMemory()
{
    return BRV_ERROR(CString::emptyString, "@brvstr_CAudioParamFilter_init_NoMemory Out of memory.");
}

// Whether the links from name come back to a name they passed. A name linked to itself
// ends its chain (it stands for itself); only a loop through other names has no end.
bool linksLoop(const CAudioParamCollector& collector, const CString& name)
{
    // A chain without a loop passes each link at most once.
    const int32_t most = collector.links.size();
    const CString* current = &name;
    for (int32_t step = 0; step <= most; ++step) {
        auto* node = collector.links.find(*current);
        if (node == nullptr || node->value.target == *current)
            return false;
        current = &node->value.target;
    }
    return true;
}

// Leaves the locks the run took and ends the entries' scopes, last to first; each scope
// delivers the notifications that its parameter's writes deferred.
void releaseEntries(CAudioParamFilterEntry* entries, int32_t count)
{
    for (int32_t k = count - 1; k >= 0; --k) {
        CAudioParamFilterEntry& entry = entries[k];
        if (entry.lock != nullptr)
            entry.lock->leave();
        entry.lock = nullptr;
        // The entry's scope enters no lock: ending it only delivers what was deferred, and a
        // source's scope, or a destination's whose write deferred nothing, has nothing.
        if (entry.scope.deferred.count() > 0)
            entry.param->unlock(&entry.scope);
    }
}

// Takes the lock of each parameter of params (but not that of written, which the writer
// holds) into entries, in order; stops at the first parameter that holds no values. Returns
// the number of entries filled, which is params' count when all hold values.
int32_t takeEntries(CSmallArray<CAudioParam*, 4>& params, CAudioParam* written, CAudioParamFilterEntry* entries,
                    bool* complete)
{
    int32_t filled = 0;
    *complete = true;
    for (int32_t k = 0; k < params.count(); ++k) {
        CAudioParamFilterEntry& entry = entries[k];
        entry.param = params[k];
        if (entry.param != written) {
            entry.param->lock.enter();
            entry.lock = &entry.param->lock;
        }
        entry.values = &entry.param->values;
        ++filled;
        if (!entry.values->isLayoutSet) {
            *complete = false;
            break;
        }
    }
    return filled;
}

// Room for a run's entries of one list, of which only those the filter uses are made: a
// filter of few parameters does not make and end the scopes of nine.
class CEntryRoom
{
public:
    explicit CEntryRoom(int32_t count)
    {
        // Default-initialised: every field has its initialiser, and the scope's inline room
        // for deferred reports needs none.
        for (int32_t k = 0; k < count; ++k)
            new (entries() + k) CAudioParamFilterEntry;
        made = count;
    }
    ~CEntryRoom()
    {
        while (made > 0)
            entries()[--made].~CAudioParamFilterEntry();
    }
    CAudioParamFilterEntry* entries() { return reinterpret_cast<CAudioParamFilterEntry*>(room); }

private:
    alignas(CAudioParamFilterEntry) unsigned char room[sizeof(CAudioParamFilterEntry) * CAudioParamFilter::kMaxParams];
    int32_t made = 0;

    CEntryRoom(const CEntryRoom&) = delete;
    CEntryRoom& operator=(const CEntryRoom&) = delete;
};

} // namespace

CAudioParamFilter::~CAudioParamFilter()
{
    if (attached && collector != nullptr) {
        CLockScope order(collector->orderLock);
        for (CAudioParam* source : sources)
            source->lock.enter();
        for (CAudioParam* source : sources) {
            for (int32_t k = 0; k < source->filters.count(); ++k) {
                if (source->filters[k] == this) {
                    source->filters.removeAt(k);
                    break;
                }
            }
        }
        for (int32_t k = sources.count() - 1; k >= 0; --k)
            sources[k]->lock.leave();
        attached = false;
    }
    sources.destroy();
    destinations.destroy();
}

CErrorChain* CAudioParamFilter::init(CAudioParamFilterDef* ownerDef, CAudioParamCollector* paramCollector,
                                     const CStringList& srcNames, const CStringList& dstNames)
{
    owner = ownerDef;
    collector = paramCollector;
    if (collector == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamFilter_init_NoCollector No parameter collector given to the param filter.");

    const int32_t srcCount = srcNames.count();
    if (srcCount < getMinSrcCount())
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 defined "
                         "in the param filter (required %2).",
                         number(srcCount), number(getMinSrcCount()));
    if (srcCount > kMaxParams)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in "
                         "the param filter.",
                         number(srcCount));
    const int32_t dstCount = dstNames.count();
    if (dstCount < getMinDstCount())
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 "
                         "defined in the param filter (required %2).",
                         number(dstCount), number(getMinDstCount()));
    if (dstCount > kMaxParams)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 defined "
                         "in the param filter.",
                         number(dstCount));

    // Links come from the document: a loop has no parameter at its end, so a filter on one
    // of its names would follow some arbitrary name of the loop.
    for (int32_t k = 0; k < srcCount + dstCount; ++k) {
        const CString& name = k < srcCount ? srcNames[k] : dstNames[k - srcCount];
        if (linksLoop(*collector, name))
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamFilter_init_LinkLoop The links of parameter '%1' of the param filter "
                             "form a loop.",
                             name);
    }

    // A filter's computation reads each source at its place in the list: both lists are made
    // whole, every name with its parameter, or the filter is refused.
    const auto resolve = [this](CSmallArray<CAudioParam*, 4>& list, const CStringList& names) {
        list.resize(0);
        if (!list.reserve(names.count()))
            return false;
        for (int32_t k = 0; k < names.count(); ++k) {
            // Null only when memory ran out making a missing parameter.
            CAudioParam* param = collector->findParam(names[k]);
            if (param == nullptr)
                return false;
            list.append(param);
        }
        return true;
    };
    if (!resolve(sources, srcNames) || !resolve(destinations, dstNames))
        return noMemory();
    return checkCycles();
}

CErrorChain* CAudioParamFilter::checkCycles()
{
    // Filter lists change only under the order lock (attach, detach): held here, the
    // parameters reachable from the destinations stay what this walk finds.
    CLockScope order(collector->orderLock);
    CSmallArray<CAudioParam*, 16> reached;   // every parameter fed by the destinations
    for (CAudioParam* destination : destinations) {
        bool known = false;
        for (CAudioParam* seen : reached)
            known = known || seen == destination;
        if (!known)
            reached.append(destination);
    }
    // Breadth first: each reached parameter's filters feed their destinations. Each
    // parameter enters once, so the walk ends even where existing filters loop.
    for (int32_t k = 0; k < reached.count(); ++k) {
        CAudioParam* param = reached[k];
        for (CAudioParam* source : sources) {
            if (source == param)
                return BRV_ERROR(CString::emptyString,
                                 "@brvstr_CAudioParamFilter_init_FilterCycle Source parameter '%1' of the param filter "
                                 "is fed by its own destinations.",
                                 *source->name);
        }
        CLockScope hold(param->lock);
        for (CAudioParamFilter* filter : param->filters) {
            for (CAudioParam* next : filter->destinations) {
                bool known = false;
                for (CAudioParam* seen : reached)
                    known = known || seen == next;
                if (!known)
                    reached.append(next);
            }
        }
    }
    return nullptr;
}

void CAudioParamFilter::attach(double time)
{
    CLockScope order(collector->orderLock);
    for (CAudioParam* source : sources)
        source->lock.enter();
    for (CAudioParam* destination : destinations)
        destination->lock.enter();
    for (CAudioParam* source : sources)
        source->addFilter(this, time);
    attached = true;
    for (int32_t k = destinations.count() - 1; k >= 0; --k)
        destinations[k]->lock.leave();
    for (int32_t k = sources.count() - 1; k >= 0; --k)
        sources[k]->lock.leave();
}

void CAudioParamFilter::run(CAudioParam* written, const CAudioParamChange* change,
                            const CAudioParamChangeContext* context)
{
    CEntryRoom sourceRoom(sources.count());
    CEntryRoom destinationRoom(destinations.count());
    CAudioParamFilterEntry* sourceEntries = sourceRoom.entries();
    CAudioParamFilterEntry* destinationEntries = destinationRoom.entries();
    bool complete = false;
    const int32_t sourcesTaken = takeEntries(sources, written, sourceEntries, &complete);
    int32_t destinationsTaken = 0;
    if (complete)
        destinationsTaken = takeEntries(destinations, written, destinationEntries, &complete);
    if (complete) {
        // The derived writes follow from the source's write and are never undone on their
        // own: undoing the source recomputes them.
        CAudioParamChangeContext derived;
        if (context != nullptr)
            derived = *context;
        derived.undo = nullptr;
        derived.reserved = nullptr;
        apply(sourceEntries, destinationEntries, *change, derived);
    }
    releaseEntries(destinationEntries, destinationsTaken);
    releaseEntries(sourceEntries, sourcesTaken);
}

void CAudioParamFilter::apply(CAudioParamFilterEntry* sourceEntries, CAudioParamFilterEntry* destinationEntries,
                              const CAudioParamChange& change, const CAudioParamChangeContext& context)
{
    const int32_t group = change.groupIndex == CAudioParamChange::kResetGroup ? 0 : change.groupIndex;
    const int32_t first = change.elementStart;
    int32_t count = change.elementCount > 0 ? change.elementCount : 0;
    if (change.truncate) {
        int32_t longest = 0;
        for (int32_t k = 0; k < sources.count(); ++k) {
            const CAudioParamStorage* values = sourceEntries[k].values;
            if (values->isLayoutSet && group >= 0 && group < values->groupCount &&
                values->elementCounts[group] > longest)
                longest = values->elementCounts[group];
        }
        if (longest > first + count)
            count = longest - first;
    }

    // One row of count values per destination.
    const int32_t destinationCount = destinations.count();
    CSmallArray<double, 32> table;
    table.resize(count * destinationCount);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t element = first + i;
        double outputs[kMaxParams];
        int32_t computed = compute(sourceEntries, group, element, outputs);
        if (computed < 0)
            computed = 0;
        if (computed > destinationCount)
            computed = destinationCount;
        for (int32_t d = 0; d < destinationCount; ++d) {
            double value = 0.0;
            if (d < computed)
                value = outputs[d];
            else if (!currentValue(destinationEntries[d].values, group, element, &value))
                value = 0.0;
            table[d * count + i] = value;
        }
    }

    for (int32_t d = 0; d < destinationCount; ++d) {
        CAudioParamFilterEntry& entry = destinationEntries[d];
        // One value per element: a destination of several components per element would
        // read past the row.
        if (entry.values->layout.elementSize != 1)
            continue;
        CAudioParamChange derived = change;
        derived.elementCount = count;
        derived.layout = entry.values->layout;
        derived.values = count > 0 ? table.data() + d * count : nullptr;
        entry.param->setValues(&derived, &entry.scope, &context);
    }
}

int32_t CAudioParamFilter::compute(const CAudioParamFilterEntry*, int32_t, int32_t, double*)
{
    return 0;
}

} // namespace brv
