// Tab groups of text views: the members' full names, in the order they were initialised, in a
// value list under the window's root view; Tab moves the key focus along it.

#include "UI/Text/CTextView.h"

#include "Core/Objects/CAttrMap.h"

namespace brv {
namespace {

/// Makes both string lists of list the items (the texts the dynamic-list wrapper reads and
/// the values), then tells its consumers.
CErrorChain* storeMembers(CValueList* list, const CStringList& items)
{
    copyStringList(list->texts, items);
    copyStringList(list->values, items);
    if (CErrorChain* error = list->sendEvent(CString("values-changed")))
        return BRV_PASS(error, list->fullName);
    return nullptr;
}

} // namespace

CErrorChain* CTextView::joinTabGroup()
{
    CView* root = rootAsView();
    CObject* found = root->findObject(tabGroupPath);
    auto* list = dynamic_cast<CValueList*>(found);
    if (found == nullptr) {
        CObject* created = nullptr;
        if (CErrorChain* error = root->createChild(&created, getAttrString(CString("value-list-manual-tag")),
                                                   tabGroupPath.mid(1, -1), false, nullptr, nullptr))
            return BRV_PASS(error, fullName);
        list = dynamic_cast<CValueList*>(created);
    }
    if (list == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
    CStringList members;
    copyStringList(members, list->texts);
    members.append(fullName);
    if (CErrorChain* error = storeMembers(list, members))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CTextView::detachFromParent()
{
    if (!tabGroupPath.isEmpty()) {
        if (auto* list = dynamic_cast<CValueList*>(rootAsView()->findObject(tabGroupPath))) {
            CStringList members;
            bool removed = false;
            for (int32_t i = 0; i < list->texts.count(); ++i) {
                if (!removed && list->texts[i] == fullName)
                    removed = true;
                else
                    members.append(list->texts[i]);
            }
            if (CErrorChain* error = storeMembers(list, members))
                CErrorChain::logAndFree(error);
        }
    }
    CView::detachFromParent();
}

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
    auto* owner = dynamic_cast<CTextView*>(findObject(getAttrString(CString("temp-editbox-owner"))));
    if (owner == nullptr || getAttrString(CString("temp-editbox-owner")).isEmpty())
        owner = this;
    if (owner->tabGroupPath.isEmpty())
        return nullptr;
    auto* list = dynamic_cast<CValueList*>(owner->rootAsView()->findObject(owner->tabGroupPath));
    if (list == nullptr)
        return nullptr;
    const int32_t count = list->texts.count();
    if (count <= 1)
        return nullptr;
    int32_t at = -1;
    for (int32_t i = 0; i < count && at < 0; ++i)
        if (list->texts[i] == owner->fullName)
            at = i;
    if (at < 0)
        return nullptr;
    CTextView* target = nullptr;
    for (int32_t step = 0; step < 2 * count && target == nullptr; ++step) {
        at = (at + (backwards ? count - 1 : 1)) % count;
        auto* member = dynamic_cast<CTextView*>(findObject(list->texts[at]));
        if (member == nullptr || member == owner || member == this || member->area == nullptr ||
            !member->area->isVisible || member->isDisabled())
            continue;
        target = member;
    }
    if (target == nullptr)
        return nullptr;
    if (target->isEditBoxOnDblClick || target->isEditBoxOnSingleClick) {
        if (CErrorChain* error = target->startParagraphEdit(0, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (CErrorChain* error = changeKeyFocus(target->fullName, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
