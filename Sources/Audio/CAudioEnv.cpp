/*
 * Creates a CAudioEnv on the heap and gives it its type handlers.
 */
#include "Audio/CAudioEnv.h"

namespace brv {

CObject* CAudioEnv::create(CTypeHandlers* handlers)
{
    CAudioEnv* env = new CAudioEnv();
    env->useTypeHandlers(handlers);
    return env;
}

} // namespace brv
