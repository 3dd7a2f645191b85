#pragma once

#include <cstdint>

namespace brv {

struct QWELTKernelDesc;

/// The kernel set of one filter kind: what a filter module runs for every section of that
/// kind. One record per kind key lives in each kernel context's filter workspace
/// (CQWELTFilterWorkspace), which owns it; sections only point at it, so it stays valid as
/// long as the context. The descriptors are the kernels' static ones.
struct QWELTFilterKernels
{
    const QWELTKernelDesc* init = nullptr;      // writes a fresh state from a coefficient buffer
    const QWELTKernelDesc* update = nullptr;    // takes new coefficients into a running state
    const QWELTKernelDesc* process = nullptr;   // filters a block through one state
    int32_t stateSize = 0;                      // bytes of one section's state buffer
};

} // namespace brv
