#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextViewAutoScroll.h"

namespace brv {

class CValueList;

/// Type "ui:group-label": the one-line label naming the input channels that feed the channel
/// group selected in the editor. Its title is the values of the value list that
/// "audio-routing-labels" names, joined by ", ", or "No active channels" when that gives an
/// empty text; every "values-changed" of the list rebuilds it. A line longer than the label
/// scrolls while the pointer rests on it (the auto-scrolling base).
///
/// Channel names are the user's (a host's or a routing preset's): they are shown as typed,
/// never read as numbers or brace references. Without its list the label keeps its title;
/// the missing list is logged by the reference.
///
/// Owned by its parent in the object tree; user-interface thread.
class CGroupLabel : public CTextViewAutoScroll
{
public:
    CGroupLabel() = default;
    ~CGroupLabel() override;

    /// The auto-scrolling base's initChilds, then the list's reference, its forwarded
    /// "values-changed" and the first title.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// "audio-routing-change": the title rebuilt from the list.
    [[nodiscard]] virtual CErrorChain* onAudioRoutingChange();

    /// The title that values give: joined by ", ", or "No active channels" when empty.
    static CString labelOf(const CStringList& values);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CTarget<CValueList*> routingLabels;   // "audio-routing-labels"
};

} // namespace brv
