#pragma once

#include "Core/Base/CErrorChain.h"

namespace brv {

/// What the owner of ui-params offers when it is a view: the update handler disables it
/// while a required named ui-param is missing or inactive. The view class carries it; the
/// handler finds it by cross-cast, so an owner without it (a group selector) disables
/// nothing. The editor's user-interface thread only.
class CUIParamViewRole
{
public:
    virtual ~CUIParamViewRole() = default;

    /// Sets the view's disabled flag; a change redraws the view.
    [[nodiscard]] virtual CErrorChain* setDisabledByUIParams(bool disabled) = 0;
};

} // namespace brv
