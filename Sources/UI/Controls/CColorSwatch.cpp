/*
 * Copies the colour children into an index-to-text map in initChilds, so that a later look-up
 * reads the map and no longer walks the children.
 */
#include "UI/Controls/CColorSwatch.h"

namespace brv {

CColorSwatch::~CColorSwatch() = default;

CObject* CColorSwatch::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CColorSwatch(), handlers);
}

CErrorChain* CColorSwatch::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    const CString isColor("is-color");
    const CString index("index");
    const CString color("color");
    for (int32_t i = 0; i < children.count(); ++i) {
        CObject* child = children[i];
        if (!child->getAttrBool(isColor))
            continue;
        CIntMap<CString>::Node* node = colors.findOrInsert(child->getAttrInt(index));
        if (node != nullptr)
            node->value = child->getAttrString(color);
    }
    return nullptr;
}

const CString& CColorSwatch::colorAt(int32_t index) const
{
    // The reference returned points into colors or at the shared empty string, so a caller should
    // not hold it across a change of colors.
    const CIntMap<CString>::Node* node = colors.find(index);
    return node != nullptr ? node->value : CString::emptyString;
}

} // namespace brv
