#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"

namespace brv {

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

/// Type "ui:param-group-controller": acts on a fixed list of parameters in the group the
/// group selector shows, as a whole. "copy-group" copies their values from the current
/// group to another ("text": a group number counted from 1, after the last ";" of a list
/// item), "reset-group" resets them to their defaults; each is one undo step named after
/// the groups (and "title"). The list is the children's "bridge" paths, or the list of an
/// earlier controller named by a child's "object".
///
/// Owned by its parent in the object tree; user-interface thread only.
class CParamGroupController : public CObject
{
public:
    CParamGroupController() = default;
    ~CParamGroupController() override;

    /// CObject's initChilds, then the references, the current group and the bridge list.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Empties the bridge list, then CObject's uninit.
    void uninit() override;

    /// "group-change": the current group is "index" (0 when absent or not a number).
    [[nodiscard]] virtual CErrorChain* onGroupChange(CAttrMap& attributes);
    /// "copy-group": the current group's values into the group "text" names.
    [[nodiscard]] virtual CErrorChain* onCopyGroup(CAttrMap& attributes);
    /// "reset-group": the current group's values back to their defaults.
    [[nodiscard]] virtual CErrorChain* onResetGroup(CAttrMap& attributes);

    /// The group a "copy-group" text names (0-based): the number after the last ";", minus
    /// 1; -1 when there is no number.
    static int32_t targetGroupOf(const CString& text);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CSmallArray<CTarget<CParamBridge*>*, 4> bridges;   // owned references
    CTarget<CParamGroupSelector*> groupSelector;        // "group-selector"
    CTarget<CAudioInterfaceClient*> interfaceClient;    // "interface-client"
    int32_t currentGroup = 0;

private:
    /// Adds a reference to path owned by owner; false when no memory was had.
    bool addBridge(CObject* owner, const CString& path);
    /// True when at least one reference of the list finds its bridge.
    bool resolvesAnyBridge();
    /// The name the client gives group.
    CString groupName(CAudioInterfaceClient* client, int32_t group);
};

} // namespace brv
