#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class CView;

/// Type "ui:view-state": one named state of its parent view. "state-name" names it,
/// "state-attrs" lists the view attributes it sets (blank-separated), each with its value as
/// an attribute of the same name here; "duration" (seconds) is how long "opacity", "width"
/// and "height" take to reach them, "morph-duration" how long the colour state and image-set
/// range cross-fade. It registers with the view in its initChilds, so its view's initChilds
/// applies it; the view reads its attributes again at each application.
///
/// Owned by its view in the object tree; user-interface thread only.
class CViewState : public CObject
{
public:
    CViewState() = default;
    ~CViewState() override = default;

    /// CObject::initChilds, then registration with the parent view under "state-name".
    /// Fails under a parent that is no view, with an empty name, and as the view's
    /// registration fails (the definition then stays entered).
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Removes the definition of stateName from the view (whichever object it is), then
    /// leaves the parent.
    void detachFromParent() override;

    static CObject* create(CTypeHandlers* handlers);

    // --- data
    CString stateName;              // "state-name", read by initChilds
    CView* parentView = nullptr;    // the view registered with

private:
    CViewState(const CViewState&) = delete;
    CViewState& operator=(const CViewState&) = delete;
};

} // namespace brv
