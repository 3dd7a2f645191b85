#pragma once

#include <cstdint>

#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"

namespace brv {

class CAttrValue;
struct CTypeHandlers;

/// Type "ui:value-list-manual": an ordered list of texts that controls show (choices,
/// titles, labels, marks), from the paragraphs written inside it ("ui:textview-p" holding
/// "content" texts and "ui:textview-br" line breaks). The base of the audio value lists,
/// which produce their own items through collectValues.
///
/// Two parallel lists: `texts` holds each item whole, `values` the part before the last
/// "separator-char" (the whole item without one). "add-empty-value" puts "---" first and
/// "is-add-manual-items" the paragraphs ahead of the produced items; "max-capacity" (> 0)
/// limits the produced items only. Every update that changes either list sends
/// "values-changed"; "value-list-ready" is sent once, when the children are ready.
///
/// Consumers read the lists and keep no pointer into them across an update. Owned by its
/// tree; the editor's user-interface thread only.
class CValueList : public CObject
{
public:
    /// The item "add-empty-value" adds.
    static constexpr const char* kEmptyValue = "---";

    static CObject* create(CTypeHandlers* handlers);
    /// "max-capacity" (attribute), "update-values" (event), after CObject's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CValueList() = default;
    ~CValueList() override = default;

    /// CObject::init; reads "add-empty-value", "is-add-manual-items", "separator-char".
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds, the first update, "value-list-ready".
    [[nodiscard]] CErrorChain* initChilds() override;

    [[nodiscard]] virtual CErrorChain* attrMaxCapacity(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onUpdateValues();
    /// Appends the list's own items to items (which holds leadingCount entries already).
    [[nodiscard]] virtual CErrorChain* collectValues(CStringList& items);

    /// Rebuilds both lists; sends "values-changed" when either changed. A failing
    /// collectValues leaves the lists as they were.
    [[nodiscard]] CErrorChain* updateValues();

    /// Appends the paragraphs written as children of object to items: each "ui:textview-p"
    /// gives one item (its "content", its "content" children's "value" texts and "[BR]" for
    /// each "ui:textview-br"); text outside paragraphs gives items of its own.
    static void parseContent(CObject* object, CStringList& items);
    /// Where the last occurrence of separator starts in item; -1 for none (an empty
    /// separator has none).
    static int32_t lastSeparatorAt(const CString& item, const CString& separator);

    // --- fields, in this order

    int32_t leadingCount = 0;
    bool isAddEmptyValue = false;
    bool isAddManualItems = false;
    int32_t maxCapacity = 0;
    CString separator;
    CStringList values;
    CStringList texts;

private:
    static CErrorChain* onMaxCapacityAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onUpdateValuesEvent(CObject* object);

    CValueList(const CValueList&) = delete;
    CValueList& operator=(const CValueList&) = delete;
};

} // namespace brv
