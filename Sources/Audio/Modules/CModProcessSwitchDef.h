#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a process switch ("audio:modProcessSwitch"): the alternatives the
/// switch runs in its place, from "process-list" ("index:path" or "index:path=child-name"
/// items separated by ";"), with "def-child-name" for items that name no child, "def-index"
/// for an "index" that names no item, and "is-allpass-bank" for a switch that chains one
/// child per following element of a stack.
///
/// Owned by the shared document's tree; built once, then only read by every switch made
/// from it, from any thread. The item definitions are borrowed from the tree.
class CModProcessSwitchDef : public CAudioProcessDefBase
{
public:
    /// One alternative: the name its children take below the switch (empty: the switch's
    /// own name) and its definition.
    struct Item : public CPooled
    {
        CString childName;
        CAudioProcessDefBase* def = nullptr;
    };

    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);
    ~CModProcessSwitchDef() override;

    /// The base's step, then the attributes and the items. Fails with NoIndex (an item
    /// without ':'), IndexError (an index that is no integer, or negative), IndexDupeError
    /// (an index given twice) or the path lookup's error; the items read before stay.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// A new CModProcessSwitch without children.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

    /// The item of index, or null.
    const Item* findItem(int32_t index) const;

    CString defChildName;                // "def-child-name"
    int32_t defIndex = 0;                // "def-index"
    bool isAllpassBank = false;          // "is-allpass-bank"
    CIntMap<Item*> items;                // by index; owned

private:
    CModProcessSwitchDef() = default;
};

} // namespace brv
