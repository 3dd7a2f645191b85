/*
 * Turns the "process-list" attribute into a map from index to Item that the switches made here
 * look up. initChilds fills the map and must run before findItem can find anything. The map owns
 * its Items, while the definition each one points to is borrowed and outlives this cleanup.
 */
#include "Audio/Modules/CModProcessSwitchDef.h"

#include "Audio/Modules/CModProcessSwitch.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"

namespace brv {

CObject* CModProcessSwitchDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModProcessSwitchDef(), handlers);
}

CModProcessSwitchDef::~CModProcessSwitchDef()
{
    // Also covers a map left partly filled by an initChilds that failed midway.
    for (auto* node : items)
        delete node->value;
}

const CModProcessSwitchDef::Item* CModProcessSwitchDef::findItem(int32_t index) const
{
    auto* node = items.find(index);
    return node != nullptr ? node->value : nullptr;
}

CErrorChain* CModProcessSwitchDef::initChilds()
{
    if (CErrorChain* chain = CAudioProcessDefBase::initChilds())
        return BRV_PASS(chain, fullName);

    defChildName = getAttrString(CString("def-child-name"));
    defIndex = getAttrInt(CString("def-index"));
    isAllpassBank = getAttrBool(CString("is-allpass-bank"));
    CStringList pieces;
    getAttrString(CString("process-list")).split(pieces, ';', true);
    for (int32_t number = 0; number < pieces.count(); ++number) {
        const CString& piece = pieces[number];
        // Only the first ':' separates, so any later one stays in the path. "3:a/b=c" has its
        // colon at 1, giving index text "3" and path "a/b=c".
        const int32_t colon = piece.find(':', 0);
        if (colon < 0)
            return BRV_ERROR(fullName,
                             "@brvstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' found in item #%1.",
                             CString::fromInt(number, 0, 10));
        const CString indexText = piece.mid(0, colon);
        bool ok = false;
        const int32_t index = indexText.toInt(&ok);
        if (!ok || index < 0)
            return BRV_ERROR(fullName, "@brvstr_CModProcessSwitchDef_init_IndexError Invalid index value '%1' in item #%2.",
                             indexText, CString::fromInt(number, 0, 10));
        // Must come before the insertion below: findOrInsert would return the existing node, and
        // assigning to it would lose the earlier Item undeleted.
        if (items.find(index) != nullptr)
            return BRV_ERROR(fullName,
                             "@brvstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index value '%1' used in item "
                             "#%2.",
                             indexText, CString::fromInt(number, 0, 10));
        CString path = piece.mid(colon + 1, piece.length() - colon - 1);
        CString childName;
        // "a/b=c" has '=' at 3, so the child name is "c" and the path shrinks to "a/b".
        const int32_t equals = path.find('=', 0);
        if (equals >= 0) {
            childName = path.mid(equals + 1, path.length() - equals - 1);
            path = path.mid(0, equals);
        }
        // A piece ending in a bare '=' gets the default name too.
        if (childName.isEmpty())
            childName = defChildName;
        CAudioProcessDefBase* def = nullptr;
        // Looked up before the Item is allocated, so a failed lookup leaves nothing to free.
        if (CErrorChain* chain = findObjectChecked(&def, path))
            return BRV_PASS(chain, fullName);
        Item* item = new Item();
        if (item == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CModProcessSwitchDef_init_NoMemory Out of memory.");
        item->childName = childName;
        item->def = def;
        items.findOrInsert(index)->value = item;
    }
    return nullptr;
}

CAudioProcessBase* CModProcessSwitchDef::newProcess()
{
    return new CModProcessSwitch();
}

} // namespace brv
