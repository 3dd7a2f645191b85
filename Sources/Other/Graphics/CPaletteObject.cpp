/*
 * Ties the attribute "file" to the loading of a palette: buildHandlerMap registers onAttrFile
 * under that name, and this forwards to the virtual attrFile, which has loadResourceFile fill the
 * owned pointer.
 */
#include "Other/Graphics/CPaletteObject.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/ResourceFile.h"

namespace brv {

CPaletteObject::~CPaletteObject()
{
    delete palette;
}

CObject* CPaletteObject::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CPaletteObject(), handlers);
}

void CPaletteObject::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("file"), &CPaletteObject::onAttrFile);
}

CErrorChain* CPaletteObject::onAttrFile(CObject* object, CAttrValue& value)
{
    // The cast is unchecked, so the handler may only be registered for this type and types derived
    // from it.
    if (CErrorChain* error = static_cast<CPaletteObject*>(object)->attrFile(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CPaletteObject::attrFile(CAttrValue& value)
{
    if (CErrorChain* chain = loadResourceFile(*this, value, &palette))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

} // namespace brv
