// Parameter binding of CAudioProcessBase: the process's copies of the parameters it reads,
// the listeners that keep the shared ones in step, aliases and parameter filters.
#define BRV_SOURCE_FILE "Sources/Audio/Graph/CAudioProcessBase.cpp"

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CStringList.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

// Gives nullptr when the process has no env; registerParams takes that as a sign to keep private
// copies, and listenParam as a sign to bind nothing.
CAudioParamCollector* CAudioProcessBase::collector() const
{
    return env != nullptr ? env->collector : nullptr;
}

// Gives the process its own copy of one parameter and points *value at it. A shared parameter is
// keyed by its collector object and bound for change notices; any other is keyed by a slot of its
// own. *value is written only when a new entry is inserted, so a repeated shared parameter or a
// failed insertion leaves it as the caller set it.
void CAudioProcessBase::registerParams(const CAudioParamAllocDef* alloc, CAudioParamValue** value, int32_t* mask)
{
    BRV_SOFT_ASSERT_RETURN(alloc != nullptr && value != nullptr);
    bool useGroup0 = def != nullptr && def->isGroup0;
    bool useElement0 = def != nullptr && def->isElement0;
    // The scope overrides the definition's group and element flags one by one, and only where it
    // states a value.
    if (const CAudioParamScopeDef* scope = alloc->scopeDef) {
        if (scope->hasGroup0)
            useGroup0 = scope->isGroup0;
        if (scope->hasElement0)
            useElement0 = scope->isElement0;
    }
    CString fullName(name != nullptr ? *name : CString::emptyString);
    fullName.append(".");
    fullName.append(alloc->paramName);

    // Without a collector nothing can be shared: every copy is private.
    CAudioParamCollector* c = collector();
    const bool shared =
        c != nullptr && (c->hasParam(fullName) || (alloc->paramDef != nullptr && alloc->paramDef->info.isGlobal));
    if (shared) {
        CAudioParam* identity = c->findParam(fullName);
        // One copy per shared parameter: insertValue would overwrite the entry that an existing
        // node holds, so the test has to come first.
        if (paramValues.find(identity) != nullptr)
            return;
        CAudioParamValueEntry* entry = insertValue(identity, mask, useGroup0, useElement0);
        if (entry == nullptr)
            return;
        *value = &entry->value;
        // A binding of -1 stands in for a single index. With groupIndex 3 and no flag set the
        // binding is for group 3; with useAllParamGroups, or without a group index, it is -1.
        const int32_t group = !hasGroupIndex || useAllParamGroups || useGroup0 ? -1 : groupIndex;
        const int32_t element = useAllParamElements || useElement0 ? -1 : elementIndex;
        // At the parameter's cap of bindings the copy stays as it is: bound to nothing.
        if (CAudioParamModuleBinding* binding =
                c->allocModuleParam(identity, &changeQueue, &entry->value.storage, &changesPending, group, element)) {
            // Pushed at the front of the process's own list of bindings, chained through
            // ownerLink.
            binding->ownerLink = listeners;
            listeners = binding;
        }
        return;
    }
    // Only the slot's address is used here, as a unique key in paramValues, so two private
    // parameters of the same name still get separate entries.
    int32_t* slot = privateSlots.take();
    if (slot == nullptr)
        return;
    CAudioParamValueEntry* entry = insertValue(slot, mask, useGroup0, useElement0);
    if (entry == nullptr)
        return;
    *value = &entry->value;
    // No binding exists for a private copy, so its starting values come straight from the
    // definition, for this process's group and element.
    if (alloc->paramDef != nullptr)
        entry->value.storage.copyFrom(alloc->paramDef->info, groupIndex, elementIndex);
}

// Creates the entry for identity and hands it back with its mask and flags set. It replaces
// whatever the node held, so callers must know that the identity is new.
CAudioParamValueEntry* CAudioProcessBase::insertValue(const void* identity, int32_t* mask, bool useGroup0,
                                                      bool useElement0)
{
    auto* node = paramValues.findOrInsert(identity);
    BRV_SOFT_ASSERT_RETURN(node != nullptr, nullptr);
    auto* entry = new CAudioParamValueEntry;
    if (entry == nullptr) {
        // The node goes again because the step loops follow node->value without testing it for
        // null.
        paramValues.erase(node);
        BRV_SOFT_ASSERT_RETURN(entry != nullptr, nullptr);
    }
    node->value = entry;
    entry->changeMask = mask;
    entry->value.param = identity;
    entry->value.useGroup0 = useGroup0;
    entry->value.useElement0 = useElement0;
    return entry;
}

// A missing definition, index or allocation is no error here: the method returns and leaves *value
// untouched.
void CAudioProcessBase::registerRouterParams(int32_t index, CAudioParamValue** value, int32_t* mask)
{
    if (def == nullptr)
        return;
    auto* node = def->paramAllocs.find(index);
    if (node == nullptr || node->value == nullptr)
        return;
    registerParams(node->value, value, mask);
}

// Binds a record the caller owns instead of one in paramValues, so applyTimedChanges does not find
// it there and raises no mask for it. The flags are set before the collector is tested, since
// getStackValue reads them in either case.
void CAudioProcessBase::listenParam(const CString& fullName, CAudioParamValue& record, bool allElements,
                                    bool allGroups)
{
    const bool isGroup0 = def != nullptr && def->isGroup0;
    const bool isElement0 = def != nullptr && def->isElement0;
    record.useGroup0 = isGroup0;
    record.useElement0 = isElement0;
    CAudioParamCollector* c = collector();
    if (c == nullptr) {
        record.param = nullptr;
        return;
    }
    CAudioParam* param = c->findParam(fullName);
    record.param = param;
    if (param == nullptr)
        return;
    // Here the caller decides about all groups or elements; the process's useAllParamGroups and
    // hasGroupIndex are not consulted.
    const int32_t group = allGroups || isGroup0 ? -1 : groupIndex;
    const int32_t element = allElements || isElement0 ? -1 : elementIndex;
    if (CAudioParamModuleBinding* binding =
            c->allocModuleParam(param, &changeQueue, &record.storage, &changesPending, group, element)) {
        binding->ownerLink = listeners;
        listeners = binding;
    }
}

// Resolves the filter's source and destination names against this process's name, initialises the
// filter, attaches it at the current time and keeps it in paramFilters. Success gives nullptr, and
// a failed init passes its error chain on.
CErrorChain* CAudioProcessBase::addParamFilter(CAudioParamFilterDef* filterDef)
{
    BRV_SOFT_ASSERT_RETURN(filterDef != nullptr && collector() != nullptr, nullptr);
    const CString& base = name != nullptr ? *name : CString::emptyString;
    CAudioParamFilter* filter = filterDef->createFilter();
    const auto noMemory = [&] {
        delete filter;
        return BRV_ERROR(base, "@brvstr_CAudioProcessBase_addParamFilter_NoMemory Out of memory.");
    };
    // Room in the list is made before anything else, so the append at the end cannot run out of
    // memory once the filter is attached.
    if (filter == nullptr || !paramFilters.reserve(paramFilters.count() + 1))
        return noMemory();
    // A name cut short, or left out, when memory runs out would make or find another parameter.
    const CRefusalWatch watch;
    CStringList sources;
    for (int k = 0; k < filterDef->srcNames.count(); ++k)
        sources.append(CAudioProcessDefBase::resolveName(filterDef->srcNames[k], base));
    CStringList destinations;
    for (int k = 0; k < filterDef->dstNames.count(); ++k)
        destinations.append(CAudioProcessDefBase::resolveName(filterDef->dstNames[k], base));
    // Tested after both lists are built and before init, which would otherwise look up shortened
    // names.
    if (watch.refused())
        return noMemory();
    if (CErrorChain* chain = filter->init(filterDef, collector(), sources, destinations)) {
        delete filter;
        return BRV_PASS(chain, base);
    }
    filter->attach(time);
    paramFilters.append(filter);
    return nullptr;
}

void CAudioProcessBase::addAlias(const CString& from, const CString& to)
{
    CAudioParamCollector* c = collector();
    BRV_SOFT_ASSERT_RETURN(c != nullptr);
    // An alias registered before is found again: its target becomes the latest one and its use
    // count grows.
    auto* node = c->links.findOrInsert(from);
    if (node == nullptr)
        return;
    // Out of memory the alias is not registered: a link without users goes again.
    if (appendOwned(aliasNames, new CString(from)) == nullptr) {
        // A count of zero means the node was made by this call; a link with other users must stay.
        if (node->value.useCount == 0)
            c->links.erase(node);
        return;
    }
    // Set only once the name is stored, so each use counted here has its matching entry in
    // aliasNames.
    node->value.target = to;
    ++node->value.useCount;
}

} // namespace brv
