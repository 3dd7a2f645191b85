#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"

namespace brv {

class QWELTContext;

/// One unscaled real-FFT plan of a kernel context, kept in the context's pool: the plan
/// block, its work buffer and the handle that addresses the plan itself inside the block, so
/// that QWELT_rdftf and QWELT_rdfti take it as a buffer argument. Made and owned by the
/// context's real-DFT workspace (CQWELTRealDFTWorkspace), which lends it to one convolution
/// segment at a time; the plan is built once and never rebuilt, so every later user of the
/// same order finds it ready. No lock: it follows the thread rules of its context.
struct QWELTRealDFTPlan : CPooled
{
    QWELTContext* context = nullptr;            // borrowed: the context whose slots hold the plan
    int32_t order = 0;                          // the transform has size = 2^order real values
    int32_t size = 0;
    double scale = 0.0;                         // 1 / size, for the users to apply themselves
    QWELTBufferHandle planBuffer = kQWELTNoBuffer;   // held once while the record lives
    QWELTBufferHandle workBuffer = kQWELTNoBuffer;   // held once; may be an unsized slot (orders up to 6)
    QWELTBufferHandle planHandle = kQWELTNoBuffer;   // the plan inside planBuffer
    QWELTRealDFTPlan* next = nullptr;           // the workspace's free list

    /// Builds the plan of order (0 to 28) in the context's slots: the sizes from the
    /// primitives, a temporary initialisation slot, the plan slot and the work slot (in that
    /// order), the plan, then the temporary slot back. False when a size query or set-up
    /// fails or a slot cannot be had; everything taken is then given back and the record
    /// holds no buffer. Set-up only: allocates.
    [[nodiscard]] bool init(QWELTContext* owner, int32_t planOrder);

    /// Gives back the work buffer, then the plan buffer, and deletes the record. Null does
    /// nothing.
    static void destroy(QWELTRealDFTPlan* plan);

private:
    void releaseBuffers();
};

} // namespace brv
