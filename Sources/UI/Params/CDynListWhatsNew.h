#pragma once

#include <cstdint>

#include "UI/Params/CDynListObject.h"

namespace brv {

class CStringList;
struct CTypeHandlers;

/// Type "ui:dynlist-whats-new": the version change history of the shared document as one
/// list of formatted texts, the same for every list id. Each top-level object of the shared
/// root named "whatsnew*" is a record ("version", "date"), whose children's children carry
/// one note each in "value": a rule image before every record but the root's first child,
/// a bold heading, then a marked item per note. The documents never change while the
/// editor is open, so the list sends no update notice and records no item states.
///
/// Owned by its tree; the editor's user-interface thread only.
class CDynListWhatsNew : public CDynListObject
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CDynListWhatsNew() = default;
    ~CDynListWhatsNew() override = default;

    void getItems(int32_t listId, CStringList& items) override;
    /// The items from the children of root (the shared root object in the product).
    static void collectNotes(CObject* root, CStringList& items);
};

} // namespace brv
