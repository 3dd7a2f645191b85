#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"

namespace brv {

class CAudioInterfaceClient;
class CUIParam;

/// Gathers the writes that one gesture makes through several ui-params into one undo record
/// on the audio side, named after the parameters and groups that really changed: "Gain
/// change (1) (2)" (no groups when only single-group parameters were added); a record that
/// collected nothing is removed, never made a step.
///
/// Embedded in the views that change several parameters at once. Calling order: start once;
/// then per gesture step commitAndContinue (or nothing), add for each ui-param about to be
/// written, the writes, and commit or cancel. After start a record is always open. The
/// ui-params, bridges and client belong to the tree. The editor's user-interface thread
/// only.
class CUIParamChangeGroup
{
public:
    CUIParamChangeGroup() = default;
    ~CUIParamChangeGroup();

    /// Binds client (borrowed) and opens the first record; returns its id.
    int32_t start(CAudioInterfaceClient* client);
    /// Lends the open record to uiParam's bridge (ignored without a bridge, or twice).
    void add(CUIParam* uiParam);
    /// Submits the record (named by buildUndoName(text)) when something changed, else
    /// removes it; then opens a fresh one, whose id is returned.
    int32_t commit(const CString& text);
    /// commit with the empty text; the fresh record carries the merge flag, so the steps
    /// of one gesture make one undo step.
    int32_t commitAndContinue();
    /// Removes the record whatever changed (the values stay), then opens a fresh one.
    int32_t cancel();
    /// The name of the record being submitted.
    CString buildUndoName(const CString& text);

    // --- fields, in this order

    CSmallArray<CUIParam*, 8> uiParams;        // not owned
    CAudioInterfaceClient* client = nullptr;   // not owned
    CStringMap<CStringList*> groupNames;       // group name -> visual names (owned lists)
    bool isSingleGroupOnly = true;
    int32_t undoId = -1;

private:
    void clearGroupNames();
    /// Submits or removes the open record (steps shared by commit and commitAndContinue).
    void closeRecord(const CString& text);
    /// Every added bridge forgets the record; the list empties.
    void releaseBridges();
    int32_t openRecord(bool merge);

    CUIParamChangeGroup(const CUIParamChangeGroup&) = delete;
    CUIParamChangeGroup& operator=(const CUIParamChangeGroup&) = delete;
};

} // namespace brv
