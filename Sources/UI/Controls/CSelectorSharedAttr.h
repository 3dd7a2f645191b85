#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace brv {

class CSharedAttribute;

/// Type "ui:selector-shared-attr": a row of buttons that sets an integer setting. Button i
/// stands for the value i + "value-incr"; the button of the setting's current value ("value",
/// a live link to the setting's mirrored attribute) shows active, and a chosen button's
/// value is stored in the shared attribute "shared-attribute" as a decimal text.
///
/// Owned by its parent in the view tree; user-interface thread only.
class CSelectorSharedAttr : public CSelector
{
public:
    CSelectorSharedAttr() = default;
    ~CSelectorSharedAttr() override = default;

    /// The base's initChilds, the shared attribute's reference, "value-incr", then "value"
    /// shown.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Shows button index; a changed choice, when asked, is stored.
    [[nodiscard]] CErrorChain* selectButton(int32_t index, bool store) override;
    /// "value": its button shown (0 for a value that is no integer), nothing stored.
    [[nodiscard]] virtual CErrorChain* onValue(CAttrValue& value);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CTarget<CSharedAttribute*> sharedAttr;   // "shared-attribute"
    int32_t valueIncr = 0;

private:
    /// "active-button" set to value - valueIncr, its handler run.
    [[nodiscard]] CErrorChain* showValue(int32_t value);
};

} // namespace brv
