#pragma once

#include <cstdint>

#include "Core/Objects/CKeptAttrEntries.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Text/CTextView.h"

namespace brv {

class CUIParam;
class CUIParamController;

/// Type "ui:readout": a one-line text view that shows one element of a parameter as its
/// converter writes it, and lets the user type a new value. At init it makes its own
/// ui-parameter child "ui-param" (from "bridge" and "group-selector", or "shared-attribute"
/// and "shared-attribute-name"); with "needs-ui-param-controller" also a controller child
/// "ui-param-controller" that takes the pointer drag and the wheel.
///
/// The shown text follows every change notice ("default-value" while the value text is
/// empty); the view is disabled while the element is negative or the ui-parameter unusable.
/// An accepted edit is written as one change, one undo step; a text the parameter's
/// converter cannot read changes nothing. Without "bridge" and "shared-attribute" the view
/// is a plain editable text that keeps what was typed.
///
/// Owned by its parent in the object tree; both children belong to the tree. User-interface
/// thread only.
class CReadOut : public CTextView, public CUIParamUpdateHandler
{
public:
    CReadOut() = default;
    ~CReadOut() override = default;

    // --- life cycle

    /// The text view's init, then the ui-parameter child (and the controller child).
    [[nodiscard]] CErrorChain* init() override;
    /// The text view's initChilds, then the element of "element" and the first text.
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- the pointer: the controller's gesture and wheel, then the text view's

    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;

    /// An accepted edit: writes the typed text (trimmed; "default-value" when empty) into the
    /// element when it differs from the shown value, shows the value again and sends
    /// "text-changed".
    [[nodiscard]] CErrorChain* onTextChanged() override;

    /// "element": setElement with the new value (0 when it is no integer).
    [[nodiscard]] virtual CErrorChain* attrElement(CAttrValue& value);
    /// Shows element index (nothing without a ui-parameter or when it is shown already).
    [[nodiscard]] CErrorChain* setElement(int32_t index);

    // --- the ui-parameter

    void onUIParamRegistered(CUIParam* registered) override;
    void onUIParamActivated(CUIParam* changed) override;
    void onUIParamDeactivated(CUIParam* changed) override;
    /// Shows the element's value text, or "default-value" when it is empty.
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* changed, int32_t first, int32_t count) override;

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CString valueText;
    int32_t element = -1;
    bool isSharedAttribute = false;
    CUIParam* uiParam = nullptr;                // child; not owned
    CUIParamController* controller = nullptr;   // child; not owned

private:
    /// Disabled while the element is negative or the ui-parameter is unusable.
    [[nodiscard]] CErrorChain* updateDisabled();
    /// The element's value text as the converter writes it (empty without an element).
    CString elementText();
    /// Whether the ui-parameter can take text: any text for a stored setting or plain text,
    /// and for a number only a text its converter reads.
    bool isReadable(const CString& text);

    /// The entry of "title", which every change notice writes (at every step of a drag),
    /// kept between notices.
    static constexpr const char* kTitleName[1] = {"title"};
    CKeptAttrEntries<1> titleEntry{kTitleName};
};

} // namespace brv
