// Tab groups of text views: the members' full names, in the order they were initialised, in a
// value list under the window's root view.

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

} // namespace brv
