/*
 * Turns settings that could not be saved, and files left by interrupted saves, into messages for
 * the user. tellUntold takes the waiting records out of the local store and then the global one,
 * has the matching builder word each record, and sends it as a "run-command" event through the
 * root object. anyUntold asks the same two stores whether anything waits, without taking it.
 */
#include "UI/Windows/CUnsavedSettingNotice.h"

#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"

namespace brv {

// Joins the reason, an opening from the first switch, a cure from the second and a shared ending.
// With no link, item 'a', folder '/u' and kRoom, the part after the reason reads: To keep it, make
// room on the disk that holds '/u', then change the setting again.
CString CUnsavedSettingNotice::text(const CApplicationData& store, const CString& item,
                                    const CApplicationData::CStoreFailure& failure)
{
    using ECure = CApplicationData::ECure;
    CString folder("'");
    folder.append(store.userPath).append("'");
    CString file("'");
    file.append(item).append("'");
    CString told("The setting could not be saved (");
    told.append(CApplicationData::reasonOf(failure.error));
    told.append("): it holds in this host until the host is closed. ");
    // A link in the item's place is written through: what refused is the file it leads to, in a
    // folder of its own, and the cures that are about a file or a folder are about those.
    const bool linked = !failure.linkEnd.isEmpty();
    CString whereLinked(folder);
    CString linkedFile(file);
    if (linked) {
        // Moves cut back to just after the last slash, which stays with the folder. For
        // "/mnt/d/set" it goes from 10 to 7, giving "/mnt/d/" and "set"; for "/set" it stops at 1,
        // giving "/" and "set".
        int32_t cut = failure.linkEnd.length();
        while (cut > 1 && failure.linkEnd.unitAt(cut - 1) != '/')
            --cut;
        whereLinked.assign("'").append(failure.linkEnd.mid(0, cut)).append("'");
        linkedFile.assign("'").append(failure.linkEnd.mid(cut, failure.linkEnd.length() - cut)).append("'");
    }
    // The three cures named here are about what stands in the item's place, so their whole
    // instruction is written now. The others get only an opening, which the second switch
    // completes.
    switch (failure.cure) {
    case ECure::kFolderInPlace:
        told.append(linked ? CString("A link to the folder '").append(failure.linkEnd).append("'")
                           : CString("A folder"));
        told.append(" stands where its file ").append(file).append(" in ").append(folder);
        told.append(" should be. To keep it, remove or rename that ").append(linked ? "link" : "folder");
        break;
    case ECure::kNotAFile:
    // Uses file and folder, not the linked pair: the entry to remove is the one at the item's own
    // place, wherever a link may lead.
    case ECure::kLinkLoop:
        told.append("To keep it, remove or rename ").append(file).append(" in ").append(folder);
        told.append(", which is not a file");
        break;
    default:
        if (linked) {
            told.append("Its file ").append(file).append(" in ").append(folder).append(" is a link to '");
            told.append(failure.linkEnd).append("'. ");
        }
        told.append("To keep it, ");
        break;
    }
    // The first three cases must stay empty: falling to the default would add a second cure to a
    // finished sentence.
    switch (failure.cure) {
    case ECure::kFolderInPlace:
    case ECure::kNotAFile:
    case ECure::kLinkLoop:
        break;
    case ECure::kRoom:
        told.append("make room on the disk that holds ").append(whereLinked);
        break;
    case ECure::kFileSizeLimit:
        // This limit and the open-file one belong to the host's process, so no path is named.
        told.append("raise the host's file-size limit (ulimit -f)");
        break;
    case ECure::kOpenFiles:
        told.append("close files the host holds open, or raise its open-file limit (ulimit -n)");
        break;
    case ECure::kReadOnlyFile:
        told.append("make ").append(linkedFile).append(" in ").append(whereLinked).append(" writable for this user");
        break;
    case ECure::kOtherOwner:
        told.append("give ").append(linkedFile).append(" in ").append(whereLinked);
        told.append(", which belongs to another user, back to this user, or remove it");
        break;
    case ECure::kPermission:
        told.append("give this user permission to write in ").append(whereLinked);
        break;
    case ECure::kReadOnlyMount:
        told.append("have the file system that holds ").append(whereLinked).append(" mounted writable (it is mounted read-only)");
        break;
    default:
        // A failing disk, memory run out, a network file system gone stale: no permission or
        // room the user could give would help, so none is asked for.
        told.append("make sure the file can be written in ").append(whereLinked);
        break;
    }
    return told.append(", then change the setting again.");
}

CString CUnsavedSettingNotice::strandedText(const CString& item, const CString& path)
{
    // Nobody can tell now whose the file is: the store was cut short before it could look.
    CString told("A save of '");
    told.append(item).append("' was cut short when its host ended, and left a file that may hold another "
                             "program's version of it, or the one it had before. The file is kept as '");
    told.append(path).append("'. Nothing reads it: look at it, and remove it once it is not needed.");
    return told;
}

// Only looks, so the records stay in place for tellUntold to take.
bool CUnsavedSettingNotice::anyUntold()
{
    return CLocalData::instance().hasUntoldSetting() || CGlobalData::instance().hasUntoldSetting() ||
           CLocalData::instance().hasUntoldStranded() || CGlobalData::instance().hasUntoldStranded();
}

// Order is settings, then stranded files, within each store. An event that fails ends the walk at
// once, and records not yet taken stay in their store for a later call. root is used as soon as
// there is one record, so it must not be null.
CErrorChain* CUnsavedSettingNotice::tellUntold(CObject* root)
{
    CApplicationData* stores[] = {&CLocalData::instance(), &CGlobalData::instance()};
    for (CApplicationData* store : stores) {
        CString item;
        CApplicationData::CStoreFailure failure;
        // Asked again after every event, so a failure this store records while an event runs is
        // told in the same call. A take that returns false ends the loop before the previous item
        // could be told twice.
        while (store->hasUntoldSetting() && store->takeUntoldSetting(item, failure)) {
            CAttrMap attributes;
            attributes.findOrInsertValue("command").setLiteralText(CString("setting-not-stored"));
            attributes.findOrInsertValue("title-message").setLiteralText(text(*store, item, failure));
            if (CErrorChain* error = root->runEvent(CString("run-command"), attributes))
                return BRV_PASS(error, CString::emptyString);
        }
        CString path;
        while (store->hasUntoldStranded() && store->takeUntoldStranded(item, path)) {
            CAttrMap attributes;
            attributes.findOrInsertValue("command").setLiteralText(CString("stranded-file-kept"));
            attributes.findOrInsertValue("title-message").setLiteralText(strandedText(item, path));
            if (CErrorChain* error = root->runEvent(CString("run-command"), attributes))
                return BRV_PASS(error, CString::emptyString);
        }
    }
    return nullptr;
}

} // namespace brv
