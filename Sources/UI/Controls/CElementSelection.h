#pragma once

#include <cstdint>

namespace brv {

class CUIParam;

/// What a control surface tells the controls that scale many elements of a parameter at
/// once: which elements the user has selected on it. Carried by the control surface beside
/// its view; the controls find it by path and ask it before they move an element.
class CElementSelection
{
public:
    /// True when element of param is selected, or when nothing at all is selected.
    virtual bool isElementSelected(CUIParam* param, int32_t element) = 0;

protected:
    ~CElementSelection() = default;
};

} // namespace brv
