/*
 * Turns the change records found under the shared root into formatted text lines, with getItems
 * emptying the caller's list and collectNotes then appending to it.
 */
#include "UI/Params/CDynListWhatsNew.h"

#include "Core/Base/CStringList.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {

CObject* CDynListWhatsNew::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CDynListWhatsNew(), handlers);
}

void CDynListWhatsNew::getItems(int32_t /*listId*/, CStringList& items)
{
    items.clear();
    collectNotes(sharedRootObject(), items);
}

void CDynListWhatsNew::collectNotes(CObject* root, CStringList& items)
{
    if (root == nullptr)
        return;
    const CString pattern("whatsnew*");
    int32_t position = 0;
    for (CObject* record : root->children) {
        // The position advances before the name test, so children that are no records count too.
        // With children "styles", "whatsnew1", "whatsnew2" the records have j = 1 and 2, and both
        // get a rule above them.
        const int32_t j = position++;
        if (!record->getAttrString(CString("name")).matchWildcard(pattern, 0, 0))
            continue;
        if (j > 0)
            items.append(CString("[IMG=is.button#HR:Action]"));
        CString heading("[B]Version ");
        heading.append(record->getAttrString(CString("version")));
        heading.append(", ");
        heading.append(record->getAttrString(CString("date")));
        heading.append("[/B]");
        items.append(heading);
        // The middle level only groups the notes: its own attributes are not read, and a record
        // without such children gives just its heading.
        for (CObject* paragraph : record->children)
            for (CObject* note : paragraph->children) {
                CString item("[IMG=is.button#DynListCircle:ListItemMarker] ");
                item.append(note->getAttrString(CString("value")));
                items.append(item);
            }
    }
}

} // namespace brv
