#include "UI/Surface/CControlSurfaceBase.h"

namespace brv {

bool CControlSurfaceBase::isElementSelected(CUIParam* /*param*/, int32_t /*element*/)
{
    return true;
}

} // namespace brv
