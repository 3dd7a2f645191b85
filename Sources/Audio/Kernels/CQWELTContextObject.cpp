/*
 * Ties a kernel context's lifetime to its document object: init creates it once the base init
 * succeeds, and detaching or destruction, whichever comes first, frees it.
 */
#include "Audio/Kernels/CQWELTContextObject.h"

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CObject* CQWELTContextObject::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CQWELTContextObject(), handlers);
}

CQWELTContextObject::~CQWELTContextObject()
{
    delete context;
}

CErrorChain* CQWELTContextObject::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    // A repeated init keeps the context already held, so borrowed pointers stay valid.
    if (context == nullptr)
        context = new QWELTContext();
    if (context == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CQWELTContextObject_init_NoMemory Out of memory.");
    return nullptr;
}

void CQWELTContextObject::detachFromParent()
{
    CObject::detachFromParent();
    delete context;
    // Null turns the destructor's later delete into a no-op instead of a double free.
    context = nullptr;
}

} // namespace brv
