#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class QWELTContext;
struct QWELTFilterKernels;

/// One stage of a filter design: a coefficient list pair and the kernel set that runs it, or,
/// with no kernel set and no feedback, a plain FIR impulse response (forward, in time order).
/// Generators create sections empty (no kernels, no coefficients, no buffer), append them to
/// a design (which owns them) and then fill them. A filter module may copy the coefficients
/// into a buffer of its kernel context once and keep it here; the section releases it when it
/// goes. Used by one thread at a time: the one designing with its context.
class CAudioFilterSection : public CCheckedObject
{
public:
    CAudioFilterSection() = default;
    /// Releases the kept buffer (when one is kept) to its context; frees both lists.
    ~CAudioFilterSection() override;

    /// Back to the state of a new section (no kernels, no coefficients, the kept buffer
    /// released), keeping the room of both lists.
    void empty();

    /// A pooled copy of the coefficients, kept by the filter module.
    struct Buffer
    {
        QWELTContext* context = nullptr;            // borrowed
        QWELTBufferHandle handle = kQWELTNoBuffer;  // held once by this section
        int32_t count = 0;                          // reals held
    };

    const QWELTFilterKernels* kernels = nullptr;    // the context's workspace owns it; null for FIR
    CSmallArray<double, 4> forward;                 // feed-forward coefficients, or FIR taps
    CSmallArray<double, 4> feedback;                // feedback coefficients; empty for FIR
    Buffer buffer;

private:
    CAudioFilterSection(const CAudioFilterSection&) = delete;
    CAudioFilterSection& operator=(const CAudioFilterSection&) = delete;
};

} // namespace brv
