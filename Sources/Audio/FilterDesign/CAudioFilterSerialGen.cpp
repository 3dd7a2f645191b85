/*
 * Runs a list of generators into one design, each with its own scaled copy of the input values.
 * initChilds gathers the items and rejects cycles through reaches; generate relies on that, as it
 * recurses into nested chains with no depth check of its own.
 */
#include "Audio/FilterDesign/CAudioFilterSerialGen.h"

#include "Audio/FilterDesign/CAudioFilterSerialGenItem.h"

namespace brv {

CObject* CAudioFilterSerialGen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterSerialGen(), handlers);
}

CErrorChain* CAudioFilterSerialGen::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);
    // Starts afresh, so a repeated call does not list the children twice.
    items.resize(0);
    for (CObject* child : children)
        if (auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(child))
            if (items.append(item) == nullptr)
                return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterSerialGen_initChilds_NoMemory Not enough "
                                                   "memory for the items of '%1'."),
                                 fullName);
    // A chain's own items come together only now, after every chain it contains; so a cycle
    // is always complete when the last chain on it collects its items, and found there.
    COrderedMap<const CAudioFilterSerialGen*, uint8_t> visited;
    // visited is shared by all items: a chain already walked without meeting this one need not be
    // walked again.
    for (const CAudioFilterSerialGenItem* item : items) {
        auto* chain = dynamic_cast<const CAudioFilterSerialGen*>(item->generator);
        if (chain != nullptr && chain->reaches(this, visited)) {
            items.destroy();
            return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterSerialGen_initChilds_Cycle Serial filter "
                                               "generator '%1' reaches itself through its items."),
                             fullName);
        }
    }
    return nullptr;
}

bool CAudioFilterSerialGen::reaches(const CAudioFilterSerialGen* target,
                                    COrderedMap<const CAudioFilterSerialGen*, uint8_t>& visited) const
{
    // Tested before visited, so an item that names its own chain is caught at once.
    if (this == target)
        return true;
    if (visited.find(this) != nullptr)
        return false;
    // Marked before descending, so a loop that bypasses target still ends the recursion.
    visited.findOrInsert(this, 1);
    for (const CAudioFilterSerialGenItem* item : items) {
        auto* chain = dynamic_cast<const CAudioFilterSerialGen*>(item->generator);
        if (chain != nullptr && chain->reaches(target, visited))
            return true;
    }
    return false;
}

void CAudioFilterSerialGen::generate(CAudioFilterDesign& design, double sampleRate, const double* values,
                                     int32_t valueCount, const CStringMap<int32_t>* valueNames, QWELTContext* context,
                                     void* extra) const
{
    // Without values the generators still run, but with a count of 0.
    if (valueCount < 0 || values == nullptr)
        valueCount = 0;
    // Room for every input a filter module passes, so that a redesign on the audio thread
    // takes nothing from the allocator here.
    CSmallArray<double, 16> scaled;
    if (!scaled.resize(valueCount))
        return;
    for (const CAudioFilterSerialGenItem* item : items) {
        if (item->generator == nullptr)
            continue;
        // Factors 1, 0.5 on values 1000, 2, 4 give 1000, 1, 4. Each item scales the passed values
        // anew, so factors do not build up along the chain; they multiply only through nesting,
        // where an inner chain receives values already scaled.
        for (int32_t k = 0; k < valueCount; ++k)
            scaled[k] = (k < item->adjust.count() ? item->adjust[k] : 1.0) * values[k];
        // Positions are unchanged by scaling, so valueNames still fits. The scaled array is local
        // and overwritten for the next item.
        item->generator->generate(design, sampleRate, scaled.data(), valueCount, valueNames, context, extra);
    }
}

} // namespace brv
