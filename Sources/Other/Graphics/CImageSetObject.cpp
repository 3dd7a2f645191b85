/*
 * Ties an image set to an object of the shared document and finds images in it by object path and
 * range name. The handler map routes the attribute "file" through onAttrFile to attrFile, which
 * has the set loaded into imageSet; until that has worked, findImageSetRange returns null for the
 * object.
 */
#include "Other/Graphics/CImageSetObject.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/ResourceFile.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CSharedRoot.h"

namespace brv {

CImageSetObject::~CImageSetObject()
{
    delete imageSet;
}

CObject* CImageSetObject::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CImageSetObject(), handlers);
}

void CImageSetObject::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("file"), &CImageSetObject::onAttrFile);
}

CErrorChain* CImageSetObject::onAttrFile(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CImageSetObject*>(object)->attrFile(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CImageSetObject::attrFile(CAttrValue& value)
{
    if (CErrorChain* chain = loadResourceFile(*this, value, &imageSet))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

CImage* findImageSetRange(const CString& path, const CString& rangeName, bool fallback)
{
    CObject* shared = sharedRootObject();
    auto* object = shared != nullptr ? dynamic_cast<CImageSetObject*>(shared->findObject(path)) : nullptr;
    if (object == nullptr || object->imageSet == nullptr)
        return nullptr;
    const CImageSet& set = *object->imageSet;
    int64_t number = 0;
    auto* range = set.ranges.find(rangeName);
    // Only the start of the range matters here. The signed cast turns a value such as 0xFFFFFFFF
    // into -1, which imageAt answers with null, so fallback decides.
    if (range != set.ranges.end())
        number = static_cast<int32_t>(range->value.first);
    else if (!rangeName.isEmpty())
        debugLogFormat("Range not found <%s>", rangeName.narrowed().text8());
    if (CImage* image = set.imageAt(number))
        return image;
    // Slot 0 may itself be empty, so callers must expect null even with fallback.
    if (fallback && set.images.count() > 0)
        return set.images[0];
    return nullptr;
}

} // namespace brv
