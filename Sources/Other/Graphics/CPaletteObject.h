#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class CAttrValue;
class CPalette;

/// Type "palette": the shared document's holder of one palette, loaded from the resource that
/// its attribute "file" names (the embedded table first). Owns the set; views keep
/// pointers to it, valid while the object lives (the shared root's lifetime). Built and
/// used on the thread that builds the shared document; read-only afterwards.
class CPaletteObject : public CObject
{
public:
    CPaletteObject() = default;
    ~CPaletteObject() override;

    /// Handler of "file": on a writable object with a non-empty text, loads a new set from
    /// that resource and replaces the current one; on failure the current set stays and
    /// the error names this object.
    [[nodiscard]] virtual CErrorChain* attrFile(CAttrValue& value);

    static CObject* create(CTypeHandlers* handlers);
    /// CObject's "release-child-bridged" and "file".
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onAttrFile(CObject* object, CAttrValue& value);

    CPalette* palette = nullptr;   // owned; null until a file loaded
};

} // namespace brv
