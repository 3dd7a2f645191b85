/*
 * Walks a chain of tap chunks and copies the taps, scaled, to the destinations it is given. start
 * sets the position and the number of taps wanted; each copyScaled call then resumes where the
 * last one stopped. A call that returns -1 may already have written taps and moved the cursor.
 */
#include "Audio/FFT/QWELTTapCursor.h"

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

void QWELTTapCursor::start(const QWELTImpulseChunk* first, int32_t taps)
{
    chunk = first;
    position = first != nullptr ? first->samples : kQWELTNoBuffer;
    framesLeft = first != nullptr && first->frames > 0 ? first->frames : 0;
    tapsLeft = taps > 0 ? taps : 0;
}

int32_t QWELTTapCursor::copyScaled(QWELTContext* context, QWELTBufferHandle destination, int32_t frames,
                                   double scale)
{
    int32_t written = 0;
    while (written < frames && tapsLeft > 0 && chunk != nullptr) {
        // A used-up or empty chunk only moves the cursor on; its context is not checked.
        if (framesLeft == 0) {
            chunk = chunk->next;
            position = chunk != nullptr ? chunk->samples : kQWELTNoBuffer;
            framesLeft = chunk != nullptr && chunk->frames > 0 ? chunk->frames : 0;
            continue;
        }
        if (chunk->context != context)
            return -1;
        // The smallest of three limits: with 100 frames asked, 60 written, 30 left in the chunk
        // and 500 in the response, 30 are copied now and at most 10 from the next chunk.
        int32_t n = frames - written;
        n = n < framesLeft ? n : framesLeft;
        n = n < tapsLeft ? n : tapsLeft;
        if (!context->run(kQWELT_mulc, n, scale, advanceHandle(destination, written), position))
            return -1;
        written += n;
        tapsLeft -= n;
        framesLeft -= n;
        // The handle of a chunk's end may lie beyond what a handle holds; it is never needed.
        if (framesLeft > 0)
            position = advanceHandle(position, n);
    }
    return written;
}

} // namespace brv
