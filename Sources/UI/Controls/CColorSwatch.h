#pragma once

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace brv {

/// Type "ui:color-swatch": a numbered list of colour names for drawing series of things in
/// different colours (knobs, the control surface's layers). Its colours are children with
/// "is-color" true, an "index" and a "color"; users hold a reference to the swatch and look
/// their own index up. The swatch draws nothing and is no view.
///
/// The colour texts are kept as the document gives them: the users decide what they mean
/// (a knob puts "/" in front and hands the text to its colour slots).
///
/// Owned by its parent in the object tree; user-interface thread.
class CColorSwatch : public CObject
{
public:
    CColorSwatch() = default;
    ~CColorSwatch() override;

    /// The base initChilds, then one colour per child whose "is-color" is true: "index"
    /// (0 when missing or not a number) to "color" (empty when missing), a later child
    /// replacing an earlier one of the same index. Children whose "is-color" is not true
    /// stay ordinary children. Only the base's failure is reported.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// The colour text of index; the empty string when no child defined it.
    const CString& colorAt(int32_t index) const;

    static CObject* create(CTypeHandlers* handlers);

    CIntMap<CString> colors;   // index → colour text; filled by initChilds
};

} // namespace brv
