/*
 * Turns the item children into a table that getGenerator reads by index. An item must have its
 * index before it is placed, since that index names the slot its pointer goes into.
 */
#include "Audio/FilterDesign/CAudioFilterGenArray.h"

#include "Audio/FilterDesign/CAudioFilterGenArrayItem.h"

namespace brv {

CObject* CAudioFilterGenArray::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterGenArray(), handlers);
}

CErrorChain* CAudioFilterGenArray::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);
    items.resize(0);
    for (CObject* child : children) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(child);
        if (item == nullptr || item->index < 0)
            continue;
        // A lone item with index 3 makes four entries, 0 to 2 being null gaps that getGenerator
        // tests for. A lower index that follows finds its slot already there.
        if (item->index >= items.count() && !items.resize(item->index + 1))
            return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterGenArray_initChilds_NoMemory Not enough memory "
                                               "for the generator index %1."),
                             CString::fromInt(item->index, 0, 10));
        items[item->index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGenerator(int32_t index) const
{
    if (index < 0 || index >= items.count() || items[index] == nullptr)
        return nullptr;
    return items[index]->generator;
}

} // namespace brv
