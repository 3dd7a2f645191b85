#pragma once

#include "UI/Views/CViewBaseCtlEvents.h"

namespace brv {

/// The joint base of the view class: the placement, state and input parts together. It
/// adds nothing of its own; CView derives from it.
class CViewBase : public CViewBaseCtlEvents
{
public:
    CViewBase() = default;
};

} // namespace brv
