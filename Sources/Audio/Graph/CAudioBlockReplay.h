#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTCallTape.h"

namespace brv {

class QWELTContext;

/// Runs a host block of a graph in which nothing but audio moves from the tape of the blocks
/// before it (QWELTCallTape), instead of through the step loop.
///
/// The premise: after such a block the graph is as it was before, but for the processes'
/// times and the audio; every queue empties again and every buffer goes back to the pool in
/// the same order, so the next block takes the same buffers and makes the same kernel calls
/// on the same pointers. A block is recorded when replay is allowed and it begins with
/// nothing delivered; it stands for a steady block when nothing spoiled its tape (a process
/// that cannot be replayed ran, or one was left with anything pending, see
/// CAudioProcessBase::replaysSteadily and isQuiet) and the context's generation did not move
/// while it ran. A recorded block's end puts the pool's free list back into the order the
/// block began with (the buffers come back in an order of their own, which would hand the
/// next block other buffers for the same work); a block that leaves other slots free is no
/// steady block. Two steady blocks in a row of the same length whose tapes are the same arm
/// the replay. It stands while each block is as long, nothing is delivered (the changes the
/// caller counts: dispatched or handed out directly) and the generation stays; anything
/// else disarms it, and that block runs the step loop and records again. A replayed block
/// leaves the graph as the step loop would have (the same times to the bit, the same buffers
/// holding the same frames), so the step loop can take over at any block.
///
/// The caller (the host wrapper, a test's rig) drives it per block: beginBlock once the
/// block's changes are delivered; when it answers true, replay() in place of feeding the
/// input, running the graph and reading its output (whose hooks on the tape do that work);
/// otherwise the usual block, then endBlock. Owned by the caller; the context is borrowed.
/// Audio thread, but for reserve and setAllowed (while the host does not process).
class CAudioBlockReplay
{
public:
    /// Entries and call records a tape holds (about 0.7 MB a tape): the product graph's
    /// largest, Legacy at 8x with eight channels, takes about 260 entries and 340 records a
    /// slice of 512 frames, so host blocks of up to 4096 frames fit; a longer block spoils
    /// its tape and runs the step loop, where a block's fixed cost hardly counts.
    static constexpr int32_t kTapeEntries = 4096;
    static constexpr int32_t kTapeRecords = 4096;

    explicit CAudioBlockReplay(QWELTContext* context);
    ~CAudioBlockReplay();

    /// Makes the tapes' room (not on the audio thread). False when it cannot be had: replay
    /// then stays off.
    bool reserve(int32_t entries = kTapeEntries, int32_t records = kTapeRecords);
    /// Allows replay or not (off: every block runs the step loop and nothing is recorded).
    /// Either way it disarms. Not while a block runs.
    void setAllowed(bool allowed);
    bool isAllowed() const { return allowed; }
    /// Forgets the armed and the recorded blocks: the next two steady blocks arm again.
    void disarm();

    /// A block of frames frames begins; changes: the caller's count of changes delivered to
    /// the graph, read after this block's were. True when the block is to be replayed;
    /// otherwise the caller runs it as usual (recorded, where it may arm) and calls endBlock.
    bool beginBlock(int32_t frames, uint32_t changes);
    /// Runs the armed tape: the block's kernel calls, time additions and hooks.
    void replay();
    /// The usual block has run: changes as in beginBlock, read now.
    void endBlock(uint32_t changes);

    /// Blocks replayed since made; blocks that armed the replay.
    int64_t replayedBlocks = 0;
    int64_t armings = 0;

private:
    QWELTContext* context;              // borrowed
    QWELTCallTape tapes[2];
    int32_t* freeOrder = nullptr;       // the free list at the recorded block's start; owned
    uint8_t* marks = nullptr;           // restoreFreeListOrder's; owned
    int32_t freeCount = 0;
    int32_t freeTail = -1;
    int32_t latest = 0;                 // the tape recorded last
    bool allowed = false;
    bool reserved = false;
    bool recording = false;
    bool latestSteady = false;          // the latest tape stands for a steady block
    bool armed = false;
    int32_t latestFrames = 0;           // the latest tape's block length
    int32_t recordedFrames = 0;         // the block being recorded
    uint64_t generationAtStart = 0;
    uint32_t lastChanges = 0;           // the caller's count as last seen
    uint64_t armedGeneration = 0;
    uint32_t armedChanges = 0;

    CAudioBlockReplay(const CAudioBlockReplay&) = delete;
    CAudioBlockReplay& operator=(const CAudioBlockReplay&) = delete;
};

} // namespace brv
