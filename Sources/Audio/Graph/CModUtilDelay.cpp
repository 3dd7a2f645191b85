/*
 * Runs a delay line over a ring of pooled blocks. Each chunk of input is written at the write
 * position, with a delayed and scaled part of the ring mixed in when feedback is enabled; the
 * output tap then reads its own delay back. A tap changed while running fades from its old values
 * to the new ones, and the ring is refitted as the delays in use change. configure must come
 * before process, and primeHold only acts before the first chunk after a reset.
 */
#include "Audio/Graph/CModUtilDelay.h"

#include <algorithm>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

namespace {

constexpr int32_t kStateBytes = 3 * 8;

} // namespace

// --- tap

void CModUtilDelayTap::set(int32_t d, double g)
{
    BRV_RT_SOFT_ASSERT_RETURN(d >= 0);
    // A running fade is not disturbed: the new target waits, a later call replaces it, and −1
    // means that nothing waits. Asking again for the value being faded to therefore cancels a
    // waiting one.
    if (crossfading) {
        pendingDelay = d == delay ? -1 : d;
        pendingGain = g == gain ? -1.0 : g;   // NaN compares unequal: counts as different
        return;
    }
    if (d == delay && g == gain)
        return;
    // No frame has been processed since the reset, so there is no sound to fade from and the
    // values apply at once.
    if (owner->fresh) {
        delay = d;
        gain = g;
        owner->fitRing();
        return;
    }
    previousDelay = delay;
    previousGain = gain;
    delay = d;
    gain = g;
    pendingDelay = -1;
    pendingGain = -1.0;
    // Must be set before startCrossfade, whose fitRing counts the previous delay only while the
    // tap is crossfading.
    crossfading = true;
    startCrossfade();
}

void CModUtilDelayTap::startCrossfade()
{
    // The ring has to reach both delays before the next chunk reads them.
    owner->fitRing();
    remaining = owner->crossfadeFrames;
    if (state.handle != kQWELTNoBuffer)
        state.context->releaseBuffer(state.handle);
    state.context = owner->context;
    state.handle = owner->context->acquireBuffer(kStateBytes);
    owner->context->run(kQWELT_xfadei, owner->crossfadeFrames, 0.0, state.handle);
}

void CModUtilDelayTap::advanceCrossfade(int32_t n)
{
    // process never takes a chunk longer than remaining, so a fade ends exactly at a chunk's end
    // and remaining cannot drop below 0.
    if (remaining != n) {
        remaining -= n;
        return;
    }
    const bool delayPending = pendingDelay != -1;
    const bool gainPending = pendingGain >= 0.0;
    if (delayPending) {
        previousDelay = delay;
        delay = pendingDelay;
        pendingDelay = -1;
    }
    if (gainPending) {
        previousGain = gain;
        gain = pendingGain;
        pendingGain = -1.0;
    }
    if (!delayPending && !gainPending) {
        crossfading = false;
        // The previous delay no longer counts, so the ring may shrink here.
        owner->fitRing();
        return;
    }
    startCrossfade();
}

// --- line

CModUtilDelay::CModUtilDelay()
{
    outputTap.owner = this;
    feedbackTap.owner = this;
}

CModUtilDelay::~CModUtilDelay()
{
    for (QWELTBufferHandle block : blocks)
        if (block != kQWELTNoBuffer)
            context->releaseBuffer(block);
    releaseHolder(feedbackTap.state);
    releaseHolder(outputTap.state);
    blocks.destroy();
    releaseHolder(hold);
}

// Leaves the holder empty, so a second call releases nothing.
void CModUtilDelay::releaseHolder(CModUtilDelayHolder& holder)
{
    if (holder.handle != kQWELTNoBuffer && holder.context != nullptr)
        holder.context->releaseBuffer(holder.handle);
    holder.handle = kQWELTNoBuffer;
}

void CModUtilDelay::configure(QWELTContext* newContext, int32_t newBlockFrames, int32_t newCrossfadeFrames,
                              double newFillValue, bool newFillFromHold, bool newFeedbackEnabled)
{
    BRV_RT_SOFT_ASSERT_RETURN(newContext != nullptr && newBlockFrames > 0 && newCrossfadeFrames > 0);
    context = newContext;
    blockFrames = newBlockFrames;
    crossfadeFrames = newCrossfadeFrames;
    fillValue = newFillValue;
    fillFromHold = newFillFromHold;
    feedbackEnabled = newFeedbackEnabled;
    if (fillFromHold) {
        releaseHolder(hold);
        hold.context = context;
        hold.handle = context->acquireBuffer(8);
        if (double* first = context->resolve(hold.handle))
            *first = fillValue;   // until primed, never-written history reads as the fill
    }
    outputTap.owner = this;
    outputTap.delay = 0;
    outputTap.gain = 0.5;
    outputTap.crossfading = false;
    reset();
    fitRing();
}

void CModUtilDelay::reset()
{
    // Only the handles go; the table keeps its length, and an empty entry stands for history never
    // written.
    for (QWELTBufferHandle& block : blocks) {
        if (block != kQWELTNoBuffer)
            context->releaseBuffer(block);
        block = kQWELTNoBuffer;
    }
    writeBlock = 0;
    writeOffset = 0;
    fresh = true;
    // A tap caught in a fade jumps to its end, or to the waiting target if there is one, since the
    // history it was fading over is gone.
    CModUtilDelayTap* taps[2] = {&outputTap, feedbackEnabled ? &feedbackTap : nullptr};
    for (CModUtilDelayTap* tap : taps) {
        if (tap == nullptr || !tap->crossfading)
            continue;
        tap->crossfading = false;
        if (tap->pendingDelay != -1) {
            tap->delay = tap->pendingDelay;
            tap->pendingDelay = -1;
            fitRing();
        }
        if (tap->pendingGain >= 0.0) {
            tap->gain = tap->pendingGain;
            tap->pendingGain = -1.0;
        }
    }
}

int32_t CModUtilDelay::requiredFrames() const
{
    // The output is read after the chunk is written, so the ring needs a chunk more than the
    // delay. In a ring of 8 frames with a delay of 6, writing 4 frames at position 8 replaces
    // frames 0 to 3, while the output still wants 2 to 5.
    int32_t frames = outputTap.delay + kChunkFrames;
    if (outputTap.crossfading)
        frames = std::max(frames, outputTap.previousDelay + kChunkFrames);
    if (feedbackEnabled) {
        // Feedback is read before the ring is overwritten, so its delay may equal the ring's
        // length and needs no extra chunk.
        frames = std::max(frames, feedbackTap.delay);
        if (feedbackTap.crossfading)
            frames = std::max(frames, feedbackTap.previousDelay);
    }
    return frames;
}

void CModUtilDelay::fitRing()
{
    if (context == nullptr)
        return;
    // Rounds up to whole blocks: 1000 frames in blocks of 256 give 1255 / 256 = 4.
    const int32_t needed = (requiredFrames() + blockFrames - 1) / blockFrames;
    if (needed != blocks.count())
        setBlockCount(needed);
}

void CModUtilDelay::setBlockCount(int32_t m)
{
    BRV_RT_SOFT_ASSERT_RETURN(m >= 1);
    const int32_t c = blocks.count();
    QWELTBufferHandle ring[64];
    QWELTBufferHandle* next = ring;
    QWELTBufferHandle* heap = nullptr;
    if (m > 64) {
        heap = static_cast<QWELTBufferHandle*>(allocateBlock(sizeof(QWELTBufferHandle) * static_cast<size_t>(m)));
        BRV_RT_SOFT_ASSERT_RETURN(heap != nullptr);
        next = heap;
    }
    std::fill(next, next + m, kQWELTNoBuffer);
    // The block back steps behind the write block, wrapped twice because % keeps the sign: with 4
    // blocks, writeBlock 1 and back 3, −2 becomes 2.
    const auto old = [&](int32_t back) { return blocks[((writeBlock - back) % c + c) % c]; };
    const int32_t head = writeOffset;   // frames of the write block already written this lap
    if (c == 0) {
        // nothing written yet
    } else if (m >= c) {
        // Old block j back from the write block becomes block m − j, so each keeps its
        // distance from the write position; the write block itself lands at m − c with its
        // oldest frames (behind writeOffset), and its newest frames move to block 0.
        for (int32_t j = 1; j < c; ++j)
            next[m - j] = old(j);
        if (m == c) {
            next[0] = old(0);
        } else {
            // Growing from 3 blocks to 5 with writeBlock 1 puts old blocks 0, 2 and 1 at 4, 3 and
            // 2; block 0 gets the frames copied below, and block 1 stays empty.
            next[m - c] = old(0);
            if (head > 0 && old(0) != kQWELTNoBuffer) {
                next[0] = context->acquireBuffer(blockFrames * 8);
                context->run(kQWELT_copy, head, 0.0, next[0], old(0));
            }
        }
    } else {
        // The write block stays block 0; behind writeOffset it must now hold what was m
        // blocks back, the oldest history the smaller ring reaches.
        for (int32_t j = 1; j < m; ++j)
            next[m - j] = old(j);
        next[0] = old(0);
        // Shrinking from 5 blocks to 3 with writeBlock 1 keeps old blocks 1, 0 and 4 at 0, 2 and
        // 1. Old block 3 is the one copied from here, and it is released below together with block
        // 2, so the copy has to come first.
        const QWELTBufferHandle oldest = old(m);
        if (next[0] != kQWELTNoBuffer && head < blockFrames) {
            const QWELTBufferHandle to = advanceHandle(next[0], head);
            if (oldest != kQWELTNoBuffer)
                context->run(kQWELT_copy, blockFrames - head, 0.0, to, advanceHandle(oldest, head));
            else if (fillFromHold)
                context->run(kQWELT_filld, blockFrames - head, 0.0, to, hold.handle);
            else
                context->run(kQWELT_fillc, blockFrames - head, fillValue, to);
        }
        for (int32_t j = m; j < c; ++j)
            if (old(j) != kQWELTNoBuffer)
                context->releaseBuffer(old(j));
    }
    // The table is replaced last because old() reads it and writeBlock until then.
    blocks.resize(m);
    std::copy(next, next + m, blocks.data());
    if (heap != nullptr)
        freeBlock(heap);
    ringFrames = m * blockFrames;
    // The new order starts at the write block; writeOffset stays valid because the blocks keep
    // their size.
    writeBlock = 0;
}

QWELTBufferHandle CModUtilDelay::newFilledBlock()
{
    const QWELTBufferHandle block = context->acquireBuffer(blockFrames * 8);
    if (fillFromHold)
        context->run(kQWELT_filld, blockFrames, 0.0, block, hold.handle);
    else
        context->run(kQWELT_fillc, blockFrames, fillValue, block);
    return block;
}

QWELTBufferHandle CModUtilDelay::readAt(int32_t d, int32_t& offset)
{
    // Adding ringFrames keeps the position from going negative for a delay up to the ring's
    // length. With 3 blocks of 4 frames, writeBlock 0, writeOffset 2 and d = 5, it is 12 + 2 − 5 =
    // 9: block 2, offset 1.
    const int32_t position = ringFrames + writeBlock * blockFrames + writeOffset - d;
    const int32_t index = (position / blockFrames) % blocks.count();
    offset = position % blockFrames;
    // History never written gets its fill only when a tap first reaches it.
    if (blocks[index] == kQWELTNoBuffer)
        blocks[index] = newFilledBlock();
    return advanceHandle(blocks[index], offset);
}

void CModUtilDelay::primeHold(QWELTBufferHandle input, int32_t frames)
{
    // Once process has taken a frame this does nothing, so it must be called ahead of process with
    // the same input.
    if (fresh && fillFromHold && frames >= 1)
        context->run(kQWELT_copy, 1, 0.0, hold.handle, input);
}

void CModUtilDelay::process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t n)
{
    BRV_RT_SOFT_ASSERT_RETURN(context != nullptr && blocks.count() > 0);
    int32_t done = 0;
    while (done < n) {
        // Inside the loop, so that a call with n = 0 leaves the line fresh.
        fresh = false;
        int32_t readOffset = 0;
        outputTap.readHandle = readAt(outputTap.delay, readOffset);
        // A chunk stops at the nearest block end of the write or a read, since a handle is only
        // good for consecutive frames within its block.
        int32_t c = std::min({n - done, kChunkFrames, blockFrames - writeOffset, blockFrames - readOffset});
        if (outputTap.crossfading) {
            outputTap.previousReadHandle = readAt(outputTap.previousDelay, readOffset);
            c = std::min({c, blockFrames - readOffset, outputTap.remaining});
        }
        const QWELTBufferHandle in = advanceHandle(input, done);
        const QWELTBufferHandle out = advanceHandle(output, done);
        if (blocks[writeBlock] == kQWELTNoBuffer)
            blocks[writeBlock] = context->acquireBuffer(blockFrames * 8);
        if (!feedbackEnabled) {
            context->run(kQWELT_copy, c, 0.0, advanceHandle(blocks[writeBlock], writeOffset), in);
        } else {
            feedbackTap.readHandle = readAt(feedbackTap.delay, readOffset);
            // The chunk may not outrun the feedback delay: with a delay of 3, the fourth frame
            // would read what this same chunk has yet to write.
            c = std::min({c, blockFrames - readOffset, feedbackTap.delay});
            if (feedbackTap.crossfading) {
                feedbackTap.previousReadHandle = readAt(feedbackTap.previousDelay, readOffset);
                c = std::min({c, blockFrames - readOffset, feedbackTap.remaining, feedbackTap.previousDelay});
            }
            BRV_RT_SOFT_ASSERT_RETURN(c > 0);   // a feedback delay of 0 cannot be served
            const QWELTBufferHandle ring = advanceHandle(blocks[writeBlock], writeOffset);
            if (!feedbackTap.crossfading) {
                mulAdd(feedbackTap.gain, ring, feedbackTap.readHandle, in, c);
            } else {
                const QWELTBufferHandle t1 = context->acquireBuffer(c * 8);
                const QWELTBufferHandle t2 = context->acquireBuffer(c * 8);
                // Both delayed signals are scaled into scratch buffers before the ring is written,
                // each by its own gain, so delay and gain fade together. The input is added after
                // the mix and so is not faded.
                context->run(kQWELT_mulc, c, feedbackTap.gain, t1, feedbackTap.readHandle);
                context->run(kQWELT_mulc, c, feedbackTap.previousGain, t2, feedbackTap.previousReadHandle);
                context->run(kQWELT_xfade, c, 0.0, ring, feedbackTap.state.handle, t1, t2);
                context->releaseBuffer(t1);
                context->releaseBuffer(t2);
                addInPlace(ring, in, c);
            }
        }
        const bool feedbackFading = feedbackEnabled && feedbackTap.crossfading;
        const bool outputFading = outputTap.crossfading;
        // The ring already holds this chunk, so a delay of 0 returns the frames just written,
        // feedback included.
        if (outputFading)
            context->run(kQWELT_xfade, c, 0.0, out, outputTap.state.handle, outputTap.readHandle,
                         outputTap.previousReadHandle);
        else
            context->run(kQWELT_copy, c, 0.0, out, outputTap.readHandle);
        writeOffset += c;
        // The chunk was cut at the block's end, so the offset can reach blockFrames but not pass
        // it.
        if (writeOffset == blockFrames) {
            writeOffset = 0;
            writeBlock = writeBlock + 1 == blocks.count() ? 0 : writeBlock + 1;
        }
        // The fades advance once the chunk is written and read and the write position has
        // moved past it: the end of a fade may resize the ring, which keeps the history
        // behind the write position, so that position must include this chunk.
        if (feedbackFading)
            feedbackTap.advanceCrossfade(c);
        if (outputFading)
            outputTap.advanceCrossfade(c);
        done += c;
    }
}

// Leaves a × gain + b in out. When the feedback delay equals the ring's length, out and a are the
// same frames.
void CModUtilDelay::mulAdd(double gain, QWELTBufferHandle out, QWELTBufferHandle a, QWELTBufferHandle b, int32_t n)
{
    context->run(kQWELT_add2mul1c, n, gain, out, a, b);
}

void CModUtilDelay::addInPlace(QWELTBufferHandle out, QWELTBufferHandle a, int32_t n)
{
    context->run(kQWELT_add2i, n, 0.0, out, a);
}

} // namespace brv
