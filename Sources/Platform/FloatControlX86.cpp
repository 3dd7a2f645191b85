/*
 * Reads and writes the calling thread's MXCSR through a replaceable pair of functions, which are
 * the SSE intrinsics until setMxcsrAccess installs others.
 */
#include "Platform/FloatControl.h"

#include <xmmintrin.h>

namespace brv {

namespace {

uint32_t processorRead()
{
    return _mm_getcsr();
}

void processorWrite(uint32_t value)
{
    _mm_setcsr(value);
}

const CMxcsrAccess kProcessorAccess = {processorRead, processorWrite};
const CMxcsrAccess* g_mxcsrAccess = &kProcessorAccess;

} // namespace

uint32_t readMxcsr()
{
    return g_mxcsrAccess->read();
}

void writeMxcsr(uint32_t value)
{
    g_mxcsrAccess->write(value);
}

const CMxcsrAccess* setMxcsrAccess(const CMxcsrAccess* access)
{
    const CMxcsrAccess* previous = g_mxcsrAccess;
    // Null selects the processor's pair, so readMxcsr and writeMxcsr need no null check.
    g_mxcsrAccess = access ? access : &kProcessorAccess;
    return previous;
}

} // namespace brv
