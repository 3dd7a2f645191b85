#pragma once

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"

namespace brv {

class CFont;

/// Type "font": the shared document's holder of one face in up to five styles, one font per
/// style slot, loaded from its children that have "is-font-style" true: each child's "name"
/// picks the slot (kStyleNames), its "file" the resource. Owns the fonts; text views keep
/// pointers to them, valid while the object lives. Built on the thread that builds the
/// shared document; read-only afterwards.
class CFontObject : public CObject
{
public:
    static constexpr int kStyleCount = 5;
    /// Style names by slot: "bold" 0, "bold-italic" 1, "italic" 2, "regular" 3,
    /// "superscript" 4.
    static const char* const kStyleNames[kStyleCount];

    CFontObject() = default;
    /// Deletes the fonts from the last slot down.
    ~CFontObject() override;

    /// CObject::initChilds, then loads each style child's font in child order (a later child
    /// of the same style replaces an earlier one). A name outside the style table fails
    /// with "Unknown font style '%1'."; a failed load keeps the failed font in its slot.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// The slot of style name (exact, case-sensitive), or -1.
    static int styleSlot(const CString& name);

    static CObject* create(CTypeHandlers* handlers);

    CSmallArray<CFont*, kStyleCount> fonts;     // owned, kStyleCount slots once initialised
};

} // namespace brv
