// The item is part of the array's design: its location lines name the array's source.
#define BRV_SOURCE_FILE "Sources/Audio/FilterDesign/CAudioFilterGenArray.cpp"
#include "Audio/FilterDesign/CAudioFilterGenArrayItem.h"

#include "Audio/FilterDesign/CAudioFilterGen.h"
#include "Audio/FilterDesign/CAudioFilterGenArray.h"

namespace brv {

CObject* CAudioFilterGenArrayItem::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterGenArrayItem(), handlers);
}

CErrorChain* CAudioFilterGenArrayItem::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    // The parent test comes before the lookup, so a misplaced item is reported as such even when
    // its path is wrong as well.
    if (dynamic_cast<CAudioFilterGenArray*>(parent) == nullptr)
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray "
                                           "class parent expected."));
    // The lookup writes to a local and the member takes it only on success, so a failed lookup
    // cannot leave its result behind.
    CAudioFilterGen* found = nullptr;
    if (CErrorChain* chain = findObjectByAttr(&found, CString("fltgen"), true)) {
        generator = nullptr;
        return BRV_PASS(chain, fullName);
    }
    generator = found;
    // A negative index passes here; the array skips such an item when it places its children.
    index = getAttrInt(CString("index"));
    return nullptr;
}

} // namespace brv
