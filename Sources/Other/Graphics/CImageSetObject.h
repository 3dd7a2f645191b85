#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class CAttrValue;
class CImageSet;

/// Type "imageset": the shared document's holder of one image set, loaded from the resource that
/// its attribute "file" names (the embedded table first). Owns the set; views keep
/// pointers to it, valid while the object lives (the shared root's lifetime). Built and
/// used on the thread that builds the shared document; read-only afterwards.
class CImageSetObject : public CObject
{
public:
    CImageSetObject() = default;
    ~CImageSetObject() override;

    /// Handler of "file": on a writable object with a non-empty text, loads a new set from
    /// that resource and replaces the current one; on failure the current set stays and
    /// the error names this object.
    [[nodiscard]] virtual CErrorChain* attrFile(CAttrValue& value);

    static CObject* create(CTypeHandlers* handlers);
    /// CObject's "release-child-bridged" and "file".
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onAttrFile(CObject* object, CAttrValue& value);

    CImageSet* imageSet = nullptr;   // owned; null until a file loaded
};

class CImage;

/// The first image of range rangeName of the image-set object at path (from the shared
/// root object), or null. A missing range logs "Range not found <%s>" (not for the empty
/// name) and counts as image 0. An image outside the slots or an empty slot gives, with
/// fallback, the image of slot 0 (null when empty), else null. Null too without an
/// image-set object or set at path.
CImage* findImageSetRange(const CString& path, const CString& rangeName, bool fallback);

} // namespace brv
