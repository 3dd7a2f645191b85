/*
 * Gathers the name pairs of a parameter remapping into one list, first from the object's own
 * attributes, then from its "content" children. The base initChilds runs first because the pairs
 * are read from children that must already exist. The object owns the pairs and frees them when it
 * is destroyed.
 */
#include "Audio/Params/CAudioParamRemapDef.h"

#include "Core/Base/CStringList.h"

namespace brv {

CObject* CAudioParamRemapDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamRemapDef(), handlers);
}

CAudioParamRemapDef::~CAudioParamRemapDef()
{
    for (CAudioParamNameRemap* remap : remaps)
        delete remap;
    remaps.destroy();
}

CErrorChain* CAudioParamRemapDef::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);

    const CString& orig = getAttrString(CString("orig"));
    const CString& renamed = getAttrString(CString("new"));
    // One name without the other is skipped silently; that is an error only if the children give
    // no pair either.
    if (!orig.isEmpty() && !renamed.isEmpty()) {
        CAudioParamNameRemap* remap = new CAudioParamNameRemap();
        remap->from = orig;
        remap->to = renamed;
        remaps.append(remap);
    }

    for (CObject* child : children) {
        if (child->typeTag != CString("content"))
            continue;
        const CString& value = child->getAttrString(CString("value"));
        if (value.isEmpty())
            continue;
        CStringList items;
        value.split(items, ' ', true);
        for (int i = 0; i < items.count(); ++i) {
            CStringList parts;
            items[i].split(parts, '=', true);
            // Empty pieces are dropped, so "a=" gives one part and "a=b=c" three, and both fail.
            // The message quotes the child's whole value, not just the bad item.
            if (parts.count() != 2)
                return BRV_ERROR(fullName,
                                 "@brvstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' defined.",
                                 value);
            CAudioParamNameRemap* remap = new CAudioParamNameRemap();
            remap->from = parts[0];
            remap->to = parts[1];
            remaps.append(remap);
        }
    }

    if (remaps.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    return nullptr;
}

} // namespace brv
