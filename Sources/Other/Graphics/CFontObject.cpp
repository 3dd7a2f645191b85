/*
 * Loads one font per style from the object's children and owns the results. initChilds() maps each
 * style child's name to a slot through styleSlot() and loads the named resource into it.
 */
#include "Other/Graphics/CFontObject.h"

#include <cstring>

#include "Other/Graphics/CFont.h"

namespace brv {

// The position in this table is the slot number, so reordering the names moves the fonts to other
// slots.
const char* const CFontObject::kStyleNames[kStyleCount] = {"bold", "bold-italic", "italic", "regular",
                                                           "superscript"};

CFontObject::~CFontObject()
{
    for (int i = fonts.count() - 1; i >= 0; --i)
        delete fonts[i];
}

CObject* CFontObject::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CFontObject(), handlers);
}

int CFontObject::styleSlot(const CString& name)
{
    for (int i = 0; i < kStyleCount; ++i)
        if (CString::compare(name, CString(kStyleNames[i])) == 0)
            return i;
    return -1;
}

CErrorChain* CFontObject::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);
    // The loop indexes and deletes by slot, so all the slots must exist first, with null in the
    // unused ones.
    resizePointerArray(fonts, kStyleCount);
    for (CObject* child : children) {
        if (!child->getAttrBool(CString("is-font-style")))
            continue;
        const CString& style = child->getAttrString(CString("name"));
        const int slot = styleSlot(style);
        if (slot < 0)
            return BRV_ERROR(fullName, "@brvstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.",
                             style);
        delete fonts[slot];
        // The font enters its slot before loading, so the destructor frees it even when the load
        // fails.
        fonts[slot] = new CFont();
        if (CErrorChain* chain = fonts[slot]->loadFromResource(child->getAttrString(CString("file"))))
            return BRV_PASS(chain, fullName);
    }
    return nullptr;
}

} // namespace brv
