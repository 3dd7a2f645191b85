#include "Platform/ModuleHandle.h"

#include <dlfcn.h>

namespace brv {

namespace {

// Its address lies in the object that holds this code, which is what dladdr is asked about.
const char kAnchor = 0;

} // namespace

const void* moduleHandle()
{
    Dl_info info;
    if (dladdr(&kAnchor, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

} // namespace brv
