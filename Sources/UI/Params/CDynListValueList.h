#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Params/CDynListObject.h"

namespace brv {

class CStringList;
class CValueList;
struct CTypeHandlers;

/// Type "ui:dynlist-value-list": a value list seen as a flat dynamic list, one item per
/// entry ("value-list" names the list). An item's text is the entry before the last
/// separator, its value the integer after it (the entry's index when there is none or it
/// does not read); every list id gets the same items. A change of the value list, or of the
/// list the reference finds, reaches consumers as "dynamic-list-updated".
///
/// Owned by its tree; the editor's user-interface thread only.
class CDynListValueList : public CDynListObject
{
public:
    static CObject* create(CTypeHandlers* handlers);
    /// "values-changed" (event), after CObject's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CDynListValueList() = default;
    ~CDynListValueList() override;

    /// CObject::init, then binds the value list (its "values-changed" and a new target run
    /// onValuesChanged; a missing one is logged).
    [[nodiscard]] CErrorChain* init() override;
    [[nodiscard]] virtual CErrorChain* onValuesChanged();
    void getItems(int32_t listId, CStringList& items) override;

    /// Binds list, a reference of owner, to the list named by owner's attribute attrName: a
    /// value list gets a "dynlist-value-list" child of owner wrapping it (type from owner's
    /// "dynlist-value-list-tag"), anything else is bound by the attribute itself. handler
    /// (may be empty) runs on owner at every "dynamic-list-updated". With isRequired a name
    /// that finds no dynamic list fails.
    [[nodiscard]] static CErrorChain* findDynList(CObject* owner, CTarget<CDynListObject*>& list,
                                                  const CString& attrName, const CString& handler,
                                                  bool isRequired);

    // --- fields

    CTarget<CValueList*> valueList;

private:
    static CErrorChain* onValuesChangedEntry(CObject* object);
};

} // namespace brv
