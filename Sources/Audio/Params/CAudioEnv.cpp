#include "Audio/Params/CAudioEnv.h"

namespace brv {

CObject* CAudioEnv::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioEnv(), handlers);
}

} // namespace brv
