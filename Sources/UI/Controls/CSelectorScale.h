#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace brv {

class CSharedAttribute;

/// Type "ui:selector-scale": the interface-size row, buttons titled with percentages ("80%",
/// "100%", "125%"). The button nearest to "scale" (a live link to the setting; the earlier of
/// two at the same distance, none 999 or more away) shows active; a chosen button's
/// percentage is stored in the shared attribute "shared-attribute" as a factor with four
/// decimals ("0.8000").
///
/// Owned by its parent in the view tree; user-interface thread only.
class CSelectorScale : public CSelector
{
public:
    CSelectorScale() = default;
    ~CSelectorScale() override = default;

    /// The base's initChilds, the shared attribute's reference, then "scale" shown.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Shows button index; a changed choice, when asked, stores its factor.
    [[nodiscard]] CErrorChain* selectButton(int32_t index, bool store) override;
    /// "scale": selectScale with the value (0 when it is no number).
    [[nodiscard]] virtual CErrorChain* onScale(CAttrValue& value);
    /// Shows the button nearest to x.
    [[nodiscard]] CErrorChain* selectScale(double x);

    /// A title's factor: "%" dropped, an optional "-", digits, one "." or "," and digits
    /// (either run may be empty), divided by 100; 0 for any other text.
    static double titleValue(const CString& title);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CTarget<CSharedAttribute*> sharedAttr;   // "shared-attribute"

private:
    /// The factor of button index (0 without one).
    double buttonValue(int32_t index) const;
};

} // namespace brv
