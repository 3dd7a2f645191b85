/*
 * Lets an object in the tree load and own a brush set. The handler map sends the "file" attribute
 * to the static onAttrFile(), which casts the object back to this type and passes the value on to
 * attrFile().
 */
#include "Other/Graphics/CBrushSetObject.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/ResourceFile.h"

namespace brv {

CBrushSetObject::~CBrushSetObject()
{
    delete brushSet;
}

CObject* CBrushSetObject::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CBrushSetObject(), handlers);
}

void CBrushSetObject::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("file"), &CBrushSetObject::onAttrFile);
}

CErrorChain* CBrushSetObject::onAttrFile(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CBrushSetObject*>(object)->attrFile(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CBrushSetObject::attrFile(CAttrValue& value)
{
    // The loader gets the address of brushSet, and the destructor deletes whatever that pointer
    // holds at the end.
    if (CErrorChain* chain = loadResourceFile(*this, value, &brushSet))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

} // namespace brv
