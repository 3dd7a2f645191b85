#define BRV_SOURCE_FILE "Sources/Core/Objects/CObject.cpp"

#include "Core/Objects/CObject.h"

namespace brv {

CErrorChain* CObject::lookupFailure(CErrorChain* chain, int32_t line, const char* message, const CString& a1,
                                    const CString& a2, const CString& a3)
{
    // The lookups are templates in the header, instantiated in the callers' files; their
    // lines name the object model's source all the same.
    return CErrorChain::add(chain, CErrorChain::sourcePath(BRV_SOURCE_FILE), line, fullName, CString(message), a1,
                            a2, a3);
}

CErrorChain* CObject::setUpCreatedChild(CObject* child, CAttrMap* overrides, CAttrMap* initial)
{
    if (initial != nullptr) {
        CErrorChain* error = child->setAttributes(*initial, false);
        if (error != nullptr)
            return BRV_PASS(error, fullName);
    }

    // Init is the only reader of the overrides. The map is the caller's, often on its stack:
    // the child must not keep pointing at it once init is over.
    child->overrideAttrs = overrides;
    CErrorChain* error = child->init();
    child->overrideAttrs = nullptr;
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    error = child->initContent();
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    error = child->initChilds();
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
