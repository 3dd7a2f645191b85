/*
 * Copies a colour name from the object's attributes into the colour-slot table of its parent view,
 * once, during init.
 */
#include "UI/Behaviour/CViewColorSlot.h"

#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CView.h"

namespace brv {

CObject* CViewColorSlot::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CViewColorSlot(), handlers);
}

CErrorChain* CViewColorSlot::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    // Set before the index is checked, so parentView stays set when init then fails for a negative
    // index.
    parentView = dynamic_cast<CView*>(parent);
    if (parentView == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");
    const int32_t index = getAttrInt(CString("slot-index"));
    // A slot below 0 names no slot of the table: refused, rather than stored nowhere unseen.
    if (index < 0)
        return BRV_ERROR(fullName, "@brvstr_CViewColorSlot_init_NegativeSlotIndex The slot index %1 is below 0.",
                         CString::fromInt(index, 0, 10));
    // A view without a table is accepted: the name is not stored and init still succeeds.
    if (parentView->colorSlots != nullptr)
        parentView->colorSlots->setSlotName(index, getAttrString(CString("color")));
    return nullptr;
}

} // namespace brv
