/*
 * Turns a process node's attributes and parameter children into fields and lists that its
 * instances can read directly. initChilds first sorts the children in one pass, then joins
 * allocations to scopes and parameter definitions by name, when the whole node is known. The
 * static resolveName turns relative names into full ones. acquireGlobalParams makes the global
 * parameters an instance needs, and madeParamsExist checks for the same names, and for remap
 * targets, without making anything.
 */
#include "Audio/Graph/CAudioProcessDefBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamNameRemap.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Core/Base/CStringList.h"
#include "Platform/CCriticalSection.h"

namespace brv {

CAudioProcessDefBase::~CAudioProcessDefBase()
{
    for (ParamItem* item : paramItems)
        delete item;
    paramItems.destroy();
}

CErrorChain* CAudioProcessDefBase::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    multibandFreqParam = &getAttrString(CString("multiband-freq-param"));
    multibandCountParam = &getAttrString(CString("multiband-count-param"));
    stackParam = &getAttrString(CString("stack-param"));
    isStacked = getAttrBool(CString("is-stacked"));
    isSmoothUpdate = getAttrBool(CString("is-smooth-update"));
    stackIndexShift = getAttrInt(CString("stack-index-shift"));
    isMultiband = getAttrBool(CString("is-multiband"));
    isTerminalWhole = getAttrBool(CString("is-terminal-whole"));
    isChannelStack = getAttrBool(CString("is-channel-stack"));
    isPrototype = getAttrBool(CString("is-prototype"));
    isOutOfOrder = getAttrBool(CString("is-outoforder"));
    isGroup0 = getAttrBool(CString("is-group0"));
    isElement0 = getAttrBool(CString("is-element0"));
    bypassStateId = getAttrInt(CString("bypass-state-id"));
    useAllParamGroups = getAttrBool(CString("use-all-param-groups"));
    useAllParamElements = getAttrBool(CString("use-all-param-elements"));
    useTimeShift = getAttrBool(CString("use-time-shift"));
    isWeightedInput = getAttrBool(CString("is-weighted-input"));

    // Zero is accepted. createProcess adds this value to the element index, so refusing negatives
    // means the shift can never lower an index.
    if (stackIndexShift < 0)
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value "
                         "'%1' specified.",
                         CString::fromInt(stackIndexShift, 0, 10));
    return nullptr;
}

CErrorChain* CAudioProcessDefBase::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);

    const CString name("name");
    CStringMap<CAudioParamAllocDef*> allocsByName;
    // Scopes wait here until the loop ends, because a scope may stand before the allocation it
    // names. Attaching it at once would make the result depend on document order.
    CSmallArray<CAudioParamScopeDef*, 4> scopes;
    for (CObject* child : children) {
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            // The two maps are filled independently. If two allocations share an index but not a
            // name, the later one takes the index, while the earlier can still be found by its
            // name in the joins below.
            paramAllocs.findOrInsert(alloc->slotIndex)->value = alloc;
            allocsByName.findOrInsert(alloc->paramName)->value = alloc;
        } else if (auto* scope = dynamic_cast<CAudioParamScopeDef*>(child)) {
            scopes.append(scope);
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            remapDefs.append(remap);
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            filterDefs.append(filter);
        } else if (child->typeTag == CString("core:object")) {
            // One level of grouping only: a group inside a group is not looked into.
            CString prefix(".");
            prefix.append(child->getAttrString(name));
            prefix.append(".");
            for (CObject* grandchild : child->children) {
                // From a group only parameter definitions are taken; children of other kinds in it
                // are passed over.
                if (auto* def = dynamic_cast<CAudioParamDef*>(grandchild)) {
                    ParamItem* item = new ParamItem();
                    item->def = def;
                    item->path = prefix;
                    item->path.append(def->getAttrString(name));
                    paramItems.append(item);
                }
            }
        } else if (auto* def = dynamic_cast<CAudioParamDef*>(child)) {
            ParamItem* item = new ParamItem();
            item->def = def;
            item->path = CString(".");
            item->path.append(def->getAttrString(name));
            paramItems.append(item);
        }
    }

    // Pieces are compared as they stand: "index, freq" names "index" and " freq".
    CStringList smoothNames;
    getAttrString(CString("smooth-update-params")).split(smoothNames, ',', true);
    for (int i = 0; i < smoothNames.count(); ++i) {
        // The result follows the order of the attribute's text, not of the slots: with "freq" at
        // index 5 and "gain" at 3, "freq,gain" gives 5, 3. A name listed twice adds its index
        // twice.
        auto* found = allocsByName.find(smoothNames[i]);
        if (found != allocsByName.end())
            smoothUpdateIndices.append(found->value->slotIndex);
    }

    for (CAudioParamScopeDef* scope : scopes) {
        auto* found = allocsByName.find(*scope->paramName);
        if (found != allocsByName.end())
            found->value->scopeDef = scope;
    }

    for (ParamItem* item : paramItems) {
        // The match uses the bare "name", not item->path, so a definition inside a group serves an
        // allocation too. When several definitions share a name, the last in document order stays
        // in paramDef.
        auto* found = allocsByName.find(item->def->getAttrString(name));
        if (found != allocsByName.end())
            found->value->paramDef = item->def;
    }
    return nullptr;
}

CString CAudioProcessDefBase::resolveName(const CString& name, const CString& base)
{
    const int32_t length = name.length();
    // An absolute name ignores base altogether, and carets after the slash are plain text: "/^x"
    // gives "^x".
    if (length > 0 && name.unitAt(0) == '/')
        return name.mid(1, -1);

    CString result(base);
    int32_t position = 0;
    // Each caret cuts one segment before the rest is added. With base "a.b.c", "^^.x" shortens it
    // to "a.b", then to "a", and the rest ".x" makes "a.x". A name of carets alone returns the
    // shortened base.
    for (; position < length && name.unitAt(position) == '^'; ++position) {
        int32_t lastDot = -1;
        // The scan runs forward and remembers the latest hit, so lastDot ends on the final dot, or
        // on -1 when there is none.
        for (int32_t found = result.find('.', 0); found >= 0; found = result.find('.', found + 1))
            lastDot = found;
        result = lastDot >= 0 ? result.mid(0, lastDot) : CString();
    }
    if (position == length)
        return result;
    // The dot is added only when the rest lacks one, so "gain" and ".gain" resolve to the same
    // full name.
    if (name.unitAt(position) != '.')
        result.append(".");
    result.append(name.mid(position, -1));
    return result;
}

bool CAudioProcessDefBase::acquireGlobalParams(const CString& processName, CAudioParamCollector* collector,
                                               double time)
{
    for (ParamItem* item : paramItems) {
        if (!item->def->info.isGlobal)
            continue;
        CString fullParamName(processName);
        fullParamName.append(item->path);
        if (collector->findExisting(fullParamName) != nullptr)
            continue;
        CAudioParam* param = collector->acquireParam(fullParamName);
        // Stopping here does not take back the parameters made earlier in the loop; they stay in
        // the collector, and a later call finds them and passes over them.
        if (param == nullptr)
            return false;
        CAudioParamChangeContext context;
        context.direct = true;
        context.time = time;
        if (!param->setValuesByName(&item->def->info, nullptr, &context))
            return false;
    }
    return true;
}

bool CAudioProcessDefBase::madeParamsExist(const CString& processName, CAudioParamCollector* collector) const
{
    for (const ParamItem* item : paramItems) {
        if (!item->def->info.isGlobal)
            continue;
        // This name must be built exactly as in acquireGlobalParams; if the two differed, the
        // check would look for parameters that are never made.
        CString fullParamName(processName);
        fullParamName.append(item->path);
        if (collector->findExisting(fullParamName) == nullptr)
            return false;
    }
    for (const CAudioParamRemapDef* remapDef : remapDefs)
        for (const CAudioParamNameRemap* pair : remapDef->remaps) {
            // Only the target is looked up, since createProcess registers "from" merely as an
            // alias of it. For a process "main.osc", a "to" of "^.gain" is checked as "main.gain".
            const CString target = resolveName(pair->to, processName);
            if (!collector->hasParam(target) && collector->findExisting(target) == nullptr)
                return false;
        }
    return true;
}

} // namespace brv
