// Moving the key focus from a text view: to a named view, or along its tab group.

#include "Core/Objects/CAttrMap.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"

namespace brv {

CErrorChain* CTextView::changeKeyFocus(const CString& name, bool isTab)
{
    CObject* window = getWindowRenderer();
    if (window == nullptr)
        return nullptr;
    CAttrMap attributes;
    attributes.findOrInsertValue("key-focus-view").setLiteralText(name);
    attributes.findOrInsertValue("is-tab").setInt(isTab ? 1 : 0);
    if (CErrorChain* error = window->runEvent(CString("change-key-focus"), attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextView::moveTabFocus(bool backwards)
{
    // Inside an edit box the group is the one of the view being edited.
    CTextView* owner = this;
    const CString& ownerPath = getAttrString(CString("temp-editbox-owner"));
    if (!ownerPath.isEmpty())
        if (auto* edited = dynamic_cast<CTextView*>(findObject(ownerPath)))
            owner = edited;
    if (owner->tabGroupPath.isEmpty())
        return nullptr;
    auto* group = dynamic_cast<CValueList*>(owner->rootViewObject()->findObject(owner->tabGroupPath));
    if (group == nullptr)
        return nullptr;
    const int32_t count = group->values.count();
    if (count < 2)
        return nullptr;
    int32_t at = -1;
    for (int32_t i = 0; i < count && at < 0; ++i)
        if (group->values[i] == owner->fullName)
            at = i;
    if (at < 0)
        return nullptr;
    for (int32_t step = 0; step < 2 * count; ++step) {
        at = (at + (backwards ? count - 1 : 1)) % count;
        auto* target = dynamic_cast<CTextView*>(findObject(group->values[at]));
        if (target == nullptr || !target->isShownInWindow() || target->isDisabled() || target == owner ||
            target == this)
            continue;
        // A view that edits in an edit box gets one over its text instead.
        if (target->isEditBoxOnDblClick || target->isEditBoxOnSingleClick) {
            if (CErrorChain* error = target->startParagraphEdit(0, true))
                return BRV_PASS(error, fullName);
            return nullptr;
        }
        if (CErrorChain* error = changeKeyFocus(target->fullName, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    return nullptr;
}

} // namespace brv
