/*
 * Asks the kernel once per thread, then returns the stored id.
 */
#include "Platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace brv {

uint32_t currentThreadId()
{
    static thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

} // namespace brv
