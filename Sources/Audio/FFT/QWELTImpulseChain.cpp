/*
 * Copies a tap array piece by piece into pooled buffers and links the pieces for a convolution
 * build, emptying the chain before each fill and again when a buffer cannot be had.
 */
#include "Audio/FFT/QWELTImpulseChain.h"

#include <cstring>

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

bool QWELTImpulseChain::fill(QWELTContext* context, const double* taps, int32_t count)
{
    release();
    if (count <= 0)
        return true;
    // Rounds up without adding kMaxTaps to count, which could overflow: kMaxTaps taps give one
    // link, kMaxTaps + 1 give two.
    const int32_t links = (count - 1) / kMaxTaps + 1;
    if (context == nullptr || taps == nullptr || !chunks.reserve(links))
        return false;
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kMaxTaps ? count - done : kMaxTaps;
        const QWELTBufferHandle buffer = context->acquireBuffer(n * 8);
        double* samples = context->resolve(buffer);
        if (samples == nullptr) {
            // This buffer is not in chunks yet, so release() below would miss it.
            context->releaseBuffer(buffer);
            release();
            return false;
        }
        std::memcpy(samples, taps + done, sizeof(double) * static_cast<size_t>(n));
        chunks.append(QWELTImpulseChunk{context, buffer, n, nullptr});   // room reserved above
        done += n;
    }
    // Linked once every chunk is in place: the array does not move after its reserve.
    for (int32_t k = 0; k + 1 < chunks.count(); ++k)
        chunks[k].next = &chunks[k + 1];
    return true;
}

void QWELTImpulseChain::release()
{
    for (const QWELTImpulseChunk& chunk : chunks)
        chunk.context->releaseBuffer(chunk.samples);
    chunks.resize(0);
}

} // namespace brv
