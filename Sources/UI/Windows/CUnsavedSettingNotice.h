#pragma once

#include "Core/App/CApplicationData.h"
#include "Core/Base/CString.h"

namespace brv {

class CObject;

/// Tells the user, in a window of the editor, of a setting whose store could not write its file:
/// why, what to do, and that the value holds only until the host is closed. A window whose
/// renderer has "is-setting-notice-shown" set tells them after each press, release, wheel turn or
/// key it handles, never within a drag (the change that failed is made by that input, or by the
/// drag it ends, synchronously on the editor's thread), through its root view's
/// "setting-not-stored" command; other windows leave them for one that does.
/// So it is told, through the "stranded-file-kept" command, of a file a store killed in its
/// middle left under a temporary name, which a later store kept under a name of its own
/// (CApplicationData::takeUntoldStranded): where it is, and what it may hold.
/// Stateless: the stores keep which failures were told (CApplicationData::takeUntoldSetting).
class CUnsavedSettingNotice
{
public:
    /// The message for the user of setting item's failed store in store: why, what stands in the
    /// file's place when that held the store back (a folder, or a link and where it leads), and
    /// the cure, about the folder or file that refused (a link's, where one stands there).
    static CString text(const CApplicationData& store, const CString& item,
                        const CApplicationData::CStoreFailure& failure);
    /// The message for the user of a file a killed store left beside item, kept as path.
    static CString strandedText(const CString& item, const CString& path);
    /// Whether either settings store holds a failed store, or a file kept, the user has not
    /// heard of.
    static bool anyUntold();
    /// Takes the failed stores of both settings stores that the user has not heard of and runs
    /// root's "setting-not-stored" command for each, with its text as "title-message"; then the
    /// same for the files kept, through "stranded-file-kept". Cheap while there is none.
    [[nodiscard]] static CErrorChain* tellUntold(CObject* root);
};

} // namespace brv
