#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

/// Puts the floating-point control word into the state the framework computes in, for the
/// life of a scope, and gives the caller's state back at its end. Every entry from the host
/// or the system (library start-up and shut-down, the plug-in's host callbacks, window
/// procedures) takes one, because a host may run with exceptions unmasked or another rounding
/// mode, and the framework's numbers are only right with all exceptions masked and rounding
/// to nearest.
///
/// On construction the guard reads MXCSR. When any of the six exception masks (invalid,
/// denormal, division by zero, overflow, underflow, inexact) is clear or rounding is not to
/// nearest, it sets the invalid, division-by-zero, overflow, underflow and inexact masks and
/// round-to-nearest, and remembers that it did; the denormal mask, flush-to-zero and
/// denormals-are-zero stay as they were. A word already in that state is not written.
/// On destruction, when it acted, it writes back the saved masks (again all but the denormal
/// mask) and rounding mode; the other bits, among them exception flags raised meanwhile, stay.
///
/// Guards nest: an inner guard finds the word already right and does nothing. Each guard
/// belongs to the thread that made it (MXCSR is per thread). Stack only, not copyable.
class CFpuGuard
{
public:
    CFpuGuard();
    ~CFpuGuard();

private:
    uint32_t savedWord;     // MXCSR as the guard found it
    bool changed = false;   // the guard wrote the word and must restore it

    CFpuGuard(const CFpuGuard&) = delete;
    CFpuGuard& operator=(const CFpuGuard&) = delete;
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;
};

} // namespace brv
