#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

class QWELTContext;

/// One link of the chain of taps handed to a convolution's build: frames 64-bit taps in a
/// buffer of the same kernel context as the convolution. The chain belongs to the caller and
/// is read only during the build; the convolution keeps its own transformed copies.
struct QWELTImpulseChunk
{
    QWELTContext* context = nullptr;                // borrowed
    QWELTBufferHandle samples = kQWELTNoBuffer;     // the first tap of the chunk
    int32_t frames = 0;                             // taps in this chunk; 0 or less: none
    const QWELTImpulseChunk* next = nullptr;        // null ends the chain
};

} // namespace brv
