#include "Audio/Graph/CAudioBlockReplay.h"

#include <new>

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CAudioBlockReplay::CAudioBlockReplay(QWELTContext* owner) : context(owner) {}

CAudioBlockReplay::~CAudioBlockReplay()
{
    disarm();
    delete[] freeOrder;
    delete[] marks;
}

bool CAudioBlockReplay::reserve(int32_t entries, int32_t records)
{
    disarm();
    if (freeOrder == nullptr)
        freeOrder = new (std::nothrow) int32_t[QWELTContext::kSlotCount];
    if (marks == nullptr)
        marks = new (std::nothrow) uint8_t[QWELTContext::kSlotCount]();
    reserved = freeOrder != nullptr && marks != nullptr && tapes[0].reserve(entries, records) &&
               tapes[1].reserve(entries, records);
    return reserved;
}

void CAudioBlockReplay::setAllowed(bool allow)
{
    allowed = allow;
    disarm();
}

void CAudioBlockReplay::disarm()
{
    if (recording && context != nullptr)
        context->tape = nullptr;
    recording = false;
    armed = false;
    latestSteady = false;
}

bool CAudioBlockReplay::beginBlock(int32_t frames, uint32_t changes)
{
    if (!allowed || !reserved || context == nullptr)
        return false;
    if (armed && frames == latestFrames && changes == armedChanges && context->generation == armedGeneration)
        return true;
    armed = false;
    // A block that takes changes at its start is no steady block: it runs unrecorded (a host
    // automating every block pays nothing for the replay), and the one after it may be.
    if (changes != lastChanges) {
        lastChanges = changes;
        latestSteady = false;
        return false;
    }
    const int32_t next = 1 - latest;
    tapes[next].clear();
    context->tape = &tapes[next];
    recording = true;
    generationAtStart = context->generation;
    freeCount = context->freeListOrder(freeOrder, freeTail);
    // The length goes with the tape: endBlock compares it with the latest.
    recordedFrames = frames;
    return false;
}

void CAudioBlockReplay::replay()
{
    tapes[latest].replay();
    ++replayedBlocks;
}

void CAudioBlockReplay::endBlock(uint32_t changes)
{
    if (!recording) {
        // Changes handed out while the block ran count against the next one.
        lastChanges = changes;
        return;
    }
    context->tape = nullptr;
    recording = false;
    const int32_t next = 1 - latest;
    const bool restored = context->restoreFreeListOrder(freeOrder, freeCount, freeTail, marks);
    const bool steady =
        restored && !tapes[next].isSpoiled() && changes == lastChanges && context->generation == generationAtStart;
    lastChanges = changes;
    if (steady && latestSteady && recordedFrames == latestFrames && tapes[next].sameAs(tapes[latest])) {
        armed = true;
        ++armings;
        armedGeneration = context->generation;
        armedChanges = changes;
    }
    latest = next;
    latestSteady = steady;
    latestFrames = recordedFrames;
}

} // namespace brv
