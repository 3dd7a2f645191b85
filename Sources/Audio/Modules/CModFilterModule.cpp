/*
 * Ties a filter module to its generator array and to the generator inputs named in its definition,
 * then reads those inputs' current values. initInputs fills inputMap and inputSlots together, so
 * the index stored under a name is the position of its slot. inputsReady and slotValue work on
 * those slots, so they depend on that binding having run.
 */
#include "Audio/Modules/CModFilterModule.h"

#include "Audio/FilterDesign/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/ModuleParamValues.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

namespace {

bool isOwnName(const CString& name, const char* const* ownNames, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        if (name == CString(ownNames[k]))
            return true;
    return false;
}

} // namespace

void CModFilterModule::initInputs(const char* const* ownNames, int32_t count)
{
    if (!inputsPending)
        return;
    // Cleared before any work, so a failed lookup or binding is not tried again by a later call.
    inputsPending = 0;
    genArray = nullptr;
    if (def != nullptr) {
        const CString attr("gen-array");
        CErrorChain::logAndFree(def->findObjectByAttr(&genArray, attr, false));
        if (genArray == nullptr)
            debugLogFormat("The 'gen-array' '%s' not found in '%s'.", def->getAttrString(attr).narrowed().text8(),
                           name != nullptr ? name->narrowed().text8() : "");
    }
    if (def == nullptr)
        return;
    for (auto* node : def->paramAllocs) {
        const CAudioParamAllocDef* alloc = node->value;
        if (alloc == nullptr || isOwnName(alloc->paramName, ownNames, count))
            continue;
        const int32_t key = node->key;
        // Keys outside 0 to kMaxParams - 1 are skipped without taking an input index, so the
        // indices stay contiguous.
        if (key < 0 || key >= kMaxParams)
            continue;
        const int32_t input = inputSlots.count();
        auto* entry = inputMap.findOrInsert(alloc->paramName);
        if (entry == nullptr || inputSlots.append(nullptr) == nullptr) {
            // Designing without one of its inputs would give another filter than the one
            // asked for: out of memory, the module goes without generator and passes through.
            genArray = nullptr;
            debugLogFormat("Out of memory binding the filter inputs of '%s'.",
                           name != nullptr ? name->narrowed().text8() : "");
            return;
        }
        // With one name at inputs 0 and 2, the map ends at 2, while both slots stay bound and
        // inputsReady checks both.
        entry->value = input;
        bindParam(key, &inputSlots[input], &inputChanged);
    }
}

bool CModFilterModule::inputsReady() const
{
    // With no inputs the loop finds nothing missing and the answer is true.
    for (const CAudioParamValue* slot : inputSlots)
        if (!moduleParamHasValues(slot))
            return false;
    return true;
}

double CModFilterModule::slotValue(const CAudioParamValue* slot, int32_t i, double fallback) const
{
    if (!moduleParamHasValues(slot))
        return fallback;
    // At elementIndex 4, i = 1 reads element 5; with useElement0 it reads element 0 whatever i is.
    return slot->storage.elementValue(slot->useGroup0 ? 0 : group, slot->useElement0 ? 0 : elementIndex + i);
}

} // namespace brv
