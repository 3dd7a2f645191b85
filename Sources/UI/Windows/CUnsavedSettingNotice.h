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
/// Stateless: the stores keep which failures were told (CApplicationData::takeUntoldSetting).
class CUnsavedSettingNotice
{
public:
    /// The message for the user of setting item's failed store in store.
    static CString text(const CApplicationData& store, const CString& item,
                        const CApplicationData::CStoreFailure& failure);
    /// Whether either settings store holds a failed store the user has not heard of.
    static bool anyUntold();
    /// Takes the failed stores of both settings stores that the user has not heard of and runs
    /// root's "setting-not-stored" command for each, with its text as "title-message". Cheap
    /// while there is none.
    [[nodiscard]] static CErrorChain* tellUntold(CObject* root);
};

} // namespace brv
